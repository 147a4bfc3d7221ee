/*
 * Tests CUpdateEngine, which passes projector lists and status codes on to the listener it is
 * built with. A recording listener turns each call into a line of text and can hold a list
 * delivery midway. With it, the tests show that lists arrive in call order, as copies, on a thread
 * other than the caller's. They also show that status calls reach the listener at once on the
 * caller's thread even while a list is held, and that a new list call, or Stop, waits until the
 * held delivery returns. The remaining tests cover the created, started and stopped states,
 * swapping the view listener, and keeping each posting thread's order.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/Projector.h"
#include "common/testing/ViewMocks.h"
#include "view/UpdateEngine.h"

namespace tavex::pathwick::view {
namespace {

using namespace std::chrono_literals;
using common::CProjector;
using common::CScopedProjectorList;
using common::IProjector;

// Records every delivery as "kind:code,code" and every status as "name=value".
class RecordingListener : public IUpdateEventListener {
public:
    void OnUpdatedInfraProjectorList(ProjectorList projectors) override {
        Deliver("infra", projectors);
    }
    void OnUpdatedAdHocProjectorList(ProjectorList projectors) override {
        Deliver("adhoc", projectors);
    }
    void OnUpdatedDiscoveryStatus(int status) override { Note("discovery", status); }
    void OnUpdatedConnectionStatus(int status) override { Note("connection", status); }
    void OnUpdatedDisconnectionStatus(int status) override { Note("disconnection", status); }
    void OnUpdatedResetConnectionStatus(int status) override { Note("reset", status); }
    void OnUpdatedPauseResumeStatus(int status) override { Note("pause", status); }

    // Makes the next delivery wait until Release.
    void HoldDeliveries() {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    void Release() {
        {
            std::lock_guard lock(m_mutex);
            m_hold = false;
        }
        m_changed.notify_all();
    }
    // Waits up to ten seconds for at least count recorded events; it returns false on time-out, so
    // a test fails rather than hangs.
    bool WaitForEvents(size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_events.size() >= count; });
    }
    // True once a delivery has entered Deliver and is waiting on the hold, so the engine is known
    // to be in the middle of a delivery.
    bool WaitUntilHolding() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_holding; });
    }
    std::vector<std::string> Events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<std::thread::id> DeliveryThreads() {
        std::lock_guard lock(m_mutex);
        return m_deliveryThreads;
    }
    ProjectorList LastList() {
        std::lock_guard lock(m_mutex);
        return m_last;
    }

private:
    // Runs on the engine's delivery thread. It flags that it is holding, then waits on the shared
    // condition for Release. The wait gives up the mutex meanwhile, so statuses and queries can
    // still record. Codes are narrowed character by character, which is enough for the digit and
    // letter codes used here.
    void Deliver(const std::string& kind, const ProjectorList& projectors) {
        std::unique_lock lock(m_mutex);
        m_holding = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_hold; });
        m_holding = false;
        std::string text = kind + ":";
        for (const IProjector* projector : projectors) {
            const std::wstring code = projector->GetCode();
            text += std::string(code.begin(), code.end()) + ",";
        }
        m_events.push_back(text);
        m_deliveryThreads.push_back(std::this_thread::get_id());
        // The list is kept as delivered, so LastList shows what the engine last handed over.
        m_last = projectors;
        m_changed.notify_all();
    }
    void Note(const std::string& name, int value) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(name + "=" + std::to_string(value));
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::vector<std::thread::id> m_deliveryThreads;
    ProjectorList m_last;
    bool m_hold = false;
    bool m_holding = false;
};

// Each code becomes a new projector appended in order to the scoped list's vector.
void Fill(CScopedProjectorList& list, std::initializer_list<const wchar_t*> codes) {
    for (const wchar_t* code : codes) {
        IProjector* projector = CProjector::CreateProjector();
        projector->SetCode(code);
        list.get().push_back(projector);
    }
}

class UpdateEngineTest : public ::testing::Test {
protected:
    RecordingListener listener;
};

// Four list calls go in before any wait. The second infrastructure list is changed to 9999 after
// being queued and must still arrive as 3333.
TEST_F(UpdateEngineTest, ListsArriveOnceInOrderOnTheUpdateThreadAsCopies) {
    CUpdateEngine engine(&listener);
    CScopedProjectorList first, second, adhoc, empty;
    Fill(first, {L"1111", L"2222"});
    Fill(second, {L"3333"});
    Fill(adhoc, {L"4444"});
    engine.UpdateInfraProjectorList(first.get());
    engine.UpdateAdHocProjectorList(adhoc.get());
    engine.UpdateInfraProjectorList(second.get());
    // The caller's projectors stay the caller's: changing them changes nothing queued.
    second.get().front()->SetCode(L"9999");
    engine.UpdateInfraProjectorList(empty.get());
    ASSERT_TRUE(listener.WaitForEvents(4));
    engine.Stop();
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"infra:1111,2222,", "adhoc:4444,",
                                                           "infra:3333,", "infra:"}));
    // Every list delivery runs on a thread other than this test's thread.
    for (const auto id : listener.DeliveryThreads()) {
        EXPECT_NE(id, std::this_thread::get_id());
    }
    // The last infrastructure delivery was empty, so the retained list is empty too.
    EXPECT_TRUE(listener.LastList().empty());
}

// The infrastructure delivery is held inside the listener. The five status calls are recorded at
// once, in call order and ahead of that list, which arrives as the sixth event only after Release.
TEST_F(UpdateEngineTest, StatusOvertakesWaitingListsOnTheCallersThread) {
    CUpdateEngine engine(&listener);
    listener.HoldDeliveries();
    CScopedProjectorList list;
    Fill(list, {L"1234"});
    engine.UpdateInfraProjectorList(list.get());
    ASSERT_TRUE(listener.WaitUntilHolding());
    engine.UpdateDiscoveryStatus(3);
    engine.UpdateConnectionStatus(5);
    engine.UpdateDisconnectionStatus(1);
    engine.UpdateResetConnectionStatus(2);
    engine.UpdatePauseResumeStatus(8);
    EXPECT_EQ(listener.Events(),
              (std::vector<std::string>{"discovery=3", "connection=5", "disconnection=1", "reset=2",
                                        "pause=8"}));
    listener.Release();
    ASSERT_TRUE(listener.WaitForEvents(6));
    EXPECT_EQ(listener.Events().back(), "infra:1234,");
    engine.Stop();
}

// With one delivery held, a second list call from another thread must not have returned after 100
// ms. It returns once the hold is released, and both lists then arrive.
TEST_F(UpdateEngineTest, ListCallWaitsWhileTheViewHandlesTheLastDelivery) {
    CUpdateEngine engine(&listener);
    listener.HoldDeliveries();
    CScopedProjectorList list;
    Fill(list, {L"1234"});
    engine.UpdateInfraProjectorList(list.get());
    ASSERT_TRUE(listener.WaitUntilHolding());
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        engine.UpdateAdHocProjectorList(list.get());
        returned = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(returned);
    listener.Release();
    caller.join();
    EXPECT_TRUE(returned);
    ASSERT_TRUE(listener.WaitForEvents(2));
    engine.Stop();
}

// After Stop has returned, neither list nor status calls reach the listener; the only event is the
// list that was in hand.
TEST_F(UpdateEngineTest, NothingIsDeliveredAfterStop) {
    CUpdateEngine engine(&listener);
    listener.HoldDeliveries();
    CScopedProjectorList list;
    Fill(list, {L"1234"});
    engine.UpdateInfraProjectorList(list.get());
    ASSERT_TRUE(listener.WaitUntilHolding());
    // Stop waits for the delivery in hand, like every other call that takes the lock.
    std::thread stopper([&] { engine.Stop(); });
    std::this_thread::sleep_for(50ms);
    listener.Release();
    stopper.join();
    engine.UpdateInfraProjectorList(list.get());
    engine.UpdateAdHocProjectorList(list.get());
    engine.UpdateConnectionStatus(5);
    engine.UpdatePauseResumeStatus(9);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(listener.Events(), std::vector<std::string>{"infra:1234,"});
    EXPECT_EQ(engine.GetState(), CUpdateEngine::eStopped);
}

// Start moves the engine from created to started, and a second Start changes nothing. Start after
// Stop leaves it stopped.
TEST_F(UpdateEngineTest, StartOnlyOnceAndNeverAfterStop) {
    CUpdateEngine engine(&listener);
    EXPECT_EQ(engine.GetState(), CUpdateEngine::eCreated);
    // Lists are delivered before Start as well.
    CScopedProjectorList list;
    Fill(list, {L"1234"});
    engine.UpdateInfraProjectorList(list.get());
    ASSERT_TRUE(listener.WaitForEvents(1));
    engine.Start();
    engine.Start();
    EXPECT_EQ(engine.GetState(), CUpdateEngine::eStarted);
    engine.Stop();
    engine.Start();
    EXPECT_EQ(engine.GetState(), CUpdateEngine::eStopped);
}

// RemoveListener clears the stored view listener only when given that same pointer, while
// AddListener replaces whatever was stored.
TEST_F(UpdateEngineTest, RemoveListenerClearsOnlyTheStoredOne) {
    CUpdateEngine engine(&listener);
    testing::MockViewEventListener stored;
    testing::MockViewEventListener other;
    engine.AddListener(&stored);
    engine.RemoveListener(&other);
    EXPECT_EQ(engine.GetViewEventListener(), &stored);
    engine.AddListener(&other);
    EXPECT_EQ(engine.GetViewEventListener(), &other);
    engine.RemoveListener(&other);
    EXPECT_EQ(engine.GetViewEventListener(), nullptr);
    engine.Stop();
}

// Two threads each post 200 single-projector lists, coded a0 to a199 and b0 to b199. The two
// threads may interleave, but each prefix's numbers must arrive in order.
TEST_F(UpdateEngineTest, TwoThreadsQueueingKeepEachThreadsOrder) {
    CUpdateEngine engine(&listener);
    constexpr int kPerThread = 200;
    const auto post = [&](const wchar_t* prefix) {
        for (int i = 0; i < kPerThread; ++i) {
            CScopedProjectorList list;
            Fill(list, {(std::wstring(prefix) + std::to_wstring(i)).c_str()});
            engine.UpdateInfraProjectorList(list.get());
        }
    };
    std::thread a(post, L"a");
    std::thread b(post, L"b");
    a.join();
    b.join();
    ASSERT_TRUE(listener.WaitForEvents(2 * kPerThread));
    engine.Stop();
    int nextA = 0;
    int nextB = 0;
    for (const std::string& event : listener.Events()) {
        // Each event reads as infra: followed by the code and a comma. Character 6 is the prefix
        // letter and the number starts at 7: infra:a12, gives a and 12, with stoi stopping at the
        // comma.
        const char who = event[6];
        const int number = std::stoi(event.substr(7));
        EXPECT_EQ(number, who == 'a' ? nextA++ : nextB++) << event;
    }
    EXPECT_EQ(nextA, kPerThread);
    EXPECT_EQ(nextB, kPerThread);
}

}  // namespace
}  // namespace tavex::pathwick::view
