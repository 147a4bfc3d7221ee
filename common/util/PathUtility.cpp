/*
 * Builds the program's paths. GetAppDataFolder finds the user's configuration folder from the
 * environment or the password database, and the Make*FolderPath functions give subfolders relative
 * to it. CombinePath joins a folder and a name, optionally under that folder. The remaining
 * functions split '/'-separated paths into folder, name, stem and extension.
 */
#include "common/util/PathUtility.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "common/util/TextUtility.h"

namespace tavex::common {
namespace {

constexpr wchar_t kSeparator = L'/';

// An absolute folder other than the root itself, without trailing separators.
std::optional<std::string> UsableFolder(const char* value, const char* suffix) {
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    std::string folder(value);
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (suffix != nullptr) {
        folder += (folder == "/" ? "" : "/");
        folder += suffix;
    }
    if (folder == "/") {
        return std::nullopt;
    }
    return folder;
}

std::string PasswdHome() {
    // getpwuid_r stores the entry's strings in this buffer, so pw_dir points into it and is copied
    // out before the buffer is freed.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr || result->pw_dir == nullptr) {
        return {};
    }
    return result->pw_dir;
}

}  // namespace

namespace detail {

// Tries XDG_CONFIG_HOME as it is, then HOME plus ".config", then the password-database home plus
// ".config". Each candidate must pass UsableFolder.
std::optional<std::string> ResolveAppDataFolder(const char* xdgConfigHome, const char* home,
                                                const char* passwdHome) {
    if (auto folder = UsableFolder(xdgConfigHome, nullptr)) {
        return folder;
    }
    if (auto folder = UsableFolder(home, ".config")) {
        return folder;
    }
    return UsableFolder(passwdHome, ".config");
}

}  // namespace detail

std::wstring GetAppDataFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // The password database is read only when both variables fail, through a second call with only
    // that home set.
    std::optional<std::string> folder = detail::ResolveAppDataFolder(xdg, home, nullptr);
    if (!folder) {
        const std::string passwdHome = PasswdHome();
        folder = detail::ResolveAppDataFolder(nullptr, nullptr,
                                              passwdHome.empty() ? nullptr : passwdHome.c_str());
    }
    if (!folder) {
        return {};
    }
    return AnsiToWide(*folder) + kSeparator;
}

std::wstring MakeProductFolderPath() {
    return L"Tavex/Skyvane/";
}

std::wstring MakeSettingsFolderPath() {
    return MakeProductFolderPath() + L"settings/";
}

std::wstring MakeLogFolderPath() {
    return MakeProductFolderPath() + L"log/";
}

std::wstring MakeWorkFolderPath() {
    return MakeProductFolderPath() + L"work/";
}

std::wstring MakeHelpFolderPath() {
    return MakeProductFolderPath() + L"help/";
}

// Example: name "a.ini", folder "settings" and appData false give "settings/a.ini"; with appData
// true, the app-data folder comes first. An empty name, or appData with no app-data folder, gives
// an empty path.
std::wstring CombinePath(const std::wstring& name, const std::wstring& folder, bool appData) {
    if (name.empty()) {
        return {};
    }
    std::wstring result;
    if (appData) {
        result = GetAppDataFolder();
        if (result.empty()) {
            return {};
        }
    }
    if (!folder.empty()) {
        result += folder;
        if (result.back() != kSeparator) {
            result += kSeparator;
        }
    }
    return result + name;
}

std::wstring MakePath(const std::wstring& name, const std::wstring& folder, bool appData) {
    return CombinePath(name, folder, appData);
}

std::wstring MakeFilePath(bool appData, const std::wstring& stem, const std::wstring& extension,
                          const std::wstring& folder) {
    return CombinePath(stem + extension, folder, appData);
}

std::wstring NormalizeFolderPath(const std::wstring& folder, bool appData) {
    std::wstring result;
    if (appData) {
        result = GetAppDataFolder();
        if (result.empty()) {
            return {};
        }
    }
    result += folder;
    // Only one trailing separator is removed: "a//" becomes "a/", and "/" becomes empty.
    if (!result.empty() && result.back() == kSeparator) {
        result.pop_back();
    }
    return result;
}

std::wstring GetFolderPart(const std::wstring& path) {
    const std::size_t pos = path.rfind(kSeparator);
    // A path without '/' has no folder part, and GetFileName also returns empty for it. Example:
    // "/x/a.tar.gz" gives folder "/x", name "a.tar.gz", stem "a.tar" and extension "gz".
    return pos == std::wstring::npos ? std::wstring() : path.substr(0, pos);
}

std::wstring GetFileName(const std::wstring& path) {
    const std::size_t pos = path.rfind(kSeparator);
    return pos == std::wstring::npos ? std::wstring() : path.substr(pos + 1);
}

std::wstring GetFileStem(const std::wstring& path) {
    const std::wstring name = GetFileName(path);
    const std::size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::wstring GetFileExtension(const std::wstring& path) {
    const std::wstring name = GetFileName(path);
    const std::size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
}

}  // namespace tavex::common
