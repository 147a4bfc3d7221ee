#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/ControllerHarness.h"

namespace tavex::pathwick::controller::testing {
namespace {

using ::testing::An;
using ::testing::InSequence;

ProjectorList TwoProjectors() {
    return {MakeProjector(L"alpha", L"10.0.0.1"), MakeProjector(L"beta", L"10.0.0.2")};
}

// A connect sent while a search blocks in the model waits behind it and starts only when the
// search returns. The view frees its projectors right after sending: the entry has its own.
TEST(ControlMaster, ConnectQueuedBehindABlockedSearchRunsAfterIt) {
    ControllerHarness h;
    Signal searchStarted;
    Signal releaseSearch;
    Signal connected;
    std::vector<std::wstring> connectedNames;
    {
        InSequence order;
        EXPECT_CALL(h.discovery, RequestFindInfraDevice(An<CResult&>())).WillOnce([&](CResult&) {
            searchStarted.Set();
            EXPECT_TRUE(releaseSearch.WaitFor());
            return true;
        });
        EXPECT_CALL(h.connect, Connect(_, _)).WillOnce([&](ProjectorList projectors, CResult&) {
            EXPECT_TRUE(releaseSearch.IsSet());
            connectedNames = Names(projectors);
            connected.Set();
            return true;
        });
    }
    h.Start();
    h.ViewMonitor().OnFindInfraDevice();
    ASSERT_TRUE(searchStarted.WaitFor());
    {
        ProjectorList selection = TwoProjectors();
        h.ViewMonitor().OnConnect(selection);
        EXPECT_EQ(Names(selection), (std::vector<std::wstring>{L"alpha", L"beta"}));
        CProjector::ClearProjectorList(selection);
    }
    EXPECT_FALSE(connected.WaitFor(50ms));
    releaseSearch.Set();
    ASSERT_TRUE(connected.WaitFor());
    EXPECT_EQ(connectedNames, (std::vector<std::wstring>{L"alpha", L"beta"}));
}

// While Connect runs on the controller thread, a cancel reaches the model at once on the
// caller's thread, and requests that need the master lock still get through.
TEST(ControlMaster, CancelReachesTheModelWhileConnectIsBlocked) {
    ControllerHarness h;
    Signal connectStarted;
    Signal cancelled;
    Signal connectReturned;
    std::thread::id cancelThread;
    EXPECT_CALL(h.connect, Connect(_, _)).WillOnce([&](ProjectorList, CResult&) {
        connectStarted.Set();
        EXPECT_TRUE(cancelled.WaitFor());
        connectReturned.Set();
        return true;
    });
    EXPECT_CALL(h.settings, ExistClientWlanSettings()).WillOnce(Return(true));
    EXPECT_CALL(h.connect, GetState(_)).WillOnce([](int& state) { state = 5; });
    EXPECT_CALL(h.connect, CancelConnect(_)).WillOnce([&](CResult&) {
        cancelThread = std::this_thread::get_id();
        cancelled.Set();
        return true;
    });
    h.Start();
    common::CScopedProjectorList selection;
    selection.get() = TwoProjectors();
    h.ViewMonitor().OnConnect(selection.get());
    ASSERT_TRUE(connectStarted.WaitFor());

    bool exists = false;
    h.ViewMonitor().OnCheckAdHocSettingsExist(exists);
    EXPECT_TRUE(exists);
    int state = 0;
    h.ViewMonitor().OnGetConnectState(state);
    EXPECT_EQ(state, 5);
    h.ViewMonitor().OnCancelConnect();
    EXPECT_EQ(cancelThread, std::this_thread::get_id());
    EXPECT_TRUE(connectReturned.WaitFor());
}

// An end without the view (the display went away) cancels a Connect in progress, also once the
// master is stopping, so that the controller thread comes back from it and finalizes the model;
// a search in progress or an idle controller gets no cancel of a connection (the strict mock
// fails on one).
TEST(ControlMaster, EndWithoutTheViewCancelsOnlyAConnectInProgress) {
    enum class Busy { Connecting, Searching, Idle };
    for (const Busy busy : {Busy::Connecting, Busy::Searching, Busy::Idle}) {
        SCOPED_TRACE(static_cast<int>(busy));
        ControllerHarness h;
        Signal started;
        Signal cancelled;
        if (busy == Busy::Connecting) {
            EXPECT_CALL(h.connect, Connect(_, _)).WillOnce([&](ProjectorList, CResult&) {
                started.Set();
                EXPECT_TRUE(cancelled.WaitFor());
                return false;
            });
            EXPECT_CALL(h.connect, CancelConnect(_)).WillOnce([&](CResult&) {
                cancelled.Set();
                return true;
            });
        } else if (busy == Busy::Searching) {
            EXPECT_CALL(h.discovery, RequestFindInfraDevice(An<CResult&>()))
                .WillOnce([&](CResult&) {
                    started.Set();
                    EXPECT_TRUE(cancelled.WaitFor());
                    return true;
                });
        }
        h.Start();
        if (busy == Busy::Connecting) {
            common::CScopedProjectorList selection;
            selection.get() = TwoProjectors();
            h.ViewMonitor().OnConnect(selection.get());
            ASSERT_TRUE(started.WaitFor());
        } else if (busy == Busy::Searching) {
            h.ViewMonitor().OnFindInfraDevice();
            ASSERT_TRUE(started.WaitFor());
        }
        // In the end's order: Stop first, so that Run takes no queued entry after the look.
        h.master->Stop();
        h.master->CancelConnectionInPreparation();
        if (busy == Busy::Searching) {
            cancelled.Set();  // the search ends by itself
        }
        h.thread->Join();
        EXPECT_TRUE(::testing::Mock::VerifyAndClearExpectations(&h.model));
        EXPECT_TRUE(::testing::Mock::VerifyAndClearExpectations(&h.connect));
    }
}

// Stop while a search runs and three entries wait: Run finalizes the model and stops the
// update thread without dispatching any of them; deleting the master frees them.
TEST(ControlMaster, StopWithQueuedEntriesFinalizesAndDispatchesNothing) {
    ControllerHarness h;
    Signal searchStarted;
    Signal releaseSearch;
    EXPECT_CALL(h.discovery, RequestFindInfraDevice(An<CResult&>())).WillOnce([&](CResult&) {
        searchStarted.Set();
        EXPECT_TRUE(releaseSearch.WaitFor());
        return true;
    });
    // Connect, Disconnect and Pause are not expected: the strict mocks fail on any of them.
    h.Start();
    h.ViewMonitor().OnFindInfraDevice();
    ASSERT_TRUE(searchStarted.WaitFor());
    common::CScopedProjectorList selection;
    selection.get() = TwoProjectors();
    h.ViewMonitor().OnConnect(selection.get());
    h.ViewMonitor().OnDisconnect(selection.get());
    h.ViewMonitor().OnPause();
    h.master->Stop();
    releaseSearch.Set();
    h.thread->Join();
    EXPECT_TRUE(::testing::Mock::VerifyAndClearExpectations(&h.model));
    h.master.reset();
}

// Shutdown finalizes the model while a search thread reports: the search holds the discovery
// engine's lock and waits for the master, and finalizing takes the engine's lock to remove the
// listener. The master's lock must be free meanwhile, or both wait forever. The engine's lock
// here gives up after a while, so the fault fails the test instead of hanging it.
TEST(ControlMaster, SearchReportingWhileShutdownFinalizesDoesNotDeadlock) {
    ControllerHarness h;
    std::mutex engineLock;
    Signal finalizing;
    bool finalized = false;
    h.onFinalize = [&] {
        finalizing.Set();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::unique_lock lock(engineLock, std::try_to_lock);
        while (!lock.owns_lock() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
            lock.try_lock();
        }
        finalized = lock.owns_lock();
    };
    h.Start();
    {
        std::unique_lock engine(engineLock);
        h.master->Stop();
        ASSERT_TRUE(finalizing.WaitFor());
        // The search reports now, still under the engine's lock; the stopping master drops it.
        common::CScopedProjectorList found;
        found.get() = TwoProjectors();
        h.ModelMonitor().OnUpdatedInfraProjectorList(found.get());
    }
    h.thread->Join();
    EXPECT_TRUE(finalized) << "finalize waited for the search's lock until the guard ran out";
    h.master.reset();
}

// A model call that throws is reported as code 5; the entry behind it is still dispatched,
// and the master lock is free again once Run waits (an entry sent afterwards gets in).
TEST(ControlMaster, ThrowingModelCallShowsCodeFiveAndTheLoopGoesOn) {
    ControllerHarness h;
    Signal connectStarted;
    Signal releaseConnect;
    Signal disconnected;
    Signal paused;
    {
        InSequence order;
        EXPECT_CALL(h.connect, Connect(_, _)).WillOnce([&](ProjectorList, CResult&) -> bool {
            connectStarted.Set();
            EXPECT_TRUE(releaseConnect.WaitFor());
            throw std::runtime_error("connection engine failed");
        });
        EXPECT_CALL(h.mainView, ShowResult(HasCodes(std::vector<std::int32_t>{5})));
        EXPECT_CALL(h.connect, Disconnect(_, _)).WillOnce([&](ProjectorList, CResult&) {
            disconnected.Set();
            return true;
        });
        EXPECT_CALL(h.connect, Pause(_)).WillOnce([&](CResult&) {
            paused.Set();
            return true;
        });
    }
    h.Start();
    common::CScopedProjectorList selection;
    selection.get() = TwoProjectors();
    h.ViewMonitor().OnConnect(selection.get());
    ASSERT_TRUE(connectStarted.WaitFor());
    h.ViewMonitor().OnDisconnect(selection.get());
    releaseConnect.Set();
    ASSERT_TRUE(disconnected.WaitFor());
    // Sent from another thread so that a lock left held shows as a failure, not a hang.
    auto pause = std::async(std::launch::async, [&] { h.ViewMonitor().OnPause(); });
    ASSERT_EQ(pause.wait_for(10s), std::future_status::ready) << "master lock still held";
    EXPECT_TRUE(paused.WaitFor());
}

enum class Outcome { kCodes, kUnknownEvent, kThrow };

struct ShowCase {
    const char* name;
    Outcome outcome;
    std::vector<std::int32_t> added;  // codes the model adds (kCodes)
    std::vector<std::int32_t> shown;  // empty: nothing shown
};

// What reaches the main view after a queued entry: any code 1-83 shows the whole result,
// codes 84-86 alone show nothing.
TEST(ControlMaster, QueuedResultIsShownOnlyWhenItHoldsAnError) {
    const ShowCase cases[] = {
        {"lone trace code", Outcome::kCodes, {84}, {}},
        {"silent codes", Outcome::kCodes, {85, 86}, {}},
        {"no code", Outcome::kCodes, {}, {}},
        {"warning", Outcome::kCodes, {75}, {75}},
        {"error behind a trace code", Outcome::kCodes, {84, 13}, {84, 13}},
        {"unknown queued id", Outcome::kUnknownEvent, {}, {6}},
        {"exception", Outcome::kThrow, {}, {5}},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness h;
        Signal done;
        if (c.outcome != Outcome::kUnknownEvent) {
            EXPECT_CALL(h.discovery, RequestFindInfraDevice(An<CResult&>()))
                .WillOnce([&](CResult& result) -> bool {
                    for (std::int32_t code : c.added)
                        result.AddWithText(code, L"", nullptr);
                    if (c.outcome == Outcome::kThrow)
                        throw std::runtime_error("search failed");
                    return c.added.empty();
                });
        }
        if (c.shown.empty()) {
            EXPECT_CALL(h.mainView, ShowResult(_)).Times(0);
        } else {
            EXPECT_CALL(h.mainView, ShowResult(HasCodes(c.shown)));
        }
        EXPECT_CALL(h.discovery, RequestFindAdHocDevice(_)).WillOnce([&](CResult&) {
            done.Set();
            return true;
        });
        h.Start();
        if (c.outcome == Outcome::kUnknownEvent) {
            common::CScopedProjectorList list;
            h.master->PostListEvent(eEventUpdatedDiscoveryStatus, list.get());
        } else {
            h.ViewMonitor().OnFindInfraDevice();
        }
        h.ViewMonitor().OnFindAdHocDevice();
        EXPECT_TRUE(done.WaitFor());
        h.Finish();
    }
}

// Queued entries reach the model with what the view gave: texts in order, projector lists.
TEST(ControlMaster, QueuedEntriesCarryTheirArguments) {
    ControllerHarness h;
    Signal done;
    std::vector<std::wstring> probed;
    std::vector<std::wstring> shownInfra;
    {
        InSequence order;
        EXPECT_CALL(h.discovery, RequestFindInfraDevice(std::wstring(L"192.168.0.10"),
                                                        std::wstring(L"192.168.0.20"), _))
            .WillOnce(Return(true));
        EXPECT_CALL(h.discovery, RequestFindInfraDevice(An<ProjectorList>(), _))
            .WillOnce([&](ProjectorList list, CResult&) {
                probed = Names(list);
                return true;
            });
        EXPECT_CALL(h.update, UpdateInfraProjectorList(_)).WillOnce([&](ProjectorList list) {
            shownInfra = Names(list);
        });
        EXPECT_CALL(h.connect, Resume(_)).WillOnce([&](CResult&) {
            done.Set();
            return true;
        });
    }
    h.Start();
    h.ViewMonitor().OnFindInfraDeviceInRange(L"192.168.0.10", L"192.168.0.20");
    {
        ProjectorList addresses = TwoProjectors();
        h.ViewMonitor().OnFindInfraDeviceByList(addresses);
        CProjector::ClearProjectorList(addresses);
    }
    {
        ProjectorList found = {MakeProjector(L"gamma", L"10.0.0.3")};
        h.ModelMonitor().OnUpdatedInfraProjectorList(found);
        CProjector::ClearProjectorList(found);
    }
    h.ViewMonitor().OnResume();
    ASSERT_TRUE(done.WaitFor());
    EXPECT_EQ(probed, (std::vector<std::wstring>{L"alpha", L"beta"}));
    EXPECT_EQ(shownInfra, (std::vector<std::wstring>{L"gamma"}));
}

}  // namespace
}  // namespace tavex::pathwick::controller::testing
