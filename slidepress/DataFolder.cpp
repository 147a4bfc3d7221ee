#include "slidepress/DataFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace slidepress {

std::filesystem::path ChooseDataFolder(const std::filesystem::path& programFolder,
                                       const std::filesystem::path& configHome) {
    if (!programFolder.empty() && ::access(programFolder.c_str(), W_OK) == 0) {
        return programFolder;
    }
    if (configHome.empty()) {
        return {};
    }
    std::filesystem::path folder = configHome / "Slidepress";
    std::error_code ec;
    std::filesystem::create_directories(configHome, ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    return folder;
}

std::filesystem::path GetProgramFolder() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : program.parent_path();
}

std::filesystem::path GetDataFolder() {
    std::filesystem::path configHome;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        configHome = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        configHome = std::filesystem::path(home) / ".config";
    }
    return ChooseDataFolder(GetProgramFolder(), configHome);
}

std::filesystem::path GetDebugLogPath() {
    std::filesystem::path folder = GetDataFolder();
    return folder.empty() ? std::filesystem::path() : folder / "Slidepress.log";
}

}  // namespace slidepress
