/*
 * Decides where the program keeps its files. It uses the program's own folder when that looks like
 * an uninstalled copy owned and writable by the effective user. Otherwise it uses a private
 * Slidepress folder under $XDG_CONFIG_HOME or ~/.config. GetDataFolder reads the environment,
 * GetProgramFolder finds the executable, ChooseDataFolder makes the choice and creates the folder
 * if needed, and GetDebugLogPath builds on the result. DataFolderProblem turns an unusable folder
 * into a readable message.
 */
#include "slidepress/DataFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#ifndef SLIDEPRESS_HELP_FROM_PROGRAM
#error "SLIDEPRESS_HELP_FROM_PROGRAM: the installed help folder, from the program's folder"
#endif

namespace slidepress {

std::filesystem::path HelpFolderBeside(const std::filesystem::path& programFolder) {
    return programFolder / "help";
}

std::filesystem::path InstalledHelpFolder(const std::filesystem::path& programFolder) {
    // An absolute path (install folders configured as such) stays as it is.
    return (programFolder / SLIDEPRESS_HELP_FROM_PROGRAM).lexically_normal();
}

// All three conditions must hold: a help folder beside the program, a folder owned by the
// effective user, and write access checked with effective ids (AT_EACCESS).
bool IsOwnProgramFolder(const std::filesystem::path& programFolder) {
    if (programFolder.empty()) {
        return false;
    }
    // An installed program's folder holds no help folder, so root running it, who may
    // write anything, keeps its files out of the installation too.
    struct stat help {};
    struct stat folder {};
    return ::stat(HelpFolderBeside(programFolder).c_str(), &help) == 0 && S_ISDIR(help.st_mode) &&
           ::stat(programFolder.c_str(), &folder) == 0 && folder.st_uid == ::geteuid() &&
           ::faccessat(AT_FDCWD, programFolder.c_str(), W_OK, AT_EACCESS) == 0;
}

namespace {

std::string UserName(uid_t uid) {
    // Falls back to text like "uid 1000"; when the password database knows the id, it becomes
    // "name (uid 1000)". If the 16 KiB buffer is too small, getpwuid_r fails and the fallback
    // stays.
    std::string name = "uid " + std::to_string(uid);
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        name = std::string(found->pw_name) + " (" + name + ")";
    }
    return name;
}

}  // namespace

// Returns an empty string when the folder is usable. Otherwise it returns the path followed by
// every reason found, e.g. "/x: belongs to A (uid 1001), not to B (uid 1000), who cannot write it
// (Permission denied)".
std::string DataFolderProblem(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return folder.string() + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return folder.string() + ": " + std::strerror(ENOTDIR);
    }
    std::string problem;
    if (info.st_uid != ::geteuid()) {
        problem = "belongs to " + UserName(info.st_uid) + ", not to " + UserName(::geteuid());
    }
    // Creating files needs both write and search permission on the folder.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        problem += (problem.empty() ? "" : ", who ") + std::string("cannot write it (") +
                   std::strerror(errno) + ")";
    }
    return problem.empty() ? problem : folder.string() + ": " + problem;
}

std::filesystem::path ChooseDataFolder(const std::filesystem::path& programFolder,
                                       const std::filesystem::path& configHome) {
    if (IsOwnProgramFolder(programFolder)) {
        return programFolder;
    }
    // With no own folder and no config home the result is empty, and GetDebugLogPath then gives no
    // log path.
    if (configHome.empty()) {
        return {};
    }
    std::filesystem::path folder = configHome / "Slidepress";
    std::error_code ec;
    // Errors creating the parent are ignored; the mkdir below decides whether the folder can be
    // had.
    std::filesystem::create_directories(configHome, ec);
    // EEXIST is accepted, so an existing entry of that name is returned without checking that it
    // is a folder.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    return folder;
}

std::filesystem::path GetProgramFolder() {
    std::error_code ec;
    // On Linux this link names the running executable. If it cannot be read, the empty path makes
    // IsOwnProgramFolder false.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : program.parent_path();
}

std::filesystem::path GetDataFolder() {
    std::filesystem::path configHome;
    // XDG_CONFIG_HOME counts only when it is absolute; otherwise HOME is used when it is set and
    // non-empty.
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
