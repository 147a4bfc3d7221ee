#pragma once

#include <cstdint>
#include <string>

namespace tavex::common {

// The key text of the encrypted log file when the settings file names none.
inline constexpr wchar_t kDefaultLogKeyText[] = L"Harbor Tinsel Wayfarer";

// The debug log's settings, read from applog_settings.json.
struct CDebugLogSettings {
    std::int32_t level = 0;        // 0..5
    std::int32_t output = 2;       // 0 none, 1 standard output, 2 file, 3 both
    std::wstring logFolder;        // default: the relative log folder
    bool folderIsRelative = true;  // below the application-data folder
    std::wstring fileNamePart;     // app[_part].log
    std::int32_t size = 10;        // units of 1 048 576 characters; 0 unbuffered
    std::int32_t folderSize = 50;  // units of 1 048 576 bytes; 0 no folder limit
    bool compress = true;
    bool encrypt = true;
    std::wstring keyText = kDefaultLogKeyText;

    // Defaults with the given log folder.
    explicit CDebugLogSettings(std::wstring defaultLogFolder = {});

    bool unreadableFile = false;  // the file exists but could not be read: defaults in use

    // Reads the file. When there is none, writes the nine keys with the defaults and keeps
    // them; a file that exists but cannot be read is left as it is and the defaults are
    // used (unreadableFile). The optional "log_key" gives the key text; it is never written.
    void Load(const std::wstring& settingsPath);

    // "app" [+ "_" + part] + ".log" in the log folder; empty when the application-data
    // folder is needed and cannot be found.
    std::wstring LogFilePath() const;
};

}  // namespace tavex::common
