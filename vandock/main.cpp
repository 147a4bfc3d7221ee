#include <string>
#include <vector>

#include "platform/shell/WideText.h"
#include "vandock/CopyFlow.h"

int main(int argc, char** argv) {
    std::vector<std::wstring> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(tavex::platform::shell::WideFromUtf8(argv[i]));
    }
    return tavex::vandock::VandockMain(args);
}
