#pragma once
// Run-state handshake between a stream's callers and its pump thread: a caller requests a
// state and waits (up to 5000 ms) until the pump acknowledges it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class RunStateSync {
public:
    enum State : int {
        eRunning = 0,
        ePaused = 1,
        eStopped = 2,
    };

    static constexpr std::chrono::milliseconds kRequestTimeout{5000};

    // Stores the request and waits until the pump acknowledges it or the time is up. Returns
    // whether the acknowledged state equals the request. A state already acknowledged returns
    // at once.
    bool Request(State state, std::chrono::milliseconds timeout = kRequestTimeout);
    // The requested state; read without waiting.
    State Get() const { return m_requested.load(); }
    State GetAcknowledged() const { return m_acknowledged.load(); }
    // Called by the pump: the state it is now in.
    void Acknowledge(State state);
    // Called by the pump while idle: returns when the request differs from `state` or the
    // time is up.
    void WaitWhileRequested(State state, std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<State> m_requested{ePaused};
    std::atomic<State> m_acknowledged{ePaused};
};
