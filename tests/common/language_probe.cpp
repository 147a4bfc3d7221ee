// Prints, as UTF-8, the message of code 13 for a projector named ROOM-A and the text of
// string 142, in the UI language the environment selects.
#include <cstdio>

#include "common/ProjectorImpl.h"
#include "common/Result.h"
#include "common/StringTable.h"
#include "common/util/TextUtility.h"

int main() {
    using namespace tavex::pathwick::common;
    CProjectorImpl projector;
    projector.SetName(L"ROOM-A");
    CResult result;
    result.Add(13, &projector);
    const std::string text =
        tavex::common::WideToAnsi(result.GetFirstMessage() + L"|" + LoadResourceString(142));
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
