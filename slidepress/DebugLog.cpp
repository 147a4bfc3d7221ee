/*
 * Writes the trace as comma-separated lines to one append-only file held by a process-wide
 * DebugLogFile, whose mutex guards both the flags and the descriptor. Nothing appears until
 * InitDebugLog runs: before that the flags are 0 and each Write returns at once. LogError and
 * LogInfo first ask Enabled, so that no formatting happens when nothing would be written. They
 * then pass their printf formats through TranslateFormat before the C library fills a fixed buffer
 * of kMessageRoom characters. Wide text is turned into UTF-8 with ToNarrow before it is written.
 */
#include "slidepress/DebugLog.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <mutex>

#include "platform/fd/UniqueFd.h"
#include "slidepress/TextConvert.h"

namespace slidepress {

namespace {

// Room for one formatted message counted in characters, including the terminating zero, so longer
// messages are cut to 1023 characters.
constexpr std::size_t kMessageRoom = 1024;

class DebugLogFile {
public:
    // A function-local static, made on first use; its destructor closes the file at program exit.
    static DebugLogFile& Instance() {
        static DebugLogFile log;
        return log;
    }
    ~DebugLogFile() { Close(); }

    void Init(int flags, const std::filesystem::path& path) {
        std::lock_guard lock(m_mutex);
        m_flags = flags;
        // m_opened stays true even when the open below failed, so a failed open is not retried
        // until Close. Flags 0 or 2 store the bits without opening, and Write then finds no file.
        if (m_opened || (flags != 1 && flags != 3)) {
            return;
        }
        m_opened = true;
        // O_APPEND places every write at the current end, so processes sharing the file append
        // rather than overwrite. Mode 0600 applies only when the file is created here.
        m_file.Reset(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    }

    void Close() {
        std::lock_guard lock(m_mutex);
        m_file.Reset();
        // Clearing m_opened lets the next Init open a file again, and flags 0 make Write return at
        // once in the meantime.
        m_opened = false;
        m_flags = 0;
    }

    bool Enabled(int bit) {
        std::lock_guard lock(m_mutex);
        return (m_flags & bit) != 0 && m_file.Valid();
    }

    // Writes the quoted, comma-separated fields as one line with one write call, so that
    // lines of processes sharing the file never mix.
    void Write(int bit, std::initializer_list<std::string_view> fields) {
        std::lock_guard lock(m_mutex);
        if ((m_flags & bit) == 0 || !m_file) {
            return;
        }
        // Every field, the time first, is put between double quotes as given, e.g.
        // "<time>","Func","End","Line = 12" followed by CR LF.
        std::string line = '"' + TimeField() + '"';
        for (auto f : fields) {
            line += ",\"";
            line += f;
            line += '"';
        }
        line += "\r\n";
        std::size_t done = 0;
        // write may take fewer bytes than asked, so the loop sends the rest; a failed or zero-byte
        // write drops what is left of the line.
        while (done < line.size()) {
            ssize_t n = ::write(m_file.Get(), line.data() + done, line.size() - done);
            if (n <= 0) {
                return;  // logging never reports errors
            }
            done += static_cast<std::size_t>(n);
        }
    }

private:
    static std::string TimeField() {
        auto now = std::chrono::system_clock::now();
        std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        // Milliseconds within the second, taken from the same time point as the seconds so that
        // both fields agree; e.g. an epoch count ending in 123 ms gives 123.
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
            1000;
        std::tm local{};
        localtime_r(&seconds, &local);
        char buf[64];
        // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
        std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      static_cast<int>(ms));
        return buf;
    }

    std::mutex m_mutex;
    int m_flags = 0;
    platform::fd::UniqueFd m_file;
    bool m_opened = false;
};

// Copies the format unchanged except for the conversion letter of each unsized %s, %c, %S or %C,
// so flags, widths and length modifiers pass through. Narrow "%S" becomes "%ls" and narrow "%-5s"
// stays as it is. Wide "%s" becomes "%ls" and wide "%S" becomes "%s", while "%ls" is left alone in
// either.
template <typename Char>
std::basic_string<Char> TranslateFormat(const Char* format, bool wide) {
    std::basic_string<Char> out;
    if (format == nullptr) {
        return out;
    }
    auto is = [](Char c, const char* set) {
        for (; *set; ++set) {
            if (c == static_cast<Char>(*set)) {
                return true;
            }
        }
        return false;
    };
    for (const Char* p = format; *p;) {
        if (*p != static_cast<Char>('%')) {
            out += *p++;
            continue;
        }
        out += *p++;
        // "%%" prints a percent sign and takes no argument, so it is copied whole and skips the
        // spec parsing.
        if (*p == static_cast<Char>('%')) {
            out += *p++;
            continue;
        }
        while (*p && is(*p, "-+ #0123456789.*")) {
            out += *p++;
        }
        bool sized = false;
        while (*p && is(*p, "hlLqjzt")) {
            sized = true;
            out += *p++;
        }
        // A format that ends inside a spec keeps what was already copied and stops there.
        if (*p == 0) {
            break;
        }
        Char c = *p++;
        if (!sized && (c == static_cast<Char>('s') || c == static_cast<Char>('c'))) {
            if (wide) {
                out += static_cast<Char>('l');  // wide format: %s is wide text
            }
            out += c;
        } else if (!sized && (c == static_cast<Char>('S') || c == static_cast<Char>('C'))) {
            if (!wide) {
                out += static_cast<Char>('l');  // narrow format: %S is wide text
            }
            out += static_cast<Char>(c == static_cast<Char>('S') ? 's' : 'c');
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string TranslateNarrowFormat(const char* format) {
    return TranslateFormat(format, false);
}

std::wstring TranslateWideFormat(const wchar_t* format) {
    return TranslateFormat(format, true);
}

bool IsLogCommandLine(int argc, const char* const* argv) {
    return argc == 2 && argv != nullptr && argv[1] != nullptr && ::strcasecmp(argv[1], "-LOG") == 0;
}

void InitDebugLog(int flags, const std::filesystem::path& path) {
    DebugLogFile::Instance().Init(flags, path);
}

void CloseDebugLog() {
    DebugLogFile::Instance().Close();
}

void LogStart(const char* function) {
    DebugLogFile::Instance().Write(kLogStartEnd, {function ? function : "", "Start"});
}

void LogEnd(const char* function) {
    DebugLogFile::Instance().Write(kLogStartEnd, {function ? function : "", "End"});
}

void LogEndLine(const char* function, int line) {
    std::string number = "Line = " + std::to_string(line);
    DebugLogFile::Instance().Write(kLogStartEnd, {function ? function : "", "End", number});
}

void LogError(const char* function, const char* format, ...) {
    auto& log = DebugLogFile::Instance();
    // Checked before formatting so that a disabled log costs nothing; Write checks the flag and
    // file again under the lock.
    if (!log.Enabled(kLogErrorInfo)) {
        return;
    }
    std::string fmt = TranslateNarrowFormat(format);
    char message[kMessageRoom] = {};
    va_list args;
    va_start(args, format);
    // vsnprintf always terminates within the buffer, cutting a long message at 1023 bytes.
    std::vsnprintf(message, sizeof message, fmt.c_str(), args);
    va_end(args);
    log.Write(kLogErrorInfo, {function ? function : "", "[Error]", message});
}

void LogInfo(const wchar_t* function, const wchar_t* format, ...) {
    auto& log = DebugLogFile::Instance();
    if (!log.Enabled(kLogErrorInfo)) {
        return;
    }
    std::wstring fmt = TranslateWideFormat(format);
    wchar_t message[kMessageRoom] = {};
    va_list args;
    va_start(args, format);
    std::vswprintf(message, kMessageRoom, fmt.c_str(), args);
    va_end(args);
    message[kMessageRoom - 1] = L'\0';  // a cut message keeps what fitted
    // ToNarrow puts '?' for each wide character it cannot encode, so the line is still written.
    std::string name = ToNarrow(function ? function : L"");
    std::string text = ToNarrow(message);
    log.Write(kLogErrorInfo, {name, "[Info]", text});
}

}  // namespace slidepress

namespace slidepress {
void InitDebugLogFromCommandLine(int argc, const char* const* argv,
                                 const std::filesystem::path& path) {
    InitDebugLog(IsLogCommandLine(argc, argv) ? (kLogErrorInfo | kLogStartEnd) : 0, path);
}
}  // namespace slidepress
