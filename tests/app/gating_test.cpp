/*
 * Checks, for every link operation of CControlMaster, whether it reaches the model or view in each
 * of three controller states: before Run (GetState 0), running (3) and stopping (4). Each table
 * row's expect lambda registers the mock calls with a count of 1 where the row's flag says it acts
 * and 0 where it does not, and its send lambda issues the operation. A marker event posted after
 * the request and waited on proves the controller thread has passed the request, so a count of 0
 * there means the request was dropped, not left pending. In the stopping state no marker is used,
 * because Run finalizes at once and dispatches nothing.
 */
#include <functional>
#include <string>

#include "tests/app/ControllerHarness.h"

namespace tavex::pathwick::controller::testing {
namespace {

using model::CProjectionHistorySettings;
using ::testing::An;
using ::testing::Exactly;

// The state a request meets: before Run, while running, once stopping.
enum class When { kBeforeRun, kRunning, kStopping };

// One table row: the id handed to the link, the operation's name for the trace, the three state
// flags, and two lambdas that must agree on which mock methods the id reaches.
struct GatingCase {
    int id;
    const char* operation;
    bool beforeRun;  // acts in state 0
    bool running;    // acts in state 3
    bool stopping;   // acts in state 4
    // Receives 1 or 0; every EXPECT_CALL in the lambda must use it with Times, so a count of 0
    // makes any call that gets through fail the test.
    std::function<void(ControllerHarness&, int times)> expect;
    std::function<void(CControlMaster&)> send;
};

// Posts a one-projector list under the given id, so list handlers have an entry to pass on rather
// than an empty list.
void SendList(CControlMaster& master, int id) {
    common::CScopedProjectorList list;
    list.get().push_back(MakeProjector(L"alpha", L"10.0.0.1"));
    master.PostListEvent(id, list.get());
}

// Each queued request in a table row is followed by a marker entry: once the controller
// thread has reached the marker, every entry before it has been dispatched or was dropped.
int MarkerFor(int id) {
    // A row whose own id is the ad hoc search event would put a second expectation on
    // RequestFindAdHocDevice, so that row uses help-file extraction as its marker instead; every
    // other row uses the ad hoc search.
    return id == eEventFindAdHocDevice ? eEventExtractHelpFiles : eEventFindAdHocDevice;
}

// Sets a single expected call on the mock method the marker dispatches to; that call sets reached,
// which the test waits on.
void ExpectMarker(ControllerHarness& h, int marker, Signal& reached) {
    if (marker == eEventFindAdHocDevice) {
        EXPECT_CALL(h.discovery, RequestFindAdHocDevice(_)).WillOnce([&reached](CResult&) {
            reached.Set();
            return true;
        });
    } else {
        EXPECT_CALL(h.settings, ExtractHelpFiles(_)).WillOnce([&reached](CResult&) {
            reached.Set();
            return true;
        });
    }
}

// Only RequestStatus rows (26 to 29) and ReportResult (9) act in all three states, reset of
// connection settings (16) acts before Run and while running, and the rest act only while running.
// Rows with all flags false pair an id with an operation that has no handler for it, and set no
// expectations.
const GatingCase kCases[] = {
    {10, "RequestUserSettings", false, true, false,
     [](ControllerHarness& h, int t) {
         EXPECT_CALL(h.settings, ApplyPortNumbers(_)).Times(t);
         // The ON_CALL default supplies the true return; EXPECT_CALL only counts, so with a count
         // of 0 a call that gets through still fails.
         ON_CALL(h.settings, LoadUserSettings(_, _)).WillByDefault(Return(true));
         EXPECT_CALL(h.settings, LoadUserSettings(_, _)).Times(t);
         ON_CALL(h.settings, IsAdHocAvailable()).WillByDefault(Return(false));
         EXPECT_CALL(h.settings, IsAdHocAvailable()).Times(t);
     },
     [](CControlMaster& m) {
         // Both output lists start empty and the last argument is a temporary list.
         common::CScopedProjectorList userSettings, adapters;
         m.RequestUserSettings(10, userSettings.get(), adapters.get(), ProjectorList());
     }},
    {11, "PostListEvent", false, true, false,
     [](ControllerHarness& h, int t) {
         ON_CALL(h.settings, StoreUserSettings(_, _)).WillByDefault(Return(true));
         EXPECT_CALL(h.settings, StoreUserSettings(_, _)).Times(t);
         EXPECT_CALL(h.settings, StorePortNumbers(_)).Times(t);
     },
     [](CControlMaster& m) { SendList(m, 11); }},
    {24, "PostListEvent", false, true, false,
     [](ControllerHarness& h, int t) { EXPECT_CALL(h.connect, GetProjectorList(_)).Times(t); },
     [](CControlMaster& m) { SendList(m, 24); }},
    {0, "PostListEvent", false, true, false,
     [](ControllerHarness& h, int t) {
         // Ids 0 and 1 are model list notices; when they act they go to the update view, not to
         // the model.
         EXPECT_CALL(h.update, UpdateInfraProjectorList(_)).Times(t);
     },
     [](CControlMaster& m) { SendList(m, 0); }},
    {1, "PostListEvent", false, true, false,
     [](ControllerHarness& h, int t) {
         EXPECT_CALL(h.update, UpdateAdHocProjectorList(_)).Times(t);
     },
     [](CControlMaster& m) { SendList(m, 1); }},
    {13, "PostListEvent", false, true, false,
     [](ControllerHarness& h, int t) {
         ON_CALL(h.connect, Connect(_, _)).WillByDefault(Return(true));
         EXPECT_CALL(h.connect, Connect(_, _)).Times(t);
     },
     [](CControlMaster& m) { SendList(m, 13); }},
    {15, "PostListEvent", false, true, false,
     [](ControllerHarness& h, int t) {
         ON_CALL(h.connect, Disconnect(_, _)).WillByDefault(Return(true));
         EXPECT_CALL(h.connect, Disconnect(_, _)).Times(t);
     },
     [](CControlMaster& m) { SendList(m, 15); }},
    {2, "NotifyDiscoveryStatus", false, true, false,
     [](ControllerHarness& h, int t) { EXPECT_CALL(h.update, UpdateDiscoveryStatus(7)).Times(t); },
     [](CControlMaster& m) { m.NotifyDiscoveryStatus(2, 7); }},
    {3, "NotifyStatus", false, true, false,
     [](ControllerHarness& h, int t) { EXPECT_CALL(h.update, UpdateConnectionStatus(7)).Times(t); },
     [](CControlMaster& m) { m.NotifyStatus(3, 7); }},
    {4, "NotifyStatus", false, true, false,
     [](ControllerHarness& h, int t) {
         EXPECT_CALL(h.update, UpdateDisconnectionStatus(7)).Times(t);
     },
     [](CControlMaster& m) { m.NotifyStatus(4, 7); }},
    {5, "NotifyStatus", false, true, false,
     [](ControllerHarness& h, int t) {
         EXPECT_CALL(h.update, UpdateResetConnectionStatus(7)).Times(t);
     },
     [](CControlMaster& m) { m.NotifyStatus(5, 7); }},
    {6, "NotifyStatus", false, true, false,
     [](ControllerHarness& h, int t) {
         EXPECT_CALL(h.update, UpdatePauseResumeStatus(7)).Times(t);
     },
     [](CControlMaster& m) { m.NotifyStatus(6, 7); }},
    // Any other id reaches nothing.
    {2, "NotifyStatus", false, false, false, [](ControllerHarness&, int) {},
     [](CControlMaster& m) { m.NotifyStatus(2, 7); }},
    {7, "NotifyProjectorList", false, false, false, [](ControllerHarness&, int) {},
     [](CControlMaster& m) { m.NotifyProjectorList(7, ProjectorList()); }},
    {8, "NotifyProjectorList", false, false, false, [](ControllerHarness&, int) {},
     [](CControlMaster& m) { m.NotifyProjectorList(8, ProjectorList()); }},
    {21, "RequestFindInfraDeviceByList", false, true, false,
     [](ControllerHarness& h, int t) {
         // An<ProjectorList>() picks the list overload of RequestFindInfraDevice, which also has a
         // CResult-only form and a two-address range form.
         ON_CALL(h.discovery, RequestFindInfraDevice(An<ProjectorList>(), _))
             .WillByDefault(Return(true));
         EXPECT_CALL(h.discovery, RequestFindInfraDevice(An<ProjectorList>(), _)).Times(t);
     },
     [](CControlMaster& m) {
         common::CScopedProjectorList list;
         list.get().push_back(MakeProjector(L"alpha", L"10.0.0.1"));
         m.RequestFindInfraDeviceByList(21, list.get());
     }},
    {20, "RequestFindInfraDeviceInRange", false, true, false,
     [](ControllerHarness& h, int t) {
         // Exact wstring matchers, so the range's start and end must reach discovery unchanged and
         // in order.
         ON_CALL(h.discovery,
                 RequestFindInfraDevice(std::wstring(L"10.0.0.1"), std::wstring(L"10.0.0.9"), _))
             .WillByDefault(Return(true));
         EXPECT_CALL(h.discovery, RequestFindInfraDevice(std::wstring(L"10.0.0.1"),
                                                         std::wstring(L"10.0.0.9"), _))
             .Times(t);
     },
     [](CControlMaster& m) { m.RequestFindInfraDeviceInRange(20, L"10.0.0.1", L"10.0.0.9"); }},
    {19, "PostEvent", false, true, false,
     [](ControllerHarness& h, int t) {
         // An<CResult&>() selects the single-argument overload, the one PostEvent(19) reaches.
         ON_CALL(h.discovery, RequestFindInfraDevice(An<CResult&>())).WillByDefault(Return(true));
         EXPECT_CALL(h.discovery, RequestFindInfraDevice(An<CResult&>())).Times(t);
     },
     [](CControlMaster& m) { m.PostEvent(19); }},
    {22, "PostEvent", false, true, false,
     [](ControllerHarness& h, int t) {
         ON_CALL(h.discovery, RequestFindAdHocDevice(_)).WillByDefault(Return(true));
         EXPECT_CALL(h.discovery, RequestFindAdHocDevice(_)).Times(t);
     },
     [](CControlMaster& m) { m.PostEvent(22); }},
    {30, "PostProjectionEvent", false, true, false,
     [](ControllerHarness& h, int t) {
         ON_CALL(h.connect, Pause(_)).WillByDefault(Return(true));
         EXPECT_CALL(h.connect, Pause(_)).Times(t);
     },
     [](CControlMaster& m) { m.PostProjectionEvent(30); }},
    {31, "PostProjectionEvent", false, true, false,
     [](ControllerHarness& h, int t) {
         ON_CALL(h.connect, Resume(_)).WillByDefault(Return(true));
         EXPECT_CALL(h.connect, Resume(_)).Times(t);
     },
     [](CControlMaster& m) { m.PostProjectionEvent(31); }},
    {12, "RequestCancel", false, true, false,
     [](ControllerHarness& h, int t) {
         ON_CALL(h.discovery, CancelDiscovery(_)).WillByDefault(Return(true));
         EXPECT_CALL(h.discovery, CancelDiscovery(_)).Times(t);
     },
     [](CControlMaster& m) { m.RequestCancel(12); }},
    {14, "RequestCancel", false, true, false,
     [](ControllerHarness& h, int t) {
         ON_CALL(h.connect, CancelConnect(_)).WillByDefault(Return(true));
         EXPECT_CALL(h.connect, CancelConnect(_)).Times(t);
     },
     [](CControlMaster& m) { m.RequestCancel(14); }},
    {26, "RequestStatus", true, true, true,
     [](ControllerHarness& h, int t) {
         // These rows act even before Run and while stopping, and send checks the answer right
         // after RequestStatus returns, so the model's answer must be in the bool before the call
         // returns.
         ON_CALL(h.settings, CheckAdHocAvailable(_)).WillByDefault(Return(true));
         EXPECT_CALL(h.settings, CheckAdHocAvailable(_)).Times(t);
     },
     [](CControlMaster& m) {
         bool answer = false;
         m.RequestStatus(26, answer);
         EXPECT_TRUE(answer);
     }},
    {27, "RequestStatus", true, true, true,
     [](ControllerHarness& h, int t) {
         ON_CALL(h.settings, ExistClientWlanSettings()).WillByDefault(Return(true));
         EXPECT_CALL(h.settings, ExistClientWlanSettings()).Times(t);
     },
     [](CControlMaster& m) {
         bool answer = false;
         m.RequestStatus(27, answer);
         EXPECT_TRUE(answer);
     }},
    {28, "RequestStatus", true, true, true,
     [](ControllerHarness& h, int t) {
         ON_CALL(h.connect, IsSoundEnable()).WillByDefault(Return(true));
         EXPECT_CALL(h.connect, IsSoundEnable()).Times(t);
     },
     [](CControlMaster& m) {
         bool answer = false;
         m.RequestStatus(28, answer);
         EXPECT_TRUE(answer);
     }},
    {29, "RequestStatus", true, true, true,
     [](ControllerHarness& h, int t) {
         // The stub adds one adapter and returns true; send then expects the answer to be true.
         ON_CALL(h.settings, SelectWirelessAdapter(_, _))
             .WillByDefault([](ProjectorList& adapters, CResult&) {
                 adapters.push_back(MakeProjector(L"wlan0", L""));
                 return true;
             });
         EXPECT_CALL(h.settings, SelectWirelessAdapter(_, _)).Times(t);
     },
     [](CControlMaster& m) {
         bool answer = false;
         m.RequestStatus(29, answer);
         EXPECT_TRUE(answer);
     }},
    {23, "RequestConnectState", false, true, false,
     [](ControllerHarness& h, int t) { EXPECT_CALL(h.connect, GetState(_)).Times(t); },
     [](CControlMaster& m) {
         // The state output starts at 0; the row only checks whether GetState is reached.
         int state = 0;
         m.RequestConnectState(23, state);
     }},
    {25, "RequestExtractHelpFiles", false, true, false,
     [](ControllerHarness& h, int t) {
         ON_CALL(h.settings, ExtractHelpFiles(_)).WillByDefault(Return(true));
         EXPECT_CALL(h.settings, ExtractHelpFiles(_)).Times(t);
     },
     [](CControlMaster& m) { m.RequestExtractHelpFiles(25); }},
    {16, "RequestResetConnectionSettings", true, true, false,
     [](ControllerHarness& h, int t) {
         ON_CALL(h.connect, ResetConnectionSettings(_)).WillByDefault(Return(true));
         EXPECT_CALL(h.connect, ResetConnectionSettings(_)).Times(t);
     },
     [](CControlMaster& m) { m.RequestResetConnectionSettings(16); }},
    {17, "RequestProjectionHistoryInfo", false, true, false,
     [](ControllerHarness& h, int t) {
         ON_CALL(h.settings, LoadProjectionHistorySettings(_, _)).WillByDefault(Return(true));
         EXPECT_CALL(h.settings, LoadProjectionHistorySettings(_, _)).Times(t);
     },
     [](CControlMaster& m) {
         // A default-built history object; the row only checks whether loading is reached.
         CProjectionHistorySettings history;
         m.RequestProjectionHistoryInfo(17, history);
     }},
    {18, "RequestProjectionHistoryInfo", false, true, false,
     [](ControllerHarness& h, int t) {
         ON_CALL(h.settings, StoreProjectionHistorySettings(_, _)).WillByDefault(Return(true));
         EXPECT_CALL(h.settings, StoreProjectionHistorySettings(_, _)).Times(t);
     },
     [](CControlMaster& m) {
         CProjectionHistorySettings history;
         m.RequestProjectionHistoryInfo(18, history);
     }},
    {9, "ReportResult", true, true, true,
     [](ControllerHarness& h, int t) {
         // The shown result must carry code 84, the code send adds before reporting.
         EXPECT_CALL(h.mainView, ShowResult(HasCodes(std::vector<std::int32_t>{84}))).Times(t);
     },
     [](CControlMaster& m) {
         CResult result;
         result.AddWithText(84, L"", nullptr);
         m.ReportResult(9, result);
     }},
};

// Every link operation against every state: it acts exactly where the table says, and an
// event that does not act is dropped, not kept for later.
TEST(ControlMasterGating, EachOperationActsOnlyInItsStates) {
    for (const GatingCase& c : kCases) {
        for (When when : {When::kBeforeRun, When::kRunning, When::kStopping}) {
            // Picks the row's flag for the state under test; acts becomes the call count passed to
            // expect below.
            const bool acts = when == When::kBeforeRun ? c.beforeRun
                              : when == When::kRunning ? c.running
                                                       : c.stopping;
            SCOPED_TRACE(std::string(c.operation) + " id " + std::to_string(c.id) + " state " +
                         (when == When::kBeforeRun ? "0"
                          : when == When::kRunning ? "3"
                                                   : "4"));
            // A fresh harness for each row and state, so no expectation or thread carries over
            // between combinations.
            ControllerHarness h;
            c.expect(h, acts ? 1 : 0);
            Signal markerReached;
            const int marker = MarkerFor(c.id);
            switch (when) {
                case When::kBeforeRun:
                    // Before Run: the request is queued in state 0 and the thread started only
                    // afterwards; the marker is posted after Start, so it sits behind the request
                    // in the queue.
                    EXPECT_EQ(h.master->GetState(), 0);
                    c.send(*h.master);
                    // Registered after the row's expectations and before the thread starts, so the
                    // marker call always finds its expectation.
                    ExpectMarker(h, marker, markerReached);
                    h.Start();
                    h.master->PostEvent(marker);
                    // A false result means the marker was not reached in time; the request before
                    // it was then neither handled nor dropped.
                    EXPECT_TRUE(markerReached.WaitFor());
                    break;
                case When::kRunning:
                    // Set before Start so that no dispatch can happen before the marker's
                    // expectation exists.
                    ExpectMarker(h, marker, markerReached);
                    h.Start();
                    EXPECT_EQ(h.master->GetState(), 3);
                    c.send(*h.master);
                    h.master->PostEvent(marker);
                    EXPECT_TRUE(markerReached.WaitFor());
                    break;
                case When::kStopping:
                    // Stop before Start puts the master into state 4, which send then meets.
                    h.master->Stop();
                    EXPECT_EQ(h.master->GetState(), 4);
                    c.send(*h.master);
                    // Run meets state 4 at once: it finalizes and dispatches nothing.
                    h.Start();
                    break;
            }
            // The mocks' counts are checked when the harness goes out of scope at the end of this
            // iteration.
            h.Finish();
        }
    }
}

}  // namespace
}  // namespace tavex::pathwick::controller::testing
