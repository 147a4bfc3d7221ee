/*
 * Catches the platform plugin's report that the display connection broke and runs a registered end
 * callback once. CatchDisplayLoss stores the callback under a mutex and installs OnQtMessage a
 * single time, chaining to the handler that was there before. OnQtMessage matches the report by
 * prefix and sets a shared flag that IsDisplayLost reads.
 */
#include "platform/ui/DisplayLoss.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include <QString>
#include <QtGlobal>

namespace tavex::platform::ui {

namespace {

// The X11 plugin's words, from its check of the connection on each pass of the event loop
// (and from its Xlib I/O error handler).
constexpr char kX11ConnectionBroke[] = "The X11 connection broke";

std::atomic<bool> g_lost{false};
QtMessageHandler g_previous = nullptr;

std::mutex& EndMutex() {
    static std::mutex mutex;
    return mutex;
}
std::function<void()>& End() {
    static std::function<void()> end;
    return end;
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_previous != nullptr) {
        g_previous(type, context, message);
    }
    if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg) {
        return;
    }
    // exchange lets only the first matching report go on to run end; every later report, from any
    // thread, sees true and returns.
    if (!detail::IsDisplayLossReport(message.toUtf8().constData()) || g_lost.exchange(true)) {
        return;
    }
    // end is copied out and called after the lock is released, because it is not meant to return
    // and a held mutex would then block every later CatchDisplayLoss.
    std::function<void()> end;
    {
        std::lock_guard lock(EndMutex());
        end = End();
    }
    if (end) {
        end();
    }
}

}  // namespace

void CatchDisplayLoss(std::function<void()> end) {
    {
        std::lock_guard lock(EndMutex());
        End() = std::move(end);
    }
    static std::once_flag installed;
    std::call_once(installed, [] { g_previous = qInstallMessageHandler(&OnQtMessage); });
}

bool IsDisplayLost() {
    return g_lost.load();
}

namespace detail {

bool IsDisplayLossReport(const char* message) {
    return message != nullptr &&
           std::strncmp(message, kX11ConnectionBroke, sizeof kX11ConnectionBroke - 1) == 0;
}

}  // namespace detail

}  // namespace tavex::platform::ui
