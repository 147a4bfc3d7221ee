#include "common/util/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace tavex::common {
namespace {

class CountingRunnable : public IRunnable {
public:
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
    EXPECT_NE(runnable.runThread, std::this_thread::get_id());
    thread->Join();  // second Join is harmless
    thread->Start();
    thread->Join();
    EXPECT_EQ(runnable.runs, 2);
}

// Blocks in Run until released.
class GatedRunnable : public IRunnable {
public:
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
    thread->Start();
    runnable.gate.set_value();
    thread->Join();
    EXPECT_EQ(runnable.runs, 1);
}

TEST(ThreadTest, DeletingAnUnjoinedThreadDoesNotEndTheProcess) {
    // The runnable outlives the test body: its thread finishes after the thread object is gone.
    static GatedRunnable runnable;
    static std::promise<void> finished;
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
    runnable.gate.set_value();
    finished.get_future().wait();
    EXPECT_EQ(runnable.runs, 1);
}

TEST(ThreadTest, JoinFromItsOwnThreadReturns) {
    struct SelfJoin : IRunnable {
        unsigned int Run(CThread* thread) override {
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

}  // namespace
}  // namespace tavex::common
