#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/fd/UniqueFd.h"

class QObject;

namespace tavex::platform::ui {

// From the first call on, SIGTERM, SIGHUP and SIGINT no longer end the process at once: the
// signal handler only writes the signal's number to a pipe, and the UI thread's event loop
// hands it to the termination handler. A signal that is ignored (as `nohup` leaves SIGHUP)
// stays ignored. Call on the UI thread once the application object exists (again for a new
// application object). False without one or without a pipe.
bool CatchTerminationSignals();

// The handler runs on the UI thread for each caught signal while context lives; a signal
// caught before any handler was set is handed to the first one from the event loop. Replaces
// an earlier handler.
void SetTerminationHandler(QObject* context, std::function<void(int)> handler);

// Signals that come within this time of the first are one request to end, as a session's end
// sends them (SIGTERM, then SIGHUP at once); a signal after it is a repeated request.
inline constexpr std::chrono::milliseconds kSameRequestWindow{1000};
// How long the forced end may take to end the log before the process exits regardless.
inline constexpr std::chrono::milliseconds kFinishGrace{2000};

// Bounds the end of the process that a caught signal (or StartExitDeadline) begins, on a
// thread of its own that needs neither the UI thread nor any lock of the program: when the
// process still runs `bound` after that start, or when a signal repeats the request to end
// (later than kSameRequestWindow after the first signal), `finish` runs (it ends the log) and
// the process exits, with 128 + the first signal's number after a signal, else the status
// StartExitDeadline was given. `finish` runs on a thread of its own: when it has not returned
// within kFinishGrace (a lock or a write it waits for), the process exits all the same. One at
// a time; its end stops the watch.
class CExitDeadline {
public:
    CExitDeadline(std::chrono::milliseconds bound, std::function<void()> finish);
    ~CExitDeadline();
    CExitDeadline(const CExitDeadline&) = delete;
    CExitDeadline& operator=(const CExitDeadline&) = delete;

private:
    void Watch();
    [[noreturn]] void Finish(int signal);

    std::chrono::milliseconds m_bound;
    std::function<void()> m_finish;
    ::platform::fd::UniqueFd m_readEnd;
    ::platform::fd::UniqueFd m_writeEnd;  // also written by the signal handler
    std::thread m_thread;
};

// Starts the bound of the live CExitDeadline without a signal (a close that must end in time,
// a display that went away), to exit with `exitStatus` at the bound; nothing when it runs
// already or there is none. Any thread.
void StartExitDeadline(int exitStatus = 0);

}  // namespace tavex::platform::ui
