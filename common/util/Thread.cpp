#include "common/util/Thread.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <system_error>

#include "common/util/TextUtility.h"

namespace tavex::common {
namespace {

void ReportToStandardError(const std::wstring& message) {
    std::fprintf(stderr, "%s\n", WideToAnsi(message).c_str());
}

std::atomic<CThreadImpl::FailureReporter> g_failureReporter{&ReportToStandardError};

void RunGuarded(IRunnable* runnable, CThread* self) {
    try {
        runnable->Run(self);
    } catch (const std::exception& error) {
        g_failureReporter.load()(L"CThreadImpl: a thread ended by an exception: " +
                                 AnsiToWide(error.what()));
    } catch (...) {
        g_failureReporter.load()(L"CThreadImpl: a thread ended by an unknown exception");
    }
}

}  // namespace

std::unique_ptr<CThread> CThreadImpl::CreateInstance(IRunnable* runnable) {
    return std::make_unique<CThreadImpl>(runnable);
}

void CThreadImpl::SetFailureReporter(FailureReporter reporter) {
    g_failureReporter.store(reporter != nullptr ? reporter : &ReportToStandardError);
}

CThreadImpl::CThreadImpl(IRunnable* runnable) : m_runnable(runnable) {}

CThreadImpl::~CThreadImpl() {
    CSynchronizerLock lock(&m_synchronizer);
    if (m_thread.joinable()) {
        // The owner did not join: let the thread finish on its own rather than end the process.
        m_thread.detach();
    }
}

void CThreadImpl::Start() {
    CSynchronizerLock lock(&m_synchronizer);
    if (m_thread.joinable() || m_runnable == nullptr) {
        return;
    }
    try {
        IRunnable* runnable = m_runnable;
        // The thread touches nothing of this object, which may be deleted before Run ends.
        CThread* self = this;
        m_thread = std::thread(&RunGuarded, runnable, self);
    } catch (const std::system_error& error) {
        g_failureReporter.load()(L"CThreadImpl::Start() failed to create a thread: " +
                                 AnsiToWide(error.what()));
    }
}

void CThreadImpl::Join() {
    std::thread finished;
    {
        // The lock guards the thread handle only; the wait runs without it, so the thread
        // itself may call Join (which then returns at once).
        CSynchronizerLock lock(&m_synchronizer);
        if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id()) {
            return;
        }
        finished = std::move(m_thread);
    }
    finished.join();
}

}  // namespace tavex::common
