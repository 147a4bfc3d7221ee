#pragma once

#include <memory>
#include <string>
#include <thread>

#include "common/util/Synchronizer.h"

namespace tavex::common {

class CThread;

// A worker run on its own thread. Owned by whoever created it, never by the thread.
class IRunnable {
public:
    virtual ~IRunnable() = default;
    // Runs on the new thread; the result is the thread's exit code.
    virtual unsigned int Run(CThread* thread) = 0;
};

class CThread {
public:
    virtual ~CThread() = default;
    virtual void Start() = 0;
    virtual void Join() = 0;
};

// Runs an IRunnable on a std::thread. It can be started again after Join. Deleting it
// without Join never ends the process: a thread still running is left to finish on its own.
class CThreadImpl : public CThread {
public:
    // A thread object for the runnable (not owned; it must outlive the run). Not started yet.
    static std::unique_ptr<CThread> CreateInstance(IRunnable* runnable);

    // Receives a message when a thread cannot be started or its Run ends by an exception
    // (default: standard error). The debug log installs its own while it is open.
    using FailureReporter = void (*)(const std::wstring& message);
    static void SetFailureReporter(FailureReporter reporter);

    explicit CThreadImpl(IRunnable* runnable);
    CThreadImpl(const CThreadImpl&) = delete;
    CThreadImpl& operator=(const CThreadImpl&) = delete;
    ~CThreadImpl() override;

    // Starts Run on a new thread; does nothing while a started thread has not been joined.
    // An exception that leaves Run is reported and ends the thread, never the process.
    void Start() override;
    // Waits for the thread and forgets it; returns at once without a started thread, and
    // when called from the thread itself.
    void Join() override;

private:
    IRunnable* m_runnable;
    std::thread m_thread;
    CSynchronizerImpl m_synchronizer;
};

}  // namespace tavex::common
