#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tavex::common {

// A recursive lock plus a manual-reset signal, with a wait that gives up one hold of the
// lock while it waits.
class CSynchronizer {
public:
    virtual ~CSynchronizer() = default;
    // Non-zero when the lock was taken.
    virtual int Lock() = 0;
    // Non-zero when one hold was released (zero when the caller holds none).
    virtual int Unlock() = 0;
    // Timed form (seconds != 0): true when the time ran out (the signal is then reset), false
    // when the signal came (it stays set). With 0 seconds: waits for the signal, resets it and
    // returns true. A negative number of seconds waits without a time limit.
    virtual bool Wait(std::int32_t seconds) = 0;
    // Same as Wait(0).
    virtual bool Wait() = 0;
    // Sets the signal, releasing every thread that waits at this moment. Non-zero on success.
    virtual int Notify() = 0;
};

class CSynchronizerImpl : public CSynchronizer {
public:
    CSynchronizerImpl() = default;
    CSynchronizerImpl(const CSynchronizerImpl&) = delete;
    CSynchronizerImpl& operator=(const CSynchronizerImpl&) = delete;
    ~CSynchronizerImpl() override = default;

    int Lock() override;
    int Unlock() override;
    bool Wait(std::int32_t seconds) override;
    bool Wait() override;
    int Notify() override;

private:
    // Both expect m_state to be held.
    void AcquireLocked(std::unique_lock<std::mutex>& state);
    bool ReleaseLocked();

    std::mutex m_state;  // guards every field below
    std::condition_variable m_lockFree;
    std::condition_variable m_signal;
    std::thread::id m_owner;
    int m_holds = 0;
    bool m_signalled = false;
    // Raised by every Notify, so a waiter woken by it leaves even if another waiter has
    // reset the signal in the meantime.
    std::uint64_t m_generation = 0;
    std::int32_t m_lockCount = 0;
};

// Holds a synchronizer's lock for a scope (nothing with a null synchronizer). The scope may
// give the lock up for a while and take it back; at its end it releases every hold it counts.
class CSynchronizerLock {
public:
    explicit CSynchronizerLock(CSynchronizer* synchronizer);
    CSynchronizerLock(const CSynchronizerLock&) = delete;
    CSynchronizerLock& operator=(const CSynchronizerLock&) = delete;
    ~CSynchronizerLock();

    // Gives up one hold (nothing when none is counted).
    void Unlock();
    // Takes the lock again.
    void Lock();

private:
    CSynchronizer* m_synchronizer;
    int m_holds;
};

}  // namespace tavex::common
