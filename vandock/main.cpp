/*
 * Turns each UTF-8 argument, the program name included, into a wide string and returns
 * VandockMain's value as the exit code.
 */
#include <string>
#include <vector>

#include "platform/shell/WideText.h"
#include "platform/ui/SessionBus.h"
#include "vandock/CopyFlow.h"

int main(int argc, char** argv) {
    // Runs before any argument is converted.
    tavex::platform::ui::KeepOffAutolaunchedSessionBus();
    std::vector<std::wstring> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(tavex::platform::shell::WideFromUtf8(argv[i]));
    }
    return tavex::vandock::VandockMain(args);
}
