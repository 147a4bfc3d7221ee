/*
 * Builds a recursive lock and a manual-reset signal on one std::mutex, m_state, which guards the
 * owner, hold count and signal fields. Threads sleep on m_lockFree for the lock and on m_signal
 * for the signal, and each of these waits releases m_state. Wait drops one hold, sleeps, and takes
 * a hold back before it returns.
 */
#include "common/util/Synchronizer.h"

#include <chrono>

namespace tavex::common {

void CSynchronizerImpl::AcquireLocked(std::unique_lock<std::mutex>& state) {
    const std::thread::id self = std::this_thread::get_id();
    // Re-entry by the owner only adds to the count: Lock, Lock, Unlock leaves the lock held once.
    if (m_holds > 0 && m_owner == self) {
        ++m_holds;
        return;
    }
    m_lockFree.wait(state, [this] { return m_holds == 0; });
    m_owner = self;
    m_holds = 1;
}

bool CSynchronizerImpl::ReleaseLocked() {
    if (m_holds == 0 || m_owner != std::this_thread::get_id()) {
        return false;
    }
    if (--m_holds == 0) {
        m_owner = std::thread::id();
        // Waking one waiter is enough, since only one thread can take the freed lock.
        m_lockFree.notify_one();
    }
    return true;
}

int CSynchronizerImpl::Lock() {
    std::unique_lock<std::mutex> state(m_state);
    AcquireLocked(state);
    ++m_lockCount;
    return 1;
}

int CSynchronizerImpl::Unlock() {
    std::lock_guard<std::mutex> state(m_state);
    if (!ReleaseLocked()) {
        return 0;
    }
    --m_lockCount;
    return 1;
}

bool CSynchronizerImpl::Wait(std::int32_t seconds) {
    std::unique_lock<std::mutex> state(m_state);
    if (ReleaseLocked()) {
        --m_lockCount;
    }
    const std::uint64_t generation = m_generation;
    const auto signalled = [this, generation] { return m_signalled || m_generation != generation; };
    bool result = false;
    if (seconds == 0) {
        m_signal.wait(state, signalled);
        m_signalled = false;
        result = true;
    } else if (seconds < 0) {
        m_signal.wait(state, signalled);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        if (!m_signal.wait_until(state, deadline, signalled)) {
            m_signalled = false;
            result = true;
        }
    }
    // A hold is taken here even when the caller held none on entry. Taking it may block after the
    // signal wait has ended, so a timed Wait can return after its deadline.
    AcquireLocked(state);
    ++m_lockCount;
    return result;
}

bool CSynchronizerImpl::Wait() {
    return Wait(0);
}

int CSynchronizerImpl::Notify() {
    {
        std::lock_guard<std::mutex> state(m_state);
        m_signalled = true;
        ++m_generation;
    }
    // Called after m_state is released, so woken waiters can take it at once.
    m_signal.notify_all();
    return 1;
}

CSynchronizerLock::CSynchronizerLock(CSynchronizer* synchronizer)
    : m_synchronizer(synchronizer), m_holds(0) {
    if (m_synchronizer != nullptr) {
        m_synchronizer->Lock();
        m_holds = 1;
    }
}

CSynchronizerLock::~CSynchronizerLock() {
    // With a null synchronizer the count stays zero, so nothing is dereferenced.
    for (; m_holds > 0; --m_holds) {
        m_synchronizer->Unlock();
    }
}

void CSynchronizerLock::Unlock() {
    if (m_synchronizer != nullptr && m_holds > 0) {
        m_synchronizer->Unlock();
        --m_holds;
    }
}

void CSynchronizerLock::Lock() {
    if (m_synchronizer != nullptr) {
        m_synchronizer->Lock();
        ++m_holds;
    }
}

}  // namespace tavex::common
