#pragma once

#include <optional>
#include <string>

// Paths are wide strings with '/' separators. Folders below the application-data folder
// ($XDG_CONFIG_HOME, default ~/.config) are given relative to it and end with '/'.
namespace tavex::common {

// The application-data folder followed by '/', or an empty string when it cannot be found
// (never the file-system root).
std::wstring GetAppDataFolder();

// "Tavex/Skyvane/" and its "settings/", "log/", "work/" and "help/" subfolders.
std::wstring MakeProductFolderPath();
std::wstring MakeSettingsFolderPath();
std::wstring MakeLogFolderPath();
std::wstring MakeWorkFolderPath();
std::wstring MakeHelpFolderPath();

// [application-data folder +] folder [+ '/'] + name. An empty name gives an empty result;
// so does a set flag when the application-data folder cannot be found.
std::wstring CombinePath(const std::wstring& name, const std::wstring& folder, bool appData);
std::wstring MakePath(const std::wstring& name, const std::wstring& folder, bool appData);
// CombinePath(stem + extension, folder, appData); the extension carries its dot (".json").
std::wstring MakeFilePath(bool appData, const std::wstring& stem, const std::wstring& extension,
                          const std::wstring& folder);
// [application-data folder +] folder without one trailing '/'. Empty stays empty; a set
// flag gives an empty result when the application-data folder cannot be found.
std::wstring NormalizeFolderPath(const std::wstring& folder, bool appData);

// Everything before the last '/'; empty without one.
std::wstring GetFolderPart(const std::wstring& path);
// Everything after the last '/'; empty without one.
std::wstring GetFileName(const std::wstring& path);
// The file name up to its last dot (the whole name without a dot).
std::wstring GetFileStem(const std::wstring& path);
// The file name after its last dot, without the dot (empty without a dot).
std::wstring GetFileExtension(const std::wstring& path);

namespace detail {
// The application-data folder from $XDG_CONFIG_HOME, $HOME and the password entry's home
// (each may be missing): the first usable absolute value, with "/.config" for the homes.
std::optional<std::string> ResolveAppDataFolder(const char* xdgConfigHome, const char* home,
                                                const char* passwdHome);
}  // namespace detail

}  // namespace tavex::common
