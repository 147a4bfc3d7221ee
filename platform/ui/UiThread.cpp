/*
 * Wraps CUiApplication::PostToUiThread so that a task runs only while its liveness token lives,
 * and tests which thread is the UI thread.
 */
#include "platform/ui/UiThread.h"

#include <QCoreApplication>
#include <QThread>

#include "platform/ui/UiApplication.h"

namespace tavex::platform::ui {

void PostToUiThread(const CLivenessToken& token, std::function<void()> task) {
    if (!task) {
        return;
    }
    // Only a weak_ptr travels with the task, so Revoke, or the token's end, expires it before the
    // task runs.
    CUiApplication::PostToUiThread([alive = token.Watch(), task = std::move(task)] {
        if (!alive.expired()) {
            task();
        }
    });
}

bool IsUiThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

}  // namespace tavex::platform::ui
