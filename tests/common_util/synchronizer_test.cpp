#include "common/util/Synchronizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavex::common {
namespace {

using ::testing::Return;

// Spins (yielding) until the condition holds.
template <typename Condition>
void AwaitTrue(Condition condition) {
    while (!condition()) {
        std::this_thread::yield();
    }
}

TEST(SynchronizerTest, NotifyBeforeUntimedWaitIsNotLost) {
    CSynchronizerImpl sync;
    sync.Lock();
    EXPECT_NE(sync.Notify(), 0);
    EXPECT_TRUE(sync.Wait());   // returns at once and resets the signal
    EXPECT_TRUE(sync.Wait(1));  // so a timed wait now runs out
    sync.Unlock();
}

TEST(SynchronizerTest, TimedWaitEndedByNotifyLeavesTheSignalSet) {
    CSynchronizerImpl sync;
    std::atomic<bool> waiting{false};
    std::thread notifier([&] {
        AwaitTrue([&] { return waiting.load(); });
        CSynchronizerLock lock(&sync);  // the waiter has released the lock by now
        sync.Notify();
    });
    sync.Lock();
    waiting = true;
    EXPECT_FALSE(sync.Wait(30));  // false: signalled, not timed out
    notifier.join();
    EXPECT_TRUE(sync.Wait());   // still signalled: returns at once, resets it
    EXPECT_TRUE(sync.Wait(1));  // reset: runs out
    EXPECT_TRUE(sync.Wait(1));  // a time-out leaves it reset
    sync.Unlock();
}

TEST(SynchronizerTest, WaitReleasesExactlyOneHold) {
    CSynchronizerImpl sync;
    std::atomic<bool> waiting{false};
    std::atomic<bool> otherGotLock{false};
    std::thread other([&] {
        AwaitTrue([&] { return waiting.load(); });
        sync.Lock();
        otherGotLock = true;
        sync.Unlock();
    });
    sync.Lock();
    sync.Lock();
    waiting = true;
    EXPECT_TRUE(sync.Wait(1));  // runs out while this thread keeps one hold
    EXPECT_FALSE(otherGotLock.load());
    sync.Unlock();
    EXPECT_FALSE(otherGotLock.load());
    sync.Unlock();
    other.join();
    EXPECT_TRUE(otherGotLock.load());
}

TEST(SynchronizerTest, SingleHoldIsGivenUpWhileWaiting) {
    CSynchronizerImpl sync;
    std::atomic<bool> waiting{false};
    std::thread notifier([&] {
        AwaitTrue([&] { return waiting.load(); });
        EXPECT_NE(sync.Lock(), 0);
        sync.Notify();
        EXPECT_NE(sync.Unlock(), 0);
    });
    sync.Lock();
    waiting = true;
    EXPECT_TRUE(sync.Wait());
    EXPECT_NE(sync.Unlock(), 0);
    notifier.join();
}

TEST(SynchronizerTest, UnlockWithoutHoldingFails) {
    CSynchronizerImpl sync;
    EXPECT_EQ(sync.Unlock(), 0);
    sync.Lock();
    std::thread other([&] { EXPECT_EQ(sync.Unlock(), 0); });
    other.join();
    EXPECT_NE(sync.Unlock(), 0);
    EXPECT_EQ(sync.Unlock(), 0);
}

TEST(SynchronizerTest, OneNotifyReleasesEveryWaiter) {
    // Three threads wait; one Notify must release all three, in every round. A lost wake-up
    // leaves a waiter blocked and the test hangs until its time limit. A busy machine gets
    // through fewer rounds: they stop after a while, however many were done.
    constexpr int kRounds = 10000;
    constexpr auto kBudget = std::chrono::seconds(20);
    constexpr int kWaiters = 3;
    CSynchronizerImpl sync;
    int waiting = 0;  // guarded by sync
    std::atomic<int> released{0};
    std::atomic<bool> more{true};  // set before each start: whether the round runs
    std::barrier start(kWaiters + 1);
    std::barrier done(kWaiters + 1);
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            for (;;) {
                start.arrive_and_wait();
                if (!more) {
                    return;
                }
                {
                    CSynchronizerLock lock(&sync);
                    ++waiting;
                    if (sync.Wait()) {
                        ++released;
                    }
                }
                done.arrive_and_wait();
            }
        });
    }
    const auto began = std::chrono::steady_clock::now();
    int rounds = 0;
    bool allReleased = true;
    for (; rounds < kRounds && std::chrono::steady_clock::now() - began < kBudget; ++rounds) {
        start.arrive_and_wait();
        // Seeing all three counted under the lock means each has entered Wait and let go.
        for (;;) {
            CSynchronizerLock lock(&sync);
            if (waiting == kWaiters) {
                sync.Notify();
                break;
            }
            lock.Unlock();
            std::this_thread::yield();
        }
        done.arrive_and_wait();
        const int count = released.exchange(0);
        EXPECT_EQ(count, kWaiters) << "round " << rounds;
        CSynchronizerLock lock(&sync);
        waiting = 0;
        if (count != kWaiters) {
            allReleased = false;
            ++rounds;
            break;
        }
    }
    more = false;
    start.arrive_and_wait();
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_TRUE(allReleased);
    EXPECT_GT(rounds, 0);
    std::printf("%d rounds\n", rounds);
}

class MockSynchronizer : public CSynchronizer {
public:
    MOCK_METHOD(int, Lock, (), (override));
    MOCK_METHOD(int, Unlock, (), (override));
    MOCK_METHOD(bool, Wait, (std::int32_t), (override));
    MOCK_METHOD(bool, Wait, (), (override));
    MOCK_METHOD(int, Notify, (), (override));
};

// A lock on no synchronizer holds nothing: two threads are inside theirs at the same time.
// Were it to block, the first thread's wait would run out and fail instead of hanging.
TEST(SynchronizerLockTest, NullSynchronizerHoldsNothing) {
    std::atomic<int> inside{0};
    auto holdNullLock = [&inside] {
        CSynchronizerLock lock(nullptr);
        lock.Unlock();
        lock.Lock();
        ++inside;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (inside.load() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        return inside.load() == 2;
    };
    std::future<bool> other = std::async(std::launch::async, holdNullLock);
    EXPECT_TRUE(holdNullLock());
    EXPECT_TRUE(other.get());
}

TEST(SynchronizerLockTest, ReleasesEveryHoldItCounts) {
    MockSynchronizer sync;
    EXPECT_CALL(sync, Lock()).Times(2).WillRepeatedly(Return(1));
    EXPECT_CALL(sync, Unlock()).Times(2).WillRepeatedly(Return(1));
    CSynchronizerLock lock(&sync);
    lock.Unlock();
    lock.Lock();
}

TEST(SynchronizerLockTest, ExceptionWhileReleasedUnlocksNothingMore) {
    MockSynchronizer sync;
    EXPECT_CALL(sync, Lock()).Times(1).WillOnce(Return(1));
    EXPECT_CALL(sync, Unlock()).Times(1).WillOnce(Return(1));
    try {
        CSynchronizerLock lock(&sync);
        lock.Unlock();
        lock.Unlock();  // no hold left: ignored
        throw std::runtime_error("model call failed");
    } catch (const std::runtime_error&) {
    }
}

TEST(SynchronizerLockTest, KeepsOtherThreadsOutForItsScope) {
    CSynchronizerImpl sync;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 1000; ++n) {
                CSynchronizerLock lock(&sync);
                CSynchronizerLock nested(&sync);  // recursive
                ++counter;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(counter, 4000);
}

}  // namespace
}  // namespace tavex::common
