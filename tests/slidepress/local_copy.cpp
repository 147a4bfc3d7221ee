// Copies an item folder to a local folder through the transfer's own entry point, as the
// program does after an export, so that a test can run the copy as another user:
//   local_copy SOURCE-FOLDER DESTINATION ITEM LOG-FILE
// The exit status is the copy's result code; LOG-FILE receives the debug log.
#include "slidepress/DebugLog.h"
#include "slidepress/TextConvert.h"
#include "slidepress/Transfer.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        return 2;
    }
    slidepress::InitDebugLog(slidepress::kLogErrorInfo, argv[4]);
    slidepress::SendParam param;
    param.sourceFolder = slidepress::ToWide(argv[1]);
    param.destination = slidepress::ToWide(argv[2]);
    param.itemName = slidepress::ToWide(argv[3]);
    const int result = slidepress::fnsdExecuteCopying(&param);
    slidepress::CloseDebugLog();
    return result;
}
