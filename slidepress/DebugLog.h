#pragma once
// Slidepress's comma-separated trace file, switched on by the "-LOG" command line.

#include <filesystem>
#include <string>

namespace slidepress {

enum DebugLogFlags : int {
    kLogErrorInfo = 1,  // "[Error]" and "[Info]" lines
    kLogStartEnd = 2,   // "Start" and "End" lines
};

// True only for exactly one argument equal to "-LOG" ignoring letter case.
bool IsLogCommandLine(int argc, const char* const* argv);

// Stores the flags; opens the file for appending the first time it is called with flags 1
// or 3. Later calls change only the flags.
void InitDebugLog(int flags, const std::filesystem::path& path);
// Closes the file; the next InitDebugLog opens one again.
void CloseDebugLog();

void LogStart(const char* function);
void LogEnd(const char* function);
void LogEndLine(const char* function, int line);
// Printf formats follow the Windows rules: in LogError "%s" is narrow and "%S" wide;
// in LogInfo "%s" is wide and "%S" narrow.
void LogError(const char* function, const char* format, ...);
void LogInfo(const wchar_t* function, const wchar_t* format, ...);

// Logs "Start" now and "End" when the scope ends.
class LogScope {
public:
    explicit LogScope(const char* function) : m_function(function) { LogStart(function); }
    ~LogScope() { LogEnd(m_function); }
    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;

private:
    const char* m_function;
};

// Translates a Windows-style printf format to the C library's rules (see above).
std::string TranslateNarrowFormat(const char* format);
std::wstring TranslateWideFormat(const wchar_t* format);

}  // namespace slidepress

namespace slidepress {
// Program start: flags 3 for the "-LOG" command line, 0 (nothing written) otherwise.
void InitDebugLogFromCommandLine(int argc, const char* const* argv,
                                 const std::filesystem::path& path);
}  // namespace slidepress
