/*
 * Checks that CViewMonitor and CModelMonitor turn each listener callback into one call on the
 * monitor link, with a fixed event id and the caller's arguments. The routing test builds one row
 * per slot: a call on a monitor and the link call it must produce. A StrictMock link fails the
 * test on any other call, and reference arguments must be the caller's own objects. A second test
 * calls through the view interface pointer. A third runs the model monitor on several threads and
 * shows that list notices are handled one at a time while status notices and results get through
 * beside them.
 */
#include <functional>
#include <future>
#include <string>

#include "app/ModelMonitor.h"
#include "app/ViewMonitor.h"
#include "tests/app/ControllerHarness.h"

namespace tavex::pathwick::controller::testing {
namespace {

using model::CProjectionHistorySettings;
using tavex::pathwick::testing::MockMonitorLink;
using ::testing::Eq;
using ::testing::Ref;

// What the monitors are called with; each reference argument must reach the link as the
// same object, each list with the same projectors.
struct Arguments {
    // Two distinct lists with different projectors, so a swapped or wrong argument shows up under
    // Ref and Eq.
    common::CScopedProjectorList list;
    common::CScopedProjectorList second;
    CProjectionHistorySettings history;
    CResult result;
    bool answer = false;
    int state = 0;

    Arguments() {
        list.get().push_back(MakeProjector(L"alpha", L"10.0.0.1"));
        list.get().push_back(MakeProjector(L"beta", L"10.0.0.2"));
        second.get().push_back(MakeProjector(L"gamma", L"10.0.0.3"));
    }
};

// References to both monitors, so one lambda signature serves rows for either side.
struct Monitors {
    CViewMonitor& view;
    CModelMonitor& model;
};

// One slot: its name for the trace, the monitor call, and the link expectation it must produce.
struct RoutingCase {
    const char* slot;
    std::function<void(Monitors&, Arguments&)> call;
    std::function<void(StrictMock<MockMonitorLink>&, Arguments&)> expect;
};

TEST(MonitorRouting, EverySlotReachesTheLinkWithItsIdAndArguments) {
    const RoutingCase cases[] = {
        // View monitor, slots 0-21.
        {"OnRequestUserSettings",
         [](Monitors& m, Arguments& a) {
             // The same list goes in first and third; the link must get the first two as the very
             // objects (Ref) and the third with equal content (Eq).
             m.view.OnRequestUserSettings(a.list.get(), a.second.get(), a.list.get());
         },
         [](auto& link, Arguments& a) {
             EXPECT_CALL(link, RequestUserSettings(10, Ref(a.list.get()), Ref(a.second.get()),
                                                   Eq(a.list.get())));
         }},
        {"OnStoreUserSettings",
         [](Monitors& m, Arguments& a) { m.view.OnStoreUserSettings(a.list.get()); },
         [](auto& link, Arguments& a) { EXPECT_CALL(link, PostListEvent(11, Eq(a.list.get()))); }},
        {"OnLoadProjectionHistory",
         [](Monitors& m, Arguments& a) { m.view.OnLoadProjectionHistory(a.history); },
         [](auto& link, Arguments& a) {
             // Ref requires the caller's own history object, so the controller's fill lands where
             // the view reads it.
             EXPECT_CALL(link, RequestProjectionHistoryInfo(17, Ref(a.history)));
         }},
        {"OnStoreProjectionHistory",
         [](Monitors& m, Arguments& a) { m.view.OnStoreProjectionHistory(a.history); },
         [](auto& link, Arguments& a) {
             EXPECT_CALL(link, RequestProjectionHistoryInfo(18, Ref(a.history)));
         }},
        {"OnCancelDiscovery", [](Monitors& m, Arguments&) { m.view.OnCancelDiscovery(); },
         [](auto& link, Arguments&) { EXPECT_CALL(link, RequestCancel(12)); }},
        {"OnConnect", [](Monitors& m, Arguments& a) { m.view.OnConnect(a.list.get()); },
         [](auto& link, Arguments& a) { EXPECT_CALL(link, PostListEvent(13, Eq(a.list.get()))); }},
        {"OnCancelConnect", [](Monitors& m, Arguments&) { m.view.OnCancelConnect(); },
         [](auto& link, Arguments&) { EXPECT_CALL(link, RequestCancel(14)); }},
        {"OnDisconnect", [](Monitors& m, Arguments& a) { m.view.OnDisconnect(a.list.get()); },
         [](auto& link, Arguments& a) { EXPECT_CALL(link, PostListEvent(15, Eq(a.list.get()))); }},
        {"OnResetConnectionSettings",
         [](Monitors& m, Arguments&) { m.view.OnResetConnectionSettings(); },
         [](auto& link, Arguments&) { EXPECT_CALL(link, RequestResetConnectionSettings(16)); }},
        {"OnFindInfraDevice", [](Monitors& m, Arguments&) { m.view.OnFindInfraDevice(); },
         [](auto& link, Arguments&) { EXPECT_CALL(link, PostEvent(19)); }},
        {"OnFindInfraDeviceInRange",
         [](Monitors& m, Arguments&) { m.view.OnFindInfraDeviceInRange(L"10.0.0.1", L"10.0.0.9"); },
         [](auto& link, Arguments&) {
             EXPECT_CALL(link, RequestFindInfraDeviceInRange(20, std::wstring(L"10.0.0.1"),
                                                             std::wstring(L"10.0.0.9")));
         }},
        {"OnFindInfraDeviceByList",
         [](Monitors& m, Arguments& a) { m.view.OnFindInfraDeviceByList(a.list.get()); },
         [](auto& link, Arguments& a) {
             EXPECT_CALL(link, RequestFindInfraDeviceByList(21, Eq(a.list.get())));
         }},
        {"OnFindAdHocDevice", [](Monitors& m, Arguments&) { m.view.OnFindAdHocDevice(); },
         [](auto& link, Arguments&) { EXPECT_CALL(link, PostEvent(22)); }},
        {"OnGetConnectState", [](Monitors& m, Arguments& a) { m.view.OnGetConnectState(a.state); },
         [](auto& link, Arguments& a) {
             // The state is passed by reference so the answer written by the controller reaches
             // the caller's int.
             EXPECT_CALL(link, RequestConnectState(23, Ref(a.state)));
         }},
        {"OnGetProjectorList",
         [](Monitors& m, Arguments& a) { m.view.OnGetProjectorList(a.list.get()); },
         [](auto& link, Arguments& a) { EXPECT_CALL(link, PostListEvent(24, Ref(a.list.get()))); }},
        {"OnPause", [](Monitors& m, Arguments&) { m.view.OnPause(); },
         [](auto& link, Arguments&) { EXPECT_CALL(link, PostProjectionEvent(30)); }},
        {"OnResume", [](Monitors& m, Arguments&) { m.view.OnResume(); },
         [](auto& link, Arguments&) { EXPECT_CALL(link, PostProjectionEvent(31)); }},
        {"OnExtractHelpFiles", [](Monitors& m, Arguments&) { m.view.OnExtractHelpFiles(); },
         [](auto& link, Arguments&) { EXPECT_CALL(link, RequestExtractHelpFiles(25)); }},
        {"OnCheckAdHocAvailable",
         [](Monitors& m, Arguments& a) { m.view.OnCheckAdHocAvailable(a.answer); },
         [](auto& link, Arguments& a) { EXPECT_CALL(link, RequestStatus(26, Ref(a.answer))); }},
        {"OnCheckAdHocSettingsExist",
         [](Monitors& m, Arguments& a) { m.view.OnCheckAdHocSettingsExist(a.answer); },
         [](auto& link, Arguments& a) { EXPECT_CALL(link, RequestStatus(27, Ref(a.answer))); }},
        {"OnCheckSoundEnable",
         [](Monitors& m, Arguments& a) { m.view.OnCheckSoundEnable(a.answer); },
         [](auto& link, Arguments& a) { EXPECT_CALL(link, RequestStatus(28, Ref(a.answer))); }},
        {"OnSelectWirelessAdapter",
         [](Monitors& m, Arguments& a) { m.view.OnSelectWirelessAdapter(a.answer); },
         [](auto& link, Arguments& a) { EXPECT_CALL(link, RequestStatus(29, Ref(a.answer))); }},
        // Model monitor, slots 1-10.
        {"OnUpdatedInfraProjectorList",
         [](Monitors& m, Arguments& a) { m.model.OnUpdatedInfraProjectorList(a.list.get()); },
         [](auto& link, Arguments& a) { EXPECT_CALL(link, PostListEvent(0, Ref(a.list.get()))); }},
        {"OnUpdatedAdHocProjectorList",
         [](Monitors& m, Arguments& a) { m.model.OnUpdatedAdHocProjectorList(a.list.get()); },
         [](auto& link, Arguments& a) { EXPECT_CALL(link, PostListEvent(1, Ref(a.list.get()))); }},
        {"OnUpdatedDiscoveryStatus",
         [](Monitors& m, Arguments&) { m.model.OnUpdatedDiscoveryStatus(41); },
         [](auto& link, Arguments&) { EXPECT_CALL(link, NotifyDiscoveryStatus(2, 41)); }},
        {"OnUpdatedConnectionStatus",
         [](Monitors& m, Arguments&) { m.model.OnUpdatedConnectionStatus(42); },
         [](auto& link, Arguments&) { EXPECT_CALL(link, NotifyStatus(3, 42)); }},
        {"OnUpdatedDisconnectionStatus",
         [](Monitors& m, Arguments&) { m.model.OnUpdatedDisconnectionStatus(43); },
         [](auto& link, Arguments&) { EXPECT_CALL(link, NotifyStatus(4, 43)); }},
        {"OnUpdatedResetConnectionStatus",
         [](Monitors& m, Arguments&) { m.model.OnUpdatedResetConnectionStatus(44); },
         [](auto& link, Arguments&) { EXPECT_CALL(link, NotifyStatus(5, 44)); }},
        {"OnUpdatedPauseResumeStatus",
         [](Monitors& m, Arguments&) { m.model.OnUpdatedPauseResumeStatus(45); },
         [](auto& link, Arguments&) { EXPECT_CALL(link, NotifyStatus(6, 45)); }},
        {"OnNotifiedProjectorList",
         [](Monitors& m, Arguments& a) { m.model.OnNotifiedProjectorList(a.list.get()); },
         [](auto& link, Arguments& a) {
             // Notices 7 and 8 only need equal content, so a copy of the list also passes.
             EXPECT_CALL(link, NotifyProjectorList(7, Eq(a.list.get())));
         }},
        {"OnNotifiedProjectorListAux",
         [](Monitors& m, Arguments& a) { m.model.OnNotifiedProjectorListAux(a.list.get()); },
         [](auto& link, Arguments& a) {
             EXPECT_CALL(link, NotifyProjectorList(8, Eq(a.list.get())));
         }},
        {"OnResult", [](Monitors& m, Arguments& a) { m.model.OnResult(9, a.result); },
         [](auto& link, Arguments& a) { EXPECT_CALL(link, ReportResult(9, Ref(a.result))); }},
    };
    for (const RoutingCase& c : cases) {
        SCOPED_TRACE(c.slot);
        // A fresh strict link and fresh monitors per row, so one row's calls cannot satisfy
        // another's expectations.
        StrictMock<MockMonitorLink> link;
        CViewMonitor viewMonitor(&link);
        CModelMonitor modelMonitor(&link);
        Monitors monitors{viewMonitor, modelMonitor};
        Arguments arguments;
        // Names taken before the call, to show afterwards that the monitor neither changed the
        // list nor moved out of it.
        const std::vector<std::wstring> before = Names(arguments.list.get());
        c.expect(link, arguments);
        c.call(monitors, arguments);
        ::testing::Mock::VerifyAndClearExpectations(&link);
        // The view's (or model's) list is still whole and still its own.
        EXPECT_EQ(Names(arguments.list.get()), before);
    }
}

// The first slot of the view's interface is OnRequestUserSettings: there is no destructor
// before it, so a call through the interface must land there.
TEST(MonitorRouting, ViewInterfaceSlotZeroIsTheUserSettingsRequest) {
    StrictMock<MockMonitorLink> link;
    CViewMonitor monitor(&link);
    // Calls through the base pointer, so dispatch goes by the interface's slot order, not by the
    // monitor's own declaration.
    view::IViewEventListener* listener = &monitor;
    ProjectorList userSettings;
    ProjectorList adapters;
    EXPECT_CALL(link, RequestUserSettings(10, _, _, _));
    listener->OnRequestUserSettings(userSettings, adapters, ProjectorList());
}

// List notices pass one at a time; status notices and results pass beside a list notice that
// is still inside the controller.
TEST(ModelMonitor, ListNoticesPassOneAtATimeAndStatusPassesBeside) {
    StrictMock<MockMonitorLink> link;
    CModelMonitor monitor(&link);
    Signal firstInside;
    Signal releaseFirst;
    Signal statusArrived;
    Signal resultArrived;
    // The first list notice blocks inside the link until released, holding the monitor for that
    // whole time.
    EXPECT_CALL(link, PostListEvent(0, _)).WillOnce([&](int, ProjectorList&) {
        firstInside.Set();
        EXPECT_TRUE(releaseFirst.WaitFor());
    });
    // Runs only once the first notice has left; if the release was not set yet, the two notices
    // overlapped.
    EXPECT_CALL(link, PostListEvent(1, _)).WillOnce([&](int, ProjectorList&) {
        // Must not get in while the first list notice holds the monitor.
        EXPECT_TRUE(releaseFirst.IsSet());
    });
    EXPECT_CALL(link, NotifyStatus(3, 7)).WillOnce([&](int, int) { statusArrived.Set(); });
    EXPECT_CALL(link, ReportResult(9, _)).WillOnce([&](int, const CResult&) {
        resultArrived.Set();
    });

    auto first = std::async(std::launch::async, [&] {
        ProjectorList found;
        monitor.OnUpdatedInfraProjectorList(found);
    });
    // The second notice starts only once the first is known to be inside the link.
    ASSERT_TRUE(firstInside.WaitFor());
    auto second = std::async(std::launch::async, [&] {
        ProjectorList found;
        monitor.OnUpdatedAdHocProjectorList(found);
    });
    // Called on the test thread while the first notice still blocks; if status shared the list
    // notices' lock this call would never return.
    monitor.OnUpdatedConnectionStatus(7);
    CResult result;
    monitor.OnResult(9, result);
    // Checked at once, since both link calls run on this thread before the monitor calls return.
    EXPECT_TRUE(statusArrived.IsSet());
    EXPECT_TRUE(resultArrived.IsSet());
    // Give the second list notice time to (wrongly) get past the lock.
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
    // Releasing the first notice lets the second in; get() then rethrows any failure from either
    // thread.
    releaseFirst.Set();
    first.get();
    second.get();
}

}  // namespace
}  // namespace tavex::pathwick::controller::testing
