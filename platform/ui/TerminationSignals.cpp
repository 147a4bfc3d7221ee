#include "platform/ui/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <deque>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

namespace tavex::platform::ui {

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};

// Written by the signal handler, read on the UI thread.
int g_pipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

struct Handler {
    QPointer<QObject> context;
    std::function<void(int)> call;
    bool set = false;
};

// UI thread only.
Handler& CurrentHandler() {
    static Handler handler;
    return handler;
}

std::deque<int>& Unhandled() {
    static std::deque<int> pending;
    return pending;
}

void Deliver(int signal) {
    Handler& handler = CurrentHandler();
    if (handler.set && handler.context) {
        // A copy: the handler may replace itself.
        const std::function<void(int)> call = handler.call;
        call(signal);
    } else {
        Unhandled().push_back(signal);
    }
}

void ReadPipe() {
    unsigned char numbers[16];
    ssize_t count = 0;
    while ((count = ::read(g_pipe[0], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            Deliver(numbers[i]);
        }
    }
}

}  // namespace

bool CatchTerminationSignals() {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return false;
    }
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    // One reader per application object; it goes with that object.
    static QPointer<QSocketNotifier> notifier;
    if (!notifier) {
        notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, application);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { ReadPipe(); });
    }
    return true;
}

void SetTerminationHandler(QObject* context, std::function<void(int)> handler) {
    Handler& current = CurrentHandler();
    current.context = context;
    current.call = std::move(handler);
    current.set = true;
    if (context == nullptr || Unhandled().empty()) {
        return;
    }
    // Handed over from the event loop, not from inside the caller.
    QMetaObject::invokeMethod(
        context,
        [] {
            std::deque<int> waiting;
            waiting.swap(Unhandled());
            for (int signal : waiting) {
                Deliver(signal);
            }
        },
        Qt::QueuedConnection);
}

}  // namespace tavex::platform::ui
