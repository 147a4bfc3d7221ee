/*
 * Tests CThread objects built by CThreadImpl::CreateInstance around an IRunnable, whose Run
 * executes on a separate thread and receives the CThread. Join is checked when nothing ever
 * started, when repeated, and when called from inside Run. A second Start while Run is active must
 * be ignored, and a thread can be restarted after Join. Destroying a CThread whose Run is still
 * blocked must not end the process. Exceptions leaving Run go to the reporter set by
 * SetFailureReporter. Promises hand-shake between the test and the runnable so each step happens
 * at a known point.
 */
#include "common/util/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/util/TextUtility.h"

namespace tavex::common {
namespace {

class CountingRunnable : public IRunnable {
public:
    // The returned 7 and the recorded fields describe the run; the fields are plain members and
    // are read only after Join returns.
    unsigned int Run(CThread* thread) override {
        seenThread = thread;
        runThread = std::this_thread::get_id();
        ++runs;
        return 7;
    }
    std::atomic<int> runs{0};
    CThread* seenThread = nullptr;
    std::thread::id runThread;
};

TEST(ThreadTest, JoinWithoutStartReturnsAtOnce) {
    CountingRunnable runnable;
    std::unique_ptr<CThread> thread = CThreadImpl::CreateInstance(&runnable);
    thread->Join();
    thread->Join();
    EXPECT_EQ(runnable.runs, 0);
}

TEST(ThreadTest, RunsOnItsOwnThreadAndCanBeStartedAgainAfterJoin) {
    CountingRunnable runnable;
    std::unique_ptr<CThread> thread = CThreadImpl::CreateInstance(&runnable);
    thread->Start();
    thread->Join();
    EXPECT_EQ(runnable.runs, 1);
    EXPECT_EQ(runnable.seenThread, thread.get());
    // Run must execute on a thread other than the caller's.
    EXPECT_NE(runnable.runThread, std::this_thread::get_id());
    thread->Join();  // second Join is harmless
    thread->Start();
    thread->Join();
    EXPECT_EQ(runnable.runs, 2);
}

// Blocks in Run until released.
class GatedRunnable : public IRunnable {
public:
    // started announces that Run has begun, and gate keeps Run blocked until the test sets it. A
    // std::promise can be fulfilled and queried only once, so each instance supports a single Run.
    unsigned int Run(CThread*) override {
        ++runs;
        started.set_value();
        gate.get_future().wait();
        return 0;
    }
    std::atomic<int> runs{0};
    std::promise<void> started;
    std::promise<void> gate;
};

TEST(ThreadTest, StartWhileRunningIsIgnored) {
    GatedRunnable runnable;
    std::unique_ptr<CThread> thread = CThreadImpl::CreateInstance(&runnable);
    thread->Start();
    runnable.started.get_future().wait();
    // This Start arrives while Run is parked at the gate, so it must not begin a second run.
    thread->Start();
    runnable.gate.set_value();
    thread->Join();
    EXPECT_EQ(runnable.runs, 1);
}

TEST(ThreadTest, DeletingAnUnjoinedThreadDoesNotEndTheProcess) {
    // The runnable outlives the test body: its thread finishes after the thread object is gone.
    static GatedRunnable runnable;
    static std::promise<void> finished;
    // Finisher wraps the gated runnable so the test can learn when the worker has got past Run,
    // which happens after the CThread object is gone.
    struct Finisher : IRunnable {
        unsigned int Run(CThread* thread) override {
            const unsigned int code = runnable.Run(thread);
            finished.set_value();
            return code;
        }
    };
    static Finisher finisher;
    {
        std::unique_ptr<CThread> thread = CThreadImpl::CreateInstance(&finisher);
        thread->Start();
        runnable.started.get_future().wait();
    }
    // The CThread was destroyed at the end of the block while Run was still blocked; releasing the
    // gate now lets that detached worker finish.
    runnable.gate.set_value();
    finished.get_future().wait();
    EXPECT_EQ(runnable.runs, 1);
}

TEST(ThreadTest, JoinFromItsOwnThreadReturns) {
    struct SelfJoin : IRunnable {
        unsigned int Run(CThread* thread) override {
            // Join called from the worker itself must return instead of waiting on its own thread;
            // otherwise the outer Join below would never return.
            thread->Join();
            joinedReturned = true;
            return 0;
        }
        std::atomic<bool> joinedReturned{false};
    } runnable;
    std::unique_ptr<CThread> thread = CThreadImpl::CreateInstance(&runnable);
    thread->Start();
    thread->Join();
    EXPECT_TRUE(runnable.joinedReturned);
}

// Reports come from the worker thread, so the recorded messages are guarded by a mutex.
std::mutex g_reportedMutex;
std::vector<std::wstring> g_reported;

void RecordReport(const std::wstring& message) {
    std::lock_guard lock(g_reportedMutex);
    g_reported.push_back(message);
}

TEST(ThreadTest, AnExceptionLeavingRunIsReportedAndEndsOnlyTheThread) {
    struct Throwing : IRunnable {
        unsigned int Run(CThread*) override {
            ++runs;
            // The first run throws a std::exception subclass and the second a plain int. The
            // checks below expect what() text in the first report and the word "exception" in the
            // second.
            if (runs == 1)
                throw std::overflow_error("too large");
            throw 42;
        }
        std::atomic<int> runs{0};
    } runnable;
    CThreadImpl::SetFailureReporter(&RecordReport);
    std::unique_ptr<CThread> thread = CThreadImpl::CreateInstance(&runnable);
    thread->Start();
    thread->Join();
    thread->Start();  // still usable after a failed run
    thread->Join();
    // The reporter is cleared so later tests do not write into g_reported.
    CThreadImpl::SetFailureReporter(nullptr);
    EXPECT_EQ(runnable.runs, 2);
    std::lock_guard lock(g_reportedMutex);
    ASSERT_EQ(g_reported.size(), 2u);
    EXPECT_NE(g_reported[0].find(L"too large"), std::wstring::npos) << WideToAnsi(g_reported[0]);
    EXPECT_NE(g_reported[1].find(L"exception"), std::wstring::npos) << WideToAnsi(g_reported[1]);
}

}  // namespace
}  // namespace tavex::common
