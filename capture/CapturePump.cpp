/*
 * Runs a stream's cycle on its own thread under the RunStateSync handshake. Requests arrive
 * through m_runState, and the loop confirms each state only once it has entered it. A pause or
 * stop therefore takes hold only after the cycle in progress returns.
 */
#include "capture/CapturePump.h"

#include <stdexcept>
#include <system_error>
#include <utility>

void CapturePump::Start(std::function<void()> cycle) {
    if (m_thread.joinable()) {
        throw std::runtime_error("The thread is already started.");
    }
    m_cycle = std::move(cycle);
    try {
        // A thread that cannot be made arrives as std::system_error and is rethrown as
        // std::runtime_error.
        m_thread = std::thread(&CapturePump::Loop, this);
    } catch (const std::system_error&) {
        throw std::runtime_error("_beginthreadex is failed.");
    }
}

void CapturePump::Stop() {
    if (m_thread.joinable()) {
        m_runState.Request(RunStateSync::eStopped);
        m_thread.join();
    }
}

void CapturePump::Loop() {
    for (;;) {
        const RunStateSync::State requested = m_runState.Get();
        if (requested == RunStateSync::eStopped) {
            break;
        }
        if (requested != RunStateSync::eRunning) {
            m_runState.WaitWhileRequested(requested, m_pausedLook);
            continue;
        }
        m_runState.Acknowledge(RunStateSync::eRunning);
        while (m_runState.Get() == RunStateSync::eRunning) {
            m_cycle();
        }
        // Also reached on a stop request; the next pass sees eStopped, leaves the loop and
        // confirms it.
        m_runState.Acknowledge(RunStateSync::ePaused);
    }
    m_runState.Acknowledge(RunStateSync::eStopped);
}
