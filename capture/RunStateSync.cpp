/*
 * Both sides share one mutex and condition variable: callers store requests and wait, while the
 * pump acknowledges states or idles until the request changes.
 */
#include "capture/RunStateSync.h"

bool RunStateSync::Request(State state, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    if (state == m_acknowledged.load()) {
        m_requested = state;
        return true;
    }
    m_requested = state;
    m_changed.notify_all();
    // Waits for the acknowledgement to match the latest request, which another caller may have
    // replaced.
    return m_changed.wait_for(lock, timeout,
                              [&] { return m_acknowledged.load() == m_requested.load(); });
}

void RunStateSync::Acknowledge(State state) {
    std::lock_guard lock(m_mutex);
    if (state != m_acknowledged.load()) {
        m_acknowledged = state;
        m_changed.notify_all();
    }
}

void RunStateSync::WaitWhileRequested(State state, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return m_requested.load() != state; });
}
