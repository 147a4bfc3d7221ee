// Changes one profile file on command, as a second copy of the program would: reads one
// command per line from standard input and answers each with one line.
//   init               read the file                       -> ok | fail
//   add NAME           add a destination called NAME       -> ok | fail
//   edit INDEX NAME    give the destination at INDEX NAME  -> ok | fail
//   delete INDEX       delete the destination at INDEX     -> ok | fail
//   addmany N PREFIX   add PREFIX0 .. PREFIX<N-1>           -> ok | fail
//   names              the names as this copy shows them   -> name|name|...
//   detail             why the last change failed, when the data folder is the cause
// PROFILE-FILE "--data-folder" takes the program's own file in its data folder; LOG-FILE, when
// given, receives the debug log.
#include <iostream>
#include <sstream>
#include <string>

#include "slidepress/ConnectProfile.h"
#include "slidepress/DebugLog.h"
#include "slidepress/TextConvert.h"

namespace {

slidepress::ConnectProfileData Destination(const std::string& name) {
    const std::wstring wide = slidepress::ToWide(name);
    return {wide, L"ftp://127.0.0.1/" + wide + L"/", false, L"", L""};
}

std::string Answer(slidepress::ConnProfController& profiles, const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    bool ok = false;
    if (command == "init") {
        ok = profiles.Init();
    } else if (command == "add") {
        std::string name;
        in >> name;
        ok = profiles.AddConnectProfile(Destination(name));
    } else if (command == "edit") {
        int index = -1;
        std::string name;
        in >> index >> name;
        ok = profiles.ModifyConnectProfile(Destination(name), index);
    } else if (command == "delete") {
        int index = -1;
        in >> index;
        ok = profiles.DeleteConnectProfile(index);
    } else if (command == "addmany") {
        int count = 0;
        std::string prefix;
        in >> count >> prefix;
        ok = true;
        for (int i = 0; i < count; ++i) {
            ok = profiles.AddConnectProfile(Destination(prefix + std::to_string(i))) && ok;
        }
    } else if (command == "detail") {
        return slidepress::ToNarrow(profiles.FailureDetail());
    } else if (command == "names") {
        std::vector<std::wstring> names;
        profiles.GetProfileNameList(names);
        std::string joined;
        for (const auto& name : names) {
            joined += (joined.empty() ? "" : "|") + slidepress::ToNarrow(name);
        }
        return joined;
    }
    return ok ? "ok" : "fail";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: " << argv[0] << " PROFILE-FILE|--data-folder [LOG-FILE]\n";
        return 2;
    }
    if (argc == 3) {
        slidepress::InitDebugLog(slidepress::kLogErrorInfo, argv[2]);
    }
    const std::string file = argv[1];
    slidepress::ConnProfController profiles(slidepress::ConnectProfile(
        file == "--data-folder" ? slidepress::ConnectProfile::GetFilePath()
                                : std::filesystem::path(file),
        slidepress::ScrambleKey{}));
    std::string line;
    while (std::getline(std::cin, line)) {
        std::cout << Answer(profiles, line) << std::endl;
    }
    return 0;
}
