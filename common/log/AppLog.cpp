#include "common/log/AppLog.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "common/log/DebugLog.h"
#include "common/util/PathUtility.h"
#include "common/util/TextUtility.h"
#include "common/util/Thread.h"

namespace tavex::common {
namespace {

std::mutex g_logMutex;
// The global logger; read and replaced only while holding g_logMutex.
ILog* g_pLog = nullptr;
// Added to the log's file name part; read and set while holding g_logMutex.
std::wstring g_fileNameSuffix;
// The innermost fold of this thread, or null.
thread_local CLogFold* t_fold = nullptr;
// True while this thread holds g_logMutex inside TryEndAppLog.
thread_local bool t_holdsLog = false;

// Thread failures (a thread that cannot start, a Run that throws) go to the open log, or to
// standard error while none is open.
void ReportThreadFailure(const std::wstring& message) {
    std::lock_guard lock(g_logMutex);
    if (g_pLog == nullptr) {
        std::fprintf(stderr, "%s\n", WideToAnsi(message).c_str());
        return;
    }
    g_pLog->Write(kLogFatal, L"Thread.cpp", 0, L"tavex::common::CThreadImpl", L"%s\n",
                  message.c_str());
}

void InitializeLocked() {
    if (g_pLog != nullptr)
        return;
    const std::wstring defaultLogFolder = MakeLogFolderPath();
    const std::wstring settingsPath =
        MakeFilePath(true, L"applog_settings", L".json", MakeSettingsFolderPath());
    g_pLog =
        new CDebugLogImpl(settingsPath, defaultLogFolder, kDefaultLogKeyText, g_fileNameSuffix);
}

void EndLocked() {
    if (g_pLog == nullptr)
        return;
    std::unique_ptr<ILog> log(g_pLog);
    g_pLog = nullptr;
    log->FlushInTimestampMode();
    log->Flush();
}

}  // namespace

void InitializeAppLog(const std::wstring& fileNameSuffix) {
    std::lock_guard lock(g_logMutex);
    if (g_pLog == nullptr) {
        g_fileNameSuffix = fileNameSuffix;
    }
    InitializeLocked();
    CThreadImpl::SetFailureReporter(&ReportThreadFailure);
}

void EndAppLog() {
    std::lock_guard lock(g_logMutex);
    EndLocked();
}

bool TryEndAppLog(std::chrono::milliseconds patience, const std::function<void()>& last) {
    // Tried again and again rather than waited for: a wait could outlast the thread holding it.
    std::unique_lock lock(g_logMutex, std::defer_lock);
    const auto end = std::chrono::steady_clock::now() + patience;
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (last) {
        struct Holding {
            Holding() { t_holdsLog = true; }
            ~Holding() { t_holdsLog = false; }
        } holding;
        last();
    }
    EndLocked();
    return true;
}

void RestartAppLog() {
    std::lock_guard lock(g_logMutex);
    EndLocked();
    InitializeLocked();
}

bool IsAppLogOpen() {
    std::lock_guard lock(g_logMutex);
    return g_pLog != nullptr;
}

CLogFold::CLogFold() : m_outer(t_fold) {
    t_fold = this;
}

CLogFold::~CLogFold() {
    t_fold = m_outer;
}

void LogWrite(int level, const wchar_t* file, unsigned line, const wchar_t* function,
              const wchar_t* format, ...) {
    if (t_fold != nullptr) {
        for (CLogFold* fold = t_fold; fold != nullptr; fold = fold->m_outer) {
            ++fold->m_lines;
        }
        return;
    }
    std::unique_lock lock(g_logMutex, std::defer_lock);
    if (!t_holdsLog) {
        lock.lock();
    }
    if (g_pLog == nullptr)
        return;
    va_list args;
    va_start(args, format);
    g_pLog->WriteV(level, file, line, function, format, args);
    va_end(args);
}

void LogFlush() {
    std::lock_guard lock(g_logMutex);
    if (g_pLog != nullptr)
        g_pLog->Flush();
}

void LogFlushInTimestampMode() {
    std::lock_guard lock(g_logMutex);
    if (g_pLog != nullptr)
        g_pLog->FlushInTimestampMode();
}

void LogClearBuffer() {
    std::lock_guard lock(g_logMutex);
    if (g_pLog != nullptr)
        g_pLog->ClearBuffer();
}

namespace detail {

std::wstring QualifiedFunctionName(const char* prettyFunction) {
    if (prettyFunction == nullptr)
        return {};
    const std::string text = prettyFunction;
    // The parameter list starts at the first '(' outside template arguments.
    int depth = 0;
    std::size_t open = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<')
            ++depth;
        if (c == '>' && depth > 0)
            --depth;
        if (c == '(' && depth == 0) {
            open = i;
            break;
        }
    }
    std::string head = text.substr(0, open);
    // The name starts after the last space outside template arguments (after the return type).
    depth = 0;
    std::size_t start = 0;
    for (std::size_t i = head.size(); i-- > 0;) {
        const char c = head[i];
        if (c == '>')
            ++depth;
        if (c == '<' && depth > 0)
            --depth;
        if ((c == ' ' || c == '*' || c == '&') && depth == 0) {
            start = i + 1;
            break;
        }
    }
    return AnsiToWide(head.substr(start));
}

}  // namespace detail
}  // namespace tavex::common
