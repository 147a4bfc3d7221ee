/*
 * Turns each log call into one line of text and routes it by the loaded settings. WriteV filters
 * by level, builds the bracketed prefix and the message through the Windows-rule formatter, then
 * sends the text to standard output as UTF-8, to the file writer, or both. With a size of 0 the
 * writer appends each line at once; otherwise lines collect in the writer's buffer until Flush.
 * Flush either appends them or, with encryption on, rewrites the whole file as one encrypted
 * message framed by the start and end banners. startBannerWritten_ is shared by WriteBanner, the
 * unbuffered path, Flush and the destructor, so the start banner goes into a plain file once and
 * the end banner only after it.
 */
#include "common/log/DebugLog.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "common/log/LogClock.h"
#include "common/log/WideFormat.h"

namespace tavex::common {
namespace {

// Settings give sizes in units of this many; a log_size of 10 becomes a limit of 10 485 760
// characters, and the folder size is scaled the same way.
constexpr std::uint32_t kUnit = 1048576;

unsigned ProcessId() {
    return static_cast<unsigned>(getpid());
}
// The kernel's thread id, read through the raw gettid system call.
unsigned ThreadId() {
    return static_cast<unsigned>(syscall(SYS_gettid));
}

// Level 4 and every value outside 0..5, negatives included, are named FATAL.
const wchar_t* LevelName(int level) {
    switch (level) {
        case kLogTrace:
            return L"TRACE";
        case kLogDebug:
            return L"DEBUG";
        case kLogWarning:
            return L"WARNING";
        case kLogError:
            return L"ERROR";
        case kLogTimestamp:
            return L"TIMESTAMP";
        default:
            return L"FATAL";
    }
}

// Fills process id, thread id and local time into a banner format; the result is cut to
// kPartCapacity - 1 characters like any other part.
std::wstring MakeBanner(const wchar_t* format) {
    return FormatWindows(CDebugLogImpl::kPartCapacity, format, ProcessId(), ThreadId(),
                         LocalTimeText().c_str());
}

const wchar_t* OrEmpty(const wchar_t* text) {
    return text != nullptr ? text : L"";
}

}  // namespace

std::wstring MakeStartBanner() {
    return MakeBanner(L"[%u %u %s] Logging Start !\n");
}
std::wstring MakeEndBanner() {
    return MakeBanner(L"[%u %u %s] Logging End !\n");
}

// Timestamp mode works both ways: when configured it lets only timestamp lines through, and
// otherwise timestamp lines are dropped. Other levels pass when at or above the configured one;
// with configured 2, level 3 passes, while levels 1 and 5 do not.
bool CDebugLogImpl::Passes(int configured, int level) {
    if (configured == kLogTimestamp)
        return level == kLogTimestamp;
    if (level == kLogTimestamp)
        return false;
    return level >= configured;
}

CDebugLogImpl::CDebugLogImpl(const std::wstring& settingsPath, const std::wstring& defaultLogFolder,
                             const std::wstring& defaultKeyText, const std::wstring& fileNameSuffix)
    : settings_(defaultLogFolder) {
    // Set before Load, so a log_key in the settings file replaces it.
    settings_.keyText = defaultKeyText;
    settings_.Load(settingsPath);
    // Part "svc" with suffix "ui" gives "svc_ui", hence app_svc_ui.log; an empty part gives just
    // "ui".
    if (!fileNameSuffix.empty()) {
        settings_.fileNamePart = settings_.fileNamePart.empty()
                                     ? fileNameSuffix
                                     : settings_.fileNamePart + L"_" + fileNameSuffix;
    }
    // The writer exists only for file output with a path that resolves, and every later file step
    // checks writer_ for null. The start banner is built once here, so its time is the logger's
    // start, and each encrypted flush reuses it.
    if (settings_.output == 2 || settings_.output == 3) {
        const std::wstring path = settings_.LogFilePath();
        if (!path.empty()) {
            writer_ = std::make_unique<CLogFileWriter>(path);
            writer_->SetLimits(static_cast<std::uint32_t>(settings_.size) * kUnit,
                               static_cast<std::uint32_t>(settings_.folderSize) * kUnit);
            writer_->AllocateBuffer();
            writer_->SetCompress(settings_.compress);
        }
        startBanner_ = MakeStartBanner();
    }
    // The warning takes the normal path after the writer exists, so with file output on it reaches
    // the file too; it names the settings loader as its source.
    if (settings_.unreadableFile) {
        Write(kLogWarning, L"DebugLogSettings.cpp", __LINE__,
              L"tavex::common::CDebugLogSettings::Load",
              L"The log settings file %s could not be read: the defaults are used and the file "
              L"is left as it is.\n",
              settingsPath.c_str());
    }
}

// The end banner is appended only if the start banner went into the plain file; the encrypted
// flush never sets the flag, because its banners live inside the encrypted message. Resetting the
// writer afterwards lets its destructor archive a file that already ends with the banner.
CDebugLogImpl::~CDebugLogImpl() {
    if (writer_ && startBannerWritten_)
        WriteBanner();
    writer_.reset();
}

void CDebugLogImpl::Write(int level, const wchar_t* file, unsigned line, const wchar_t* function,
                          const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(level, file, line, function, format, args);
    va_end(args);
}

void CDebugLogImpl::WriteV(int level, const wchar_t* file, unsigned line, const wchar_t* function,
                           const wchar_t* format, va_list args) {
    // Output 0 silences everything before any formatting work is done.
    if (settings_.output == 0 || !Passes(settings_.level, level))
        return;
    // A level above timestamp still logs its prefix, labelled FATAL, but its format and arguments
    // are not read.
    const bool unexpected = level > kLogTimestamp;
    std::wstring text = FormatWindows(
        kPartCapacity, L"[%s %u %u %s] %s line.%u func=%s ", LevelName(level), ProcessId(),
        ThreadId(), LocalTimeText().c_str(), OrEmpty(file), line, OrEmpty(function));
    if (unexpected) {
        text += L"unexpected log level.";
    } else if (format != nullptr) {
        text += FormatWindowsV(kPartCapacity, format, args);
    }
    // Output 3 sends the same text to both places, the file first.
    if (settings_.output == 2 || settings_.output == 3)
        WriteToFile(text);
    if (settings_.output == 1 || settings_.output == 3) {
        const std::string utf8 = WideToUtf8(text);
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        std::fflush(stdout);
    }
}

// With size 0 each line is appended to the file at once, after the start banner on first use;
// otherwise it only enters the writer's buffer and reaches the file at the next Flush.
void CDebugLogImpl::WriteToFile(const std::wstring& line) {
    if (!writer_)
        return;
    if (settings_.size == 0) {
        if (!startBannerWritten_)
            WriteBanner();
        writer_->AppendLine(line);
    } else {
        writer_->AppendToBuffer(line);
    }
}

void CDebugLogImpl::Flush() {
    // Only buffered file output has anything to flush.
    if (settings_.output == 0 || settings_.output == 1 || settings_.size == 0 || !writer_)
        return;
    // Encrypted mode rewrites the whole file from the buffer, which the writer keeps, so each
    // flush holds every buffered line so far; with an empty key text nothing is written.
    if (settings_.encrypt) {
        if (!settings_.keyText.empty()) {
            writer_->WriteEncrypted(settings_.keyText, startBanner_, MakeEndBanner());
        }
        return;
    }
    if (!startBannerWritten_)
        WriteBanner();
    writer_->FlushBuffer();
}

void CDebugLogImpl::FlushInTimestampMode() {
    if (settings_.level == kLogTimestamp)
        Flush();
}

void CDebugLogImpl::ClearBuffer() {
    // Does nothing in unbuffered mode, where there is no buffer.
    if (settings_.size != 0 && writer_)
        writer_->ClearBuffer();
}

// Alternates: the first call appends the start banner, the next one the end banner with the
// current time, and so on.
void CDebugLogImpl::WriteBanner() {
    if (!writer_)
        return;
    if (!startBannerWritten_) {
        writer_->AppendLine(startBanner_);
        startBannerWritten_ = true;
    } else {
        writer_->AppendLine(MakeEndBanner());
        startBannerWritten_ = false;
    }
}

}  // namespace tavex::common
