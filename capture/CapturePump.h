#pragma once
// A stream's pump thread and its run-state handshake: while running, the pump calls the
// stream's cycle again and again; while paused it looks for a new request now and then.

#include <chrono>
#include <functional>
#include <thread>

#include "capture/RunStateSync.h"

class CapturePump {
public:
    // pausedLook: how long a paused pump waits before it looks at the request again.
    explicit CapturePump(std::chrono::milliseconds pausedLook) : m_pausedLook(pausedLook) {}
    ~CapturePump() { Stop(); }
    CapturePump(const CapturePump&) = delete;
    CapturePump& operator=(const CapturePump&) = delete;

    // Starts the thread, paused, with the work of one running cycle. Throws when the thread
    // already runs or cannot be made.
    void Start(std::function<void()> cycle);
    // Requests the state and waits (up to 5000 ms) for the pump to confirm it.
    void Run() { m_runState.Request(RunStateSync::eRunning); }
    void Pause() { m_runState.Request(RunStateSync::ePaused); }
    // Ends and joins the thread; does nothing when none runs.
    void Stop();

    RunStateSync::State Requested() const { return m_runState.Get(); }

private:
    void Loop();

    const std::chrono::milliseconds m_pausedLook;
    std::function<void()> m_cycle;
    RunStateSync m_runState;
    std::thread m_thread;
};
