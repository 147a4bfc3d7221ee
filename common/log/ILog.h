#pragma once

#include <cstdarg>

namespace tavex::common {

enum LogLevel : int {
    kLogTrace = 0,
    kLogDebug = 1,
    kLogWarning = 2,
    kLogError = 3,
    kLogFatal = 4,
    kLogTimestamp = 5,
};

// The diagnostic log. Formats follow Windows printf rules (%s wide, %S narrow; see
// WideFormat.h). Deleting the object ends the log.
class ILog {
public:
    virtual ~ILog() = default;
    virtual void Write(int level, const wchar_t* file, unsigned line, const wchar_t* function,
                       const wchar_t* format, ...) = 0;
    virtual void Flush() = 0;
    virtual void FlushInTimestampMode() = 0;
    virtual void ClearBuffer() = 0;
    // Write with the arguments already collected.
    virtual void WriteV(int level, const wchar_t* file, unsigned line, const wchar_t* function,
                        const wchar_t* format, va_list args) = 0;
};

}  // namespace tavex::common
