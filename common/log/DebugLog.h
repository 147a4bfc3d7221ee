#pragma once

#include <memory>
#include <string>

#include "common/log/DebugLogSettings.h"
#include "common/log/ILog.h"
#include "common/log/LogFileWriter.h"

namespace tavex::common {

class CDebugLog : public ILog {};

// Filters by level, prefixes each line with level, process id, thread id and local time,
// and sends it to standard output (UTF-8), the log file, or both. Not thread-safe on its own:
// the global log (AppLog.h) serialises every call.
class CDebugLogImpl : public CDebugLog {
public:
    // Each formatted part (prefix, message) holds at most this many characters, the
    // terminator included; longer text is cut.
    static constexpr std::size_t kPartCapacity = 10240;

    // Loads (or creates) the settings file; creates the file writer for output 2 or 3. A
    // file name suffix is added to the configured file name part: a log file of its own.
    CDebugLogImpl(const std::wstring& settingsPath, const std::wstring& defaultLogFolder,
                  const std::wstring& defaultKeyText = kDefaultLogKeyText,
                  const std::wstring& fileNameSuffix = {});
    // Writes the end banner when the start banner was written, then archives the file.
    ~CDebugLogImpl() override;

    void Write(int level, const wchar_t* file, unsigned line, const wchar_t* function,
               const wchar_t* format, ...) override;
    void WriteV(int level, const wchar_t* file, unsigned line, const wchar_t* function,
                const wchar_t* format, va_list args) override;
    void Flush() override;
    void FlushInTimestampMode() override;
    void ClearBuffer() override;

    const CDebugLogSettings& Settings() const { return settings_; }
    const CLogFileWriter* Writer() const { return writer_.get(); }

    // Whether a line of `level` passes the configured level.
    static bool Passes(int configured, int level);

private:
    void WriteBanner();
    void WriteToFile(const std::wstring& line);

    std::unique_ptr<CLogFileWriter> writer_;
    CDebugLogSettings settings_;
    bool startBannerWritten_ = false;
    std::wstring startBanner_;
};

// "[<pid> <tid> <local time>] Logging Start !\n" and "... Logging End !\n".
std::wstring MakeStartBanner();
std::wstring MakeEndBanner();

}  // namespace tavex::common
