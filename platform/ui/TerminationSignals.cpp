/*
 * Turns SIGTERM, SIGHUP and SIGINT into bytes on a self-pipe. The signal handler only writes the
 * signal number, to the UI pipe and, while a CExitDeadline is published, to that deadline's pipe
 * too. A QSocketNotifier drains the UI pipe on the UI thread and hands each number to the handler
 * from SetTerminationHandler, queueing numbers until one is set. Each CExitDeadline runs a watcher
 * thread that starts a countdown at the first signal or start byte and then calls Finish, which
 * runs the finish callback within a grace time and calls _exit.
 */
#include "platform/ui/TerminationSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <deque>
#include <memory>
#include <semaphore>
#include <system_error>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

namespace tavex::platform::ui {

namespace {

// Each of these numbers fits in the one byte the handler writes.
constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};

// Written by the signal handler, read on the UI thread.
int g_pipe[2] = {-1, -1};
// The writing end of the live exit deadline's pipe, or -1.
std::atomic<int> g_deadlinePipe{-1};
// The signal handler loads this atomic, so it must not fall back to a lock.
static_assert(std::atomic<int>::is_always_lock_free);
// The exit status of a bound started without a signal.
std::atomic<int> g_startStatus{0};

// What the deadline's pipe carries besides signal numbers.
constexpr unsigned char kDeadlineStart = 0xFE;
// Both bytes lie above the numbers in kSignals, so Watch can tell them apart from signals on the
// same pipe.
constexpr unsigned char kDeadlineStop = 0xFF;

// Only write() is called here, and errno is put back because the handler can interrupt code that
// is about to read it. When a non-blocking pipe is full, the byte is dropped.
extern "C" void OnTerminationSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t written = ::write(g_pipe[1], &number, 1);
    if (const int deadline = g_deadlinePipe.load(); deadline >= 0) {
        written = ::write(deadline, &number, 1);
    }
    errno = saved;
}

// Set stays false until SetTerminationHandler runs; once the context object is destroyed the
// QPointer reads null and call is skipped.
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

// Without a set handler or a live context, the number waits in Unhandled() for the next
// SetTerminationHandler.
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

// The pipe is non-blocking, so once it is empty read() fails with EAGAIN and the loop ends without
// blocking the UI thread.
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
    // The pipe is made once and kept across application objects; a later call only reinstalls the
    // handlers and the notifier.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART keeps system calls interrupted by these signals from failing with EINTR elsewhere
    // in the program.
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) {
        struct sigaction current = {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;  // ignored by whoever started the program (nohup)
        }
        ::sigaction(signal, &action, nullptr);
    }
    // One reader per application object; it goes with that object.
    static QPointer<QSocketNotifier> notifier;
    // The QPointer turns null when the application object deletes its child notifier, so a new
    // application object gets a new notifier on the same pipe.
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
    // With a null context Deliver can never call the handler, so the waiting signals stay queued.
    if (context == nullptr || Unhandled().empty()) {
        return;
    }
    // Handed over from the event loop, not from inside the caller.
    QMetaObject::invokeMethod(
        context,
        [] {
            // Swapping first lets Deliver push back onto an empty Unhandled() without changing the
            // deque being iterated.
            std::deque<int> waiting;
            waiting.swap(Unhandled());
            for (int signal : waiting) {
                Deliver(signal);
            }
        },
        Qt::QueuedConnection);
}

// When the pipe cannot be made the object stays inert: no thread, nothing published, and the
// destructor returns early.
CExitDeadline::CExitDeadline(std::chrono::milliseconds bound, std::function<void()> finish)
    : m_bound(bound), m_finish(std::move(finish)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_readEnd.Reset(ends[0]);
    m_writeEnd.Reset(ends[1]);
    m_thread = std::thread([this] { Watch(); });
    // The pipe is published only once the thread exists, so bytes written to it from here on have
    // a reader.
    g_deadlinePipe.store(m_writeEnd.Get());
}

CExitDeadline::~CExitDeadline() {
    if (!m_writeEnd) {
        return;
    }
    // The compare-exchange unpublishes only this object's pipe and leaves any other deadline's
    // pipe in place.
    int expected = m_writeEnd.Get();
    g_deadlinePipe.compare_exchange_strong(expected, -1);
    // The stop byte makes Watch return, and joining it before the members close the pipe keeps the
    // thread off closed descriptors.
    [[maybe_unused]] const ssize_t written = ::write(m_writeEnd.Get(), &kDeadlineStop, 1);
    m_thread.join();  // the pipe closes after it, with the members
}

// Polls without a timeout until the first byte, then with the time left. Example: bound 5000 ms
// and a signal at t=0 give end=5000; a poll at t=3000 waits 2000 ms, and when it returns 0 Finish
// exits.
void CExitDeadline::Watch() {
    using Clock = std::chrono::steady_clock;
    bool started = false;
    int firstSignal = 0;
    Clock::time_point firstSignalAt;
    Clock::time_point end;
    while (true) {
        int timeout = -1;
        if (started) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            // A deadline already past gives 0, so poll returns at once instead of waiting forever
            // on -1.
            timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        }
        pollfd watched{m_readEnd.Get(), POLLIN, 0};
        const int ready = ::poll(&watched, 1, timeout);
        // EINTR only repeats the loop; any other poll failure ends the watch without exiting.
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (ready == 0 && started) {
            Finish(firstSignal);
        }
        unsigned char bytes[16];
        ssize_t count = 0;
        while ((count = ::read(m_readEnd.Get(), bytes, sizeof bytes)) > 0) {
            const Clock::time_point now = Clock::now();
            for (ssize_t i = 0; i < count; ++i) {
                const unsigned char byte = bytes[i];
                if (byte == kDeadlineStop) {
                    return;
                }
                // Only the first signal sets the exit status. Example: SIGTERM at 0 ms and SIGHUP
                // at 200 ms are one request, while a SIGINT at 1500 ms makes Finish run at once.
                if (byte != kDeadlineStart) {
                    if (firstSignal == 0) {
                        firstSignal = byte;
                        firstSignalAt = now;
                    } else if (now - firstSignalAt >= kSameRequestWindow) {
                        Finish(firstSignal);  // a repeated request: at once
                    }
                }
                // The first byte of any kind starts the countdown; later bytes never move end.
                if (!started) {
                    started = true;
                    end = now + m_bound;
                }
            }
        }
    }
}

void CExitDeadline::Finish(int signal) {
    // Example: SIGTERM, 15 on Linux, gives status 143; a start without a signal uses the status
    // StartExitDeadline stored.
    const int status = signal != 0 ? 128 + signal : g_startStatus.load();
    if (m_finish) {
        // The finish may wait for what another thread holds: the exit does not wait for it.
        auto done = std::make_shared<std::binary_semaphore>(0);
        try {
            std::thread([finish = m_finish, done] {
                finish();
                done->release();
            }).detach();
            // The result is not checked: the process exits whether finish returned or kFinishGrace
            // passed.
            done->try_acquire_for(kFinishGrace);
        } catch (const std::system_error&) {
            // No thread for it: exit without the finish.
        }
    }
    ::_exit(status);
}

// The compare-exchange from 0 keeps an earlier nonzero status, and Watch ignores start bytes once
// it has started.
void StartExitDeadline(int exitStatus) {
    if (const int deadline = g_deadlinePipe.load(); deadline >= 0) {
        int expected = 0;
        g_startStatus.compare_exchange_strong(expected, exitStatus);
        [[maybe_unused]] const ssize_t written = ::write(deadline, &kDeadlineStart, 1);
    }
}

}  // namespace tavex::platform::ui
