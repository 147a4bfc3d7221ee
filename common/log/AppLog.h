#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "common/log/ILog.h"

// The process's one debug log. Every call takes the one global log lock, so lines stay whole
// and no caller ever reaches a logger that is being ended or replaced. Nothing is written
// while no log is open.
namespace tavex::common {

// Opens the log from applog_settings.json in the settings folder (created with the defaults
// when missing) unless a log is open already, and sends thread failures to it. A file name
// suffix gives this process a log file of its own (kept for later restarts).
void InitializeAppLog(const std::wstring& fileNameSuffix = {});
// Ends the open log: flush in timestamp mode, flush, then delete (which archives the file).
void EndAppLog();
// Ends the open log as EndAppLog does, for an end that must not wait on another thread: only
// when the log's lock comes free within `patience` (another thread may hold it for as long as
// its write takes). `last` runs first under that lock, and what it logs on this thread is
// written. False, with nothing written, when the lock stayed taken.
bool TryEndAppLog(std::chrono::milliseconds patience, const std::function<void()>& last = {});
// Ends the open log and opens a new one, as one step for every other thread.
void RestartAppLog();
bool IsAppLogOpen();

void LogWrite(int level, const wchar_t* file, unsigned line, const wchar_t* function,
              const wchar_t* format, ...);

// While it lives, what this thread logs is counted instead of written: the repeats of a
// failure that was logged once. Folds on one thread nest; an inner one counts into the outer
// ones too. Made and destroyed on the same thread, innermost first.
class CLogFold {
public:
    CLogFold();
    ~CLogFold();
    CLogFold(const CLogFold&) = delete;
    CLogFold& operator=(const CLogFold&) = delete;

    // Lines this fold kept out of the log so far.
    std::size_t Lines() const { return m_lines; }

private:
    friend void LogWrite(int, const wchar_t*, unsigned, const wchar_t*, const wchar_t*, ...);

    CLogFold* m_outer;
    std::size_t m_lines = 0;
};
void LogFlush();
void LogFlushInTimestampMode();
void LogClearBuffer();

namespace detail {
// "ns::Class::Method" from the compiler's decorated function signature.
std::wstring QualifiedFunctionName(const char* prettyFunction);
}  // namespace detail

}  // namespace tavex::common

#define SKV_LOG_WIDEN2(x) L##x
#define SKV_LOG_WIDEN(x) SKV_LOG_WIDEN2(x)

// SKV_LOG(level, L"format\n", args...): logs with this source file, line and function.
#define SKV_LOG(level, ...)                              \
    ::tavex::common::LogWrite(                           \
        (level), SKV_LOG_WIDEN(__FILE_NAME__), __LINE__, \
        ::tavex::common::detail::QualifiedFunctionName(__PRETTY_FUNCTION__).c_str(), __VA_ARGS__)
