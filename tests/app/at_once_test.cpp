/*
 * Tests the view requests that the master answers on the caller's thread instead of queuing them:
 * reading and storing the user settings and the history, and the ad hoc and adapter checks. Each
 * case builds a fresh harness, sets the expectations of the strict settings mock, starts the
 * master and sends one request through the view monitor. It then checks the lists that were filled
 * in and what the main view was shown. Failures must reach ShowResult on the calling thread, and
 * the two status checks must show them without holding the master lock.
 */
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/ControllerHarness.h"

namespace tavex::pathwick::controller::testing {
namespace {

using model::CProjectionHistorySettings;
using ::testing::Invoke;

// The stored user settings are merged into a deep copy of the view's current list, with the
// port numbers applied; the view's own projectors are left as they were.
TEST(ControlMasterUserSettings, StoredSettingsAreMergedIntoACopyOfTheCurrentList) {
    // Finish is not called here, so the harness destructor stops and joins the controller thread.
    ControllerHarness h;
    // Gives every projector in the list it is handed port 8080. The copies must show that port
    // afterwards, while the originals keep an empty port.
    EXPECT_CALL(h.settings, ApplyPortNumbers(_)).WillOnce([](ProjectorList& list) {
        for (IProjector* projector : list)
            projector->SetPort(L"8080");
    });
    // One stored entry with sound on and adapter wlan0. Every copy in the result must carry both
    // fields afterwards.
    EXPECT_CALL(h.settings, LoadUserSettings(_, _)).WillOnce([](ProjectorList& loaded, CResult&) {
        IProjector* stored = CProjector::CreateProjector();
        stored->SetSound(true);
        stored->SetWlanAdapterName(L"wlan0");
        loaded.push_back(stored);
        return true;
    });
    // With ad hoc available, the master goes on to load the wireless adapter list into the
    // caller's adapter list.
    EXPECT_CALL(h.settings, IsAdHocAvailable()).WillOnce(Return(true));
    EXPECT_CALL(h.settings, LoadWirelessAdapterList(_, _))
        .WillOnce([](ProjectorList& adapters, CResult&) {
            adapters.push_back(MakeProjector(L"wlan0", L""));
            return true;
        });
    h.Start();

    // current plays the view's own list. userSettings and adapters start empty and are filled by
    // the request.
    common::CScopedProjectorList current, userSettings, adapters;
    current.get().push_back(MakeProjector(L"alpha", L"10.0.0.1"));
    current.get().push_back(MakeProjector(L"beta", L"10.0.0.2"));
    // Sound is off on the originals, so sound on in the result can only come from the stored
    // entry.
    for (IProjector* projector : current.get())
        projector->SetSound(false);
    // Answered at once: the outputs are checked right after the call returns, with no wait for the
    // controller thread.
    h.ViewMonitor().OnRequestUserSettings(userSettings.get(), adapters.get(), current.get());

    ASSERT_EQ(Names(userSettings.get()), (std::vector<std::wstring>{L"alpha", L"beta"}));
    for (const IProjector* projector : userSettings.get()) {
        EXPECT_EQ(projector->GetPort(), L"8080");
        EXPECT_TRUE(projector->GetSound());
        EXPECT_EQ(projector->GetWlanAdapterName(), L"wlan0");
    }
    // Different pointers show the copy is deep. The unchanged port and sound of the original show
    // that the merge left it alone.
    EXPECT_NE(userSettings.get().front(), current.get().front());
    EXPECT_TRUE(current.get().front()->IsPortEmpty());
    EXPECT_FALSE(current.get().front()->GetSound());
    EXPECT_EQ(Names(adapters.get()), (std::vector<std::wstring>{L"wlan0"}));
}

TEST(ControlMasterUserSettings, EmptyCurrentListTakesTheStoredSettings) {
    ControllerHarness h;
    // Still called, here with an empty list.
    EXPECT_CALL(h.settings, ApplyPortNumbers(_));
    EXPECT_CALL(h.settings, LoadUserSettings(_, _)).WillOnce([](ProjectorList& loaded, CResult&) {
        loaded.push_back(MakeProjector(L"stored", L""));
        return true;
    });
    // Ad hoc is unavailable, so LoadWirelessAdapterList is not expected. The strict mock fails if
    // it is called, and adapters stays empty.
    EXPECT_CALL(h.settings, IsAdHocAvailable()).WillOnce(Return(false));
    h.Start();
    common::CScopedProjectorList userSettings, adapters;
    h.ViewMonitor().OnRequestUserSettings(userSettings.get(), adapters.get(), ProjectorList());
    EXPECT_EQ(Names(userSettings.get()), (std::vector<std::wstring>{L"stored"}));
    EXPECT_TRUE(adapters.get().empty());
}

// One table row: the codes the adapter load adds to its result, and whether the main view must
// show them.
struct AdapterFailure {
    const char* name;
    std::vector<std::int32_t> codes;
    bool shown;
};

// A wireless adapter list that cannot be loaded is shown, unless the only reason is that
// there is no wireless adapter (code 75 alone).
TEST(ControlMasterUserSettings, AdapterListFailureIsShownUnlessOnlyNoAdapter) {
    // Code 75 alone stays silent. Adding any other code, or having another code alone, shows the
    // whole result.
    const AdapterFailure cases[] = {
        {"no adapter alone", {75}, false},
        {"no adapter and another code", {75, 10}, true},
        {"another code alone", {10}, true},
    };
    for (const AdapterFailure& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness per case, so the strict expectations of each case are checked on their
        // own.
        ControllerHarness h;
        EXPECT_CALL(h.settings, ApplyPortNumbers(_));
        EXPECT_CALL(h.settings, LoadUserSettings(_, _))
            .WillOnce([](ProjectorList& loaded, CResult&) {
                loaded.push_back(CProjector::CreateProjector());
                return true;
            });
        EXPECT_CALL(h.settings, IsAdHocAvailable()).WillOnce(Return(true));
        EXPECT_CALL(h.settings, LoadWirelessAdapterList(_, _))
            .WillOnce([&](ProjectorList&, CResult& r) {
                for (std::int32_t code : c.codes)
                    r.AddWithText(code, L"", nullptr);
                return false;
            });
        // Times(0) in the silent case makes any ShowResult call fail. HasCodes compares the full
        // code list in order.
        EXPECT_CALL(h.mainView, ShowResult(HasCodes(c.codes))).Times(c.shown ? 1 : 0);
        h.Start();
        common::CScopedProjectorList userSettings, adapters;
        h.ViewMonitor().OnRequestUserSettings(userSettings.get(), adapters.get(), ProjectorList());
        // The loaded user settings are still returned after the adapter list fails.
        EXPECT_EQ(userSettings.get().size(), 1u);
        // Stops, joins and deletes the master inside the loop, so each case's expectations are
        // settled before the next case.
        h.Finish();
    }
}

// A named failure: arrange makes one settings call fail, and send makes the matching request
// through the view monitor.
struct AtOnceFailure {
    const char* name;
    std::function<void(ControllerHarness&)> arrange;
    std::function<void(view::IViewEventListener&)> send;
};

// Failures of the requests answered at once reach the main view on the caller's thread.
TEST(ControlMasterAtOnce, FailuresAreShownToTheView) {
    // Every arrange makes its call add code 10 and return false. The shared expectation below
    // wants ShowResult with exactly that code.
    const AtOnceFailure cases[] = {
        {"user settings cannot be read",
         [](ControllerHarness& h) {
             EXPECT_CALL(h.settings, ApplyPortNumbers(_));
             EXPECT_CALL(h.settings, LoadUserSettings(_, _))
                 .WillOnce([](ProjectorList&, CResult& r) {
                     r.AddWithText(10, L"", nullptr);
                     return false;
                 });
             // Nothing more: the adapter list is not asked for.
         },
         [](view::IViewEventListener& v) {
             common::CScopedProjectorList userSettings, adapters;
             v.OnRequestUserSettings(userSettings.get(), adapters.get(), ProjectorList());
         }},
        {"user settings cannot be stored",
         [](ControllerHarness& h) {
             EXPECT_CALL(h.settings, StoreUserSettings(_, _))
                 .WillOnce([](ProjectorList, CResult& r) {
                     r.AddWithText(10, L"", nullptr);
                     return false;
                 });
             // The port numbers are not stored after a failure.
         },
         [](view::IViewEventListener& v) { v.OnStoreUserSettings(ProjectorList()); }},
        {"history cannot be loaded",
         [](ControllerHarness& h) {
             EXPECT_CALL(h.settings, LoadProjectionHistorySettings(_, _))
                 .WillOnce([](CProjectionHistorySettings&, CResult& r) {
                     r.AddWithText(10, L"", nullptr);
                     return false;
                 });
         },
         [](view::IViewEventListener& v) {
             CProjectionHistorySettings history;
             v.OnLoadProjectionHistory(history);
         }},
        {"history cannot be stored",
         [](ControllerHarness& h) {
             EXPECT_CALL(h.settings, StoreProjectionHistorySettings(_, _))
                 .WillOnce([](CProjectionHistorySettings&, CResult& r) {
                     r.AddWithText(10, L"", nullptr);
                     return false;
                 });
         },
         [](view::IViewEventListener& v) {
             CProjectionHistorySettings history;
             v.OnStoreProjectionHistory(history);
         }},
        {"ad hoc not available",
         [](ControllerHarness& h) {
             EXPECT_CALL(h.settings, CheckAdHocAvailable(_)).WillOnce([](CResult& r) {
                 r.AddWithText(10, L"", nullptr);
                 return false;
             });
         },
         [](view::IViewEventListener& v) {
             // answer starts true, so ending false shows the failure was reported back to the
             // caller.
             bool answer = true;
             v.OnCheckAdHocAvailable(answer);
             EXPECT_FALSE(answer);
         }},
        {"no wireless adapter to select",
         [](ControllerHarness& h) {
             EXPECT_CALL(h.settings, SelectWirelessAdapter(_, _))
                 .WillOnce([](ProjectorList&, CResult& r) {
                     r.AddWithText(10, L"", nullptr);
                     return false;
                 });
         },
         [](view::IViewEventListener& v) {
             bool answer = true;
             v.OnSelectWirelessAdapter(answer);
             EXPECT_FALSE(answer);
         }},
    };
    for (const AtOnceFailure& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness h;
        // Taken before the request, to compare with the thread that ShowResult runs on.
        const std::thread::id caller = std::this_thread::get_id();
        c.arrange(h);
        EXPECT_CALL(h.mainView, ShowResult(HasCodes(std::vector<std::int32_t>{10})))
            .WillOnce([caller](CResult) { EXPECT_EQ(std::this_thread::get_id(), caller); });
        h.Start();
        c.send(h.ViewMonitor());
        h.Finish();
    }
}

// The ad hoc check and the adapter choice show their failure with the master lock released:
// a view that answers the result by asking the controller again does not block, and neither
// does an end of the session that stops the controller while the message is up.
TEST(ControlMasterAtOnce, StatusFailuresAreShownWithoutTheMasterLock) {
    struct Case {
        const char* name;
        std::function<void(ControllerHarness&)> arrange;
        std::function<void(view::IViewEventListener&, bool&)> send;
    };
    const std::vector<Case> cases = {
        {"ad hoc not available",
         [](ControllerHarness& h) {
             EXPECT_CALL(h.settings, CheckAdHocAvailable(_)).WillOnce([](CResult& r) {
                 r.AddWithText(10, L"", nullptr);
                 return false;
             });
         },
         [](view::IViewEventListener& v, bool& answer) { v.OnCheckAdHocAvailable(answer); }},
        {"no wireless adapter to select",
         [](ControllerHarness& h) {
             EXPECT_CALL(h.settings, SelectWirelessAdapter(_, _))
                 .WillOnce([](ProjectorList&, CResult& r) {
                     // Code 75 here: unlike the adapter list load, the adapter choice shows its
                     // failure even for this code.
                     r.AddWithText(75, L"", nullptr);
                     return false;
                 });
         },
         [](view::IViewEventListener& v, bool& answer) { v.OnSelectWirelessAdapter(answer); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness h;
        c.arrange(h);
        Signal paused;
        // The event posted from the other thread must end in exactly one Pause call on the
        // controller thread.
        EXPECT_CALL(h.connect, Pause(_)).WillOnce([&](CResult&) {
            paused.Set();
            return true;
        });
        Signal posted;
        std::thread other;
        // While the message is up, another thread posts an event to the master. If ShowResult ran
        // under the master lock, the post would block and the wait below would run out after its
        // default ten seconds.
        EXPECT_CALL(h.mainView, ShowResult(_)).WillOnce([&](CResult) {
            other = std::thread([&] {
                h.master->PostProjectionEvent(30);
                posted.Set();
            });
            EXPECT_TRUE(posted.WaitFor()) << "the master lock is held while the message is up";
        });
        h.Start();
        bool answer = true;
        // Returns only after ShowResult has returned, so other has been started and can be joined.
        c.send(h.ViewMonitor(), answer);
        // other refers to h and posted on this frame, so it is joined before the checks.
        other.join();
        EXPECT_FALSE(answer);
        EXPECT_TRUE(paused.WaitFor());
        h.Finish();
    }
}

}  // namespace
}  // namespace tavex::pathwick::controller::testing
