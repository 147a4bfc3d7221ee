// The main view's flows offscreen, against a recording controller and recording dialogs:
// start-up, searches, slots, projection, disconnection, results and closing.
#include <stdlib.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include "common/log/AppLog.h"
#include "platform/ui/ModalRuns.h"
#include "platform/ui/TerminationSignals.h"
#include "tests/view/MainViewFakes.h"
#include "tests/view/QtTestEnvironment.h"
#include "view/controls/ClickableLabel.h"
#include "view/controls/GdipPicture.h"
#include "view/main/MainView.h"

namespace tavex::pathwick::view {
namespace {

using skvtest::FakeDialogs;
using skvtest::FakeListener;
using skvtest::MakeProjector;
using skvtest::ProcessEventsFor;
using skvtest::ProcessEventsUntil;

// Every test builds its own CMainView against a FakeDialogs that writes into log and a
// FakeListener that records the calls the view makes. The view reaches the controller only through
// listener and shows dialogs only through the fakes, so each check reads one of those two records
// or the view's own accessors.
class MainViewTest : public ::testing::Test {
protected:
    // One PrivateSettingsFolder is made before the suite's first test and released after its last,
    // so every test in the suite shares that one folder object.
    static void SetUpTestSuite() {
        s_settings = std::make_unique<skvtest::PrivateSettingsFolder>();
    }
    static void TearDownTestSuite() { s_settings.reset(); }
    static inline std::unique_ptr<skvtest::PrivateSettingsFolder> s_settings;

    // The listener is attached before InitializeDialog so the start-up calls reach the fake.
    // Events are then pumped until ExtractHelpFiles has been recorded once, which the fixture
    // treats as the end of start-up. A fatal failure here leaves only this helper, and the calling
    // test runs on.
    void Start() {
        view = std::make_unique<CMainView>(nullptr, std::make_unique<FakeDialogs>(log), 1033);
        view->SetViewEventListener(&listener);
        view->InitializeDialog();
        view->show();
        // ExtractHelpFiles must be seen exactly once; a second start-up pass in the same view
        // would also fail this wait.
        ASSERT_TRUE(ProcessEventsUntil([&] { return listener.Count("ExtractHelpFiles") == 1; }));
    }
    // The raw projectors are gathered into a local CScopedProjectorList and handed to the view as
    // an infrastructure search result. The list object ends when this call returns.
    void DeliverInfra(std::initializer_list<IProjector*> projectors) {
        common::CScopedProjectorList list;
        for (IProjector* p : projectors) {
            list.get().push_back(p);
        }
        view->OnUpdatedInfraProjectorList(list.get());
    }
    // This is the ad hoc counterpart of DeliverInfra, also with a list that lives only for the
    // call. An empty initializer list reports a search that found nothing.
    void DeliverAdHoc(std::initializer_list<IProjector*> projectors) {
        common::CScopedProjectorList list;
        for (IProjector* p : projectors) {
            list.get().push_back(p);
        }
        view->OnUpdatedAdHocProjectorList(list.get());
    }
    // Two projectors ticked in the advanced layout, connected and projecting.
    void StartProjectingToTwo() {
        // The history is first reset to its defaults so nothing from an earlier setup leaks in. It
        // is then marked as loaded in mode 1, the advanced layout, so the list and its check boxes
        // exist.
        listener.history = {};
        listener.history.notLoaded = false;
        listener.history.mainViewMode = 1;
        Start();
        // Both searches are answered, the ad hoc one with an empty list, so that the two
        // infrastructure projectors appear as list rows.
        DeliverInfra(
            {MakeProjector(L"1111", L"a", L"10.0.0.1"), MakeProjector(L"2222", L"b", L"10.0.0.2")});
        DeliverAdHoc({});
        ASSERT_EQ(view->List()->RowCount(), 2);
        view->List()->SetChecked(0, true);
        view->List()->SetChecked(1, true);
        ASSERT_EQ(view->Entries().size(), 2u);
        // Projection must issue exactly one Connect for the two ticked entries before the model
        // side is simulated.
        view->OnBnClickedProjection();
        ASSERT_EQ(listener.Count("Connect"), 1);
        // The fake's modelList is filled before the statuses are reported, so it already holds
        // both projectors when the view reacts to them.
        listener.modelList.push_back(MakeProjector(L"1111", L"a", L"10.0.0.1"));
        listener.modelList.push_back(MakeProjector(L"2222", L"b", L"10.0.0.2"));
        // Statuses 1 and then 9 arrive from a separate thread, as the model would send them. After
        // the join, only event processing on the GUI thread can turn them into the projecting
        // state, which is why the helper waits on IsProjecting.
        std::thread model([&] {
            view->OnUpdatedConnectionStatus(1);
            view->OnUpdatedConnectionStatus(9);
        });
        model.join();
        ASSERT_TRUE(ProcessEventsUntil([&] { return view->IsProjecting(); }));
    }

    FakeListener listener;
    FakeDialogs::Log log;
    // Members are destroyed in reverse order, so view goes before log and listener. The view holds
    // the listener's address and its FakeDialogs writes into log, and this order keeps both valid
    // while the view is destroyed.
    std::unique_ptr<CMainView> view;
};

// Each row gives the history's mode and discovery mode and whether ad hoc is available, then the
// expected layout, mode and number of error dialogs. For example, the last row asks for the
// advanced layout in discovery mode 1 without ad hoc. The view is expected to open in the simple,
// infrastructure layout at 400 by 248 and to show one error dialog.
TEST_F(MainViewTest, FirstLayoutAndWindowSizes) {
    struct Case {
        int mode;
        int discovery;
        bool adHoc;
        bool advanced;
        bool infrastructure;
        int warnings;
    } cases[] = {
        {0, 0, true, false, true, 0},
        {1, 0, true, true, true, 0},
        {1, 1, true, true, false, 0},
        {1, 1, false, false, true, 1},  // code 81
    };
    for (const Case& c : cases) {
        // listener and log are reassigned in place, not replaced, because the next view takes
        // their addresses. The previous view is already gone by then, since it is reset at the end
        // of each iteration.
        listener = FakeListener();
        log = FakeDialogs::Log();
        listener.history.notLoaded = false;
        listener.history.mainViewMode = c.mode;
        listener.history.discoveryMode = c.discovery;
        listener.adHocAvailable = c.adHoc;
        Start();
        // A short pump lets queued layout and dialog work finish before the size and mode are
        // read.
        ProcessEventsFor(50);
        EXPECT_EQ(view->IsAdvancedLayout(), c.advanced);
        EXPECT_EQ(view->IsInfrastructureMode(), c.infrastructure);
        EXPECT_EQ(static_cast<int>(log.errorDialogs.size()), c.warnings);
        // The size depends only on the layout: 720 by 392 for the advanced layout and 400 by 248
        // for the simple one.
        const QSize expected = c.advanced ? QSize(720, 392) : QSize(400, 248);
        EXPECT_EQ(view->size(), expected);
        view.reset();
    }
}

TEST_F(MainViewTest, StartupResetWaitEndsOnStatusFromAnotherThread) {
    listener.adHocSettingsExist = true;
    std::thread reporter;
    // With adHocSettingsExist set, start-up calls the reset hook. The hook answers 150 ms later
    // with reset status 8 from another thread, so the view's wait must end on a status posted
    // across threads.
    listener.onReset = [&] {
        reporter = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            view->OnUpdatedResetConnectionStatus(8);
        });
    };
    Start();
    // The reporter is joined before any check so no thread still touches the view. This relies on
    // onReset having run during Start, since only then is reporter joinable.
    reporter.join();
    EXPECT_EQ(view->StatusWord(), 0);
    EXPECT_EQ(log.Count("CreateReset"), 1);
    EXPECT_EQ(log.Count("HideReset"), 1);
    EXPECT_EQ(listener.Count("FindInfraDevice"), 1);
    EXPECT_EQ(listener.Count("FindAdHocDevice"), 1);
    EXPECT_TRUE(view->isEnabled());  // no history: no discovery dialog
    EXPECT_EQ(log.Count("CreateDiscovery"), 0);
}

// Each row sets the history's loaded flag, mode, range flag and range text. It names the single
// search call start-up must make and the text the two range fields show afterwards.
TEST_F(MainViewTest, HistoryPicksBroadcastListOrRange) {
    struct Case {
        bool loaded;
        int mode;
        bool range;
        std::wstring start, end;
        std::string call;
        std::wstring startField, endField;  // the range fields afterwards
    } cases[] = {
        {false, 0, false, L"", L"", "FindInfraDevice", L"", L""},
        {true, 0, false, L"", L"", "FindInfraDeviceByList", L"", L""},
        {true, 1, true, L"", L"", "FindInfraDevice", L"", L""},
        {true, 1, true, L"10.0.0.50", L"172.16.0.20", "FindInfraDeviceInRange", L"10.0.0.50",
         L"10.0.0.20"},
        // A range that was not in use comes back as it was left.
        {true, 1, false, L"10.0.0.50", L"10.0.0.60", "FindInfraDevice", L"10.0.0.50", L"10.0.0.60"},
    };
    for (const Case& c : cases) {
        // Only the listener is renewed per case. log keeps accumulating, which is harmless because
        // no case reads it.
        listener = FakeListener();
        listener.history.notLoaded = !c.loaded;
        listener.history.mainViewMode = c.mode;
        listener.history.useIPRange = c.range;
        listener.history.ipRangeStart = c.start;
        listener.history.ipRangeEnd = c.end;
        Start();
        EXPECT_EQ(listener.Count(c.call), 1) << c.call;
        if (!listener.ranges.empty()) {
            // the end takes the start's first two octets: 10.0.0.20, lower address first
            EXPECT_EQ(listener.ranges[0].first, L"10.0.0.20");
            EXPECT_EQ(listener.ranges[0].second, L"10.0.0.50");
        }
        EXPECT_EQ(view->RangeField(0)->Text(), c.startField) << c.call;
        EXPECT_EQ(view->RangeField(1)->Text(), c.endField) << c.call;
        // Using the range needs both the stored flag and the advanced mode. Among these rows that
        // holds only for the third and fourth.
        EXPECT_EQ(view->IsUseIPRange(), c.range && c.mode == 1) << c.call;
        view.reset();
    }
}

TEST_F(MainViewTest, ResultsFromTwoThreadsShownOneAfterTheOther) {
    Start();
    // While an error dialog is open, the fake pumps events for 300 ms. That gives the second
    // thread's result time to arrive while the first dialog is still showing.
    log.insideErrorDialog = [&] { ProcessEventsFor(300); };
    std::thread a([&] {
        CResult r;
        r.AddWithText(8, L"", nullptr);
        view->ShowResult(r);
    });
    std::thread b([&] {
        CResult r;
        r.AddWithText(80, L"", nullptr);
        view->ShowResult(r);
    });
    a.join();
    b.join();
    // ShowResult is called from worker threads, so the dialogs appear only as the GUI thread
    // processes events. The wait ends once both have been recorded.
    ASSERT_TRUE(ProcessEventsUntil([&] { return log.errorDialogs.size() == 2; }));
    EXPECT_EQ(log.maxErrorDepth, 1);  // the second waited for the first
}

TEST_F(MainViewTest, ProjectingHidesMainAndShowsToolWindow) {
    StartProjectingToTwo();
    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(log.toolVisible);
    EXPECT_EQ(log.Count("TrayAnimation"), 1);
    EXPECT_EQ(view->Connected().size(), 2u);
    // The two status texts must be shown in this order, and no others.
    const std::vector<unsigned> texts = {33, 119};
    EXPECT_EQ(log.statusTexts, texts);
    // The history is stored exactly once when projection starts, and it keeps the advanced mode.
    ASSERT_EQ(listener.stored.size(), 1u);
    EXPECT_EQ(listener.stored[0].mainViewMode, 1);
}

TEST_F(MainViewTest, FailureOfOneOfTwoProjectorsClearsOnlyItsSlot) {
    StartProjectingToTwo();
    // The failed projector is a new object made with the same arguments as the second connected
    // one. The view therefore has to match it by those values rather than by pointer.
    std::unique_ptr<IProjector> failed(MakeProjector(L"2222", L"b", L"10.0.0.2"));
    CResult r;
    r.Add(8, failed.get());
    std::thread controller([&] { view->ShowResult(r); });
    controller.join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return listener.Count("Disconnect") == 1; }));
    // After the first Disconnect, a further 100 ms gives any second Disconnect time to appear
    // before the count is checked again.
    ProcessEventsFor(100);
    EXPECT_EQ(listener.Count("Disconnect"), 1);
    // One Disconnect call carrying a single projector means only the failed slot is released, and
    // the other stays connected.
    EXPECT_EQ(listener.disconnectSizes, std::vector<std::size_t>{1});
    EXPECT_EQ(view->Connected().size(), 1u);
}

TEST_F(MainViewTest, OneDisconnectionDialogForTwoRequests) {
    StartProjectingToTwo();
    // Both removals happen before any status arrives, so they share the one disconnection dialog
    // and leave two requests pending.
    view->OnBnClickedRemoveProjector(0);
    view->OnBnClickedRemoveProjector(1);
    EXPECT_EQ(log.Count("CreateDisconnection"), 1);
    EXPECT_EQ(view->PendingDisconnections(), 2);
    // The first status 8 settles one of the two requests. The dialog stays visible and projection
    // continues for the remaining projector.
    view->OnUpdatedDisconnectionStatus(8);
    EXPECT_TRUE(log.disconnectionVisible);
    EXPECT_TRUE(view->IsProjecting());
    // The second status 8 settles the last pending request, which hides the dialog and ends
    // projection.
    view->OnUpdatedDisconnectionStatus(8);
    EXPECT_FALSE(log.disconnectionVisible);
    EXPECT_FALSE(view->IsProjecting());
}

TEST_F(MainViewTest, ExitOnlyAfterTheLastDisconnectionEnds) {
    StartProjectingToTwo();
    // Closing while projecting first asks for confirmation. The fake answers yes by default.
    view->OnBnClickedClose();
    EXPECT_EQ(log.Count("ExitConfirmation"), 1);
    EXPECT_TRUE(view->IsClosingRequested());
    // Pumping 100 ms with the disconnection still running shows the view does not close early.
    // IsClosingRequested is set at once, but IsCloseRequested only after status 8 arrives from the
    // model thread.
    ProcessEventsFor(100);
    EXPECT_FALSE(view->IsCloseRequested());
    std::thread model([&] { view->OnUpdatedDisconnectionStatus(8); });
    model.join();
    EXPECT_TRUE(ProcessEventsUntil([&] { return view->IsCloseRequested(); }));
}

TEST_F(MainViewTest, CancelledExitKeepsProjecting) {
    StartProjectingToTwo();
    // A declined confirmation must leave the closing flag clear and issue no Disconnect at all.
    log.exitAnswer = false;
    view->OnBnClickedClose();
    EXPECT_FALSE(view->IsClosingRequested());
    EXPECT_EQ(listener.Count("Disconnect"), 0);
}

TEST_F(MainViewTest, Code75EmptiesTheAdHocListAndItsRows) {
    listener.history.notLoaded = false;
    listener.history.mainViewMode = 1;
    listener.history.discoveryMode = 1;
    Start();
    DeliverInfra({});
    DeliverAdHoc({MakeProjector(L"", L"", L"169.254.0.2", L"PJ-1"),
                  MakeProjector(L"", L"", L"169.254.0.3", L"PJ-2")});
    ASSERT_EQ(view->List()->RowCount(), 2);
    view->OnBnClickedSearch();  // an ad hoc search is pending again
    ASSERT_TRUE(view->IsAdHocSearchPending());
    CResult r;
    r.AddWithText(75, L"", nullptr);
    // ShowResult is called on the GUI thread here, yet its effect is still awaited through event
    // processing before the lists are checked.
    view->ShowResult(r);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !view->IsAdHocSearchPending(); }));
    EXPECT_TRUE(view->AdHocFound().empty());
    EXPECT_EQ(view->List()->RowCount(), 0);
    // Ticking what the user still sees: nothing points at the freed projectors.
    for (int row = 0; row < 2; ++row) {
        // Rows 0 and 1 no longer exist once the row count is 0. Ticking them must neither fail nor
        // create entries.
        view->List()->SetChecked(row, true);
    }
    EXPECT_TRUE(view->Entries().empty());
    EXPECT_TRUE(view->isEnabled());
}

// Code 75 that ends a start-up search still reports the projectors it could not restore.
TEST_F(MainViewTest, Code75EndingTheStartupSearchKeepsWarning80) {
    listener.history.notLoaded = false;
    listener.history.mainViewMode = 0;
    listener.history.directInput = L"1234";
    listener.history.projectors.push_back(MakeProjector(L"1234", L"room", L"10.0.0.5"));
    Start();
    ASSERT_EQ(log.Count("CreateDiscovery"), 1);
    DeliverInfra({});  // the stored projector is gone; the ad hoc search still runs
    EXPECT_FALSE(view->isEnabled());
    CResult adHocFailed;
    adHocFailed.AddWithText(75, L"", nullptr);
    std::thread controller([&] { view->ShowResult(adHocFailed); });
    controller.join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !log.errorDialogs.empty(); }));
    // The expected message is built from a result with code 80, the same way the view would build
    // it, so the comparison does not hard-code the text.
    CResult expected;
    expected.AddWithText(80, L"", nullptr);
    ASSERT_EQ(log.errorDialogs.size(), 1u);
    // The recorded dialog must be of kind 2 with the code 80 message. Kind 1 is what the empty
    // Enter press produces elsewhere in this suite.
    EXPECT_EQ(log.errorDialogs[0], std::make_pair(2, expected.GetFirstMessage()));
    EXPECT_FALSE(log.discoveryVisible);
    EXPECT_TRUE(view->isEnabled());
}

// A simple-layout history whose projectors are all found again: slot 1 shows the stored text.
TEST_F(MainViewTest, StoredDirectInputComesBackInSlot1) {
    listener.history.notLoaded = false;
    listener.history.mainViewMode = 0;
    listener.history.directInput = L"hall-a";
    // The stored projector carries only the name hall-a. The infrastructure search returns a full
    // projector with that name, so no warning is expected.
    listener.history.projectors.push_back(MakeProjector(L"", L"hall-a", L""));
    Start();
    DeliverInfra({MakeProjector(L"1234", L"hall-a", L"10.0.0.5")});
    DeliverAdHoc({});
    ASSERT_TRUE(ProcessEventsUntil([&] { return view->isEnabled(); }));
    EXPECT_TRUE(log.errorDialogs.empty());
    EXPECT_EQ(view->SlotField(0)->Text(), L"hall-a");
    // Comparing against FontFor(FieldFont::eName) checks that the slot shows the name in the name
    // font, not as hint text.
    EXPECT_EQ(view->SlotField(0)->font(), view->SlotField(0)->FontFor(FieldFont::eName));
}

// In the advanced layout the rows after the input row are inactive, badge included.
TEST_F(MainViewTest, RowsAfterTheInputRowShowInactiveBadges) {
    listener.history.notLoaded = false;
    listener.history.mainViewMode = 1;
    Start();
    DeliverInfra({MakeProjector(L"1111", L"a", L"10.0.0.1")});
    DeliverAdHoc({});
    view->List()->SetChecked(0, true);
    ASSERT_EQ(view->Entries().size(), 1u);
    // One ticked entry fills row 0, so row 1 is the input row and rows 2 and 3 come after it. The
    // two arrays give the expected badge and row picture states for those four rows, in order.
    const int badges[] = {2, 1, 0, 0};
    const int rows[] = {1, 2, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(view->Badge(i)->State(), badges[i]) << "row " << i;
        EXPECT_EQ(view->RowPicture(i)->State(), rows[i]) << "row " << i;
    }
}

// The search button leaves a first octet such as "010" alone: only 0 becomes 1.
TEST_F(MainViewTest, SearchButtonMendsOnlyAFirstOctetOfZero) {
    struct Case {
        const char* start;
        const char* end;
        std::pair<std::wstring, std::wstring> searched;
    } cases[] = {
        {"010.1.2.3", "010.1.2.9", {L"10.1.2.3", L"10.1.2.9"}},
        {"0.1.2.3", "0.1.2.9", {L"1.1.2.3", L"1.1.2.9"}},
    };
    for (const Case& c : cases) {
        listener = FakeListener();
        log = FakeDialogs::Log();
        listener.history.notLoaded = false;
        listener.history.mainViewMode = 1;
        Start();
        DeliverInfra({});
        DeliverAdHoc({});
        ASSERT_TRUE(view->isEnabled());
        // Real mouse clicks and typed keys are used instead of calling handlers, so the range
        // check box, the fields and the search button act through their own widgets.
        QTest::mouseClick(view->Control(CMainView::kRangeCheck), Qt::LeftButton);
        ASSERT_TRUE(view->IsUseIPRange());
        for (int which = 0; which < 2; ++which) {
            // Each field is clicked before typing so that it holds the focus and receives the
            // keys.
            QTest::mouseClick(view->RangeField(which), Qt::LeftButton);
            QTest::keyClicks(view->RangeField(which), which == 0 ? c.start : c.end);
        }
        QTest::mouseClick(view->Control(CMainView::kSearch), Qt::LeftButton);
        ASSERT_EQ(listener.ranges.size(), 1u) << c.start;
        EXPECT_EQ(listener.ranges[0], c.searched) << c.start;
        view.reset();
    }
}

TEST_F(MainViewTest, EscapeDoesNothingEnterProjects) {
    Start();
    // The key events go straight to the view window. Escape must neither hide it nor show any
    // dialog.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &escape);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(log.errorDialogs.empty());
    // Return with nothing entered reaches projection, which reports an error of kind 1 instead of
    // opening the connection dialog.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    ASSERT_EQ(log.errorDialogs.size(), 1u);  // code 54, no connection dialog
    EXPECT_EQ(log.errorDialogs[0].first, 1);
    EXPECT_EQ(log.Count("CreateConnection"), 0);
}

// The id of the control that has the focus, among the window's Tab stops and slot fields;
// 0 for the window itself, -1 for anything else.
int FocusedControl(const CMainView& view) {
    // The focus widget is compared with the view itself and then with each id's control, and the
    // first match wins. A focus outside the listed controls yields -1, which then shows up in the
    // walked sequence.
    const QWidget* focus = QApplication::focusWidget();
    if (focus == &view) {
        return 0;
    }
    std::vector<int> ids = {CMainView::kProjectionSimple,
                            CMainView::kProjectionAdvanced,
                            CMainView::kInfrastructureButton,
                            CMainView::kAdHocButton,
                            CMainView::kSearch,
                            CMainView::kList,
                            CMainView::kRangeCheck,
                            CMainView::kRangeStart,
                            CMainView::kRangeEnd,
                            CMainView::kSettingsButton,
                            CMainView::kAdvancedButton,
                            CMainView::kMenu,
                            CMainView::kMinimize,
                            CMainView::kToolView,
                            CMainView::kClose};
    // The slot fields and clear buttons are appended so that focus on any slot row is recognised
    // by its own id.
    ids.insert(ids.end(), CMainView::kSlotFields.begin(), CMainView::kSlotFields.end());
    ids.insert(ids.end(), CMainView::kClearButtons.begin(), CMainView::kClearButtons.end());
    for (int id : ids) {
        if (view.Control(id) == focus) {
            return id;
        }
    }
    return -1;
}

// Tab walks the controls in the order of the layout and comes round again; Shift+Tab walks
// back. Hidden controls are passed over, and so are the slot rows of the advanced layout.
class MainViewTabTest : public MainViewTest, public ::testing::WithParamInterface<int> {};

TEST_P(MainViewTabTest, TabFollowsTheLayout) {
    using V = CMainView;
    const int mode = GetParam();  // history main view mode: 0 simple, 1 advanced
    // The last element of each order is the control reached after wrapping round. The simple
    // layout comes back to slot 1; the advanced one comes back to its projection button, skipping
    // the slot rows. In both orders the element before last is kClose, which Shift+Tab must return
    // to.
    const std::vector<int> order = mode == 0
                                       ? std::vector<int>{V::kSlotFields[0],  V::kProjectionSimple,
                                                          V::kSettingsButton, V::kAdvancedButton,
                                                          V::kMenu,           V::kMinimize,
                                                          V::kToolView,       V::kClose,
                                                          V::kSlotFields[0]}
                                       : std::vector<int>{V::kSlotFields[0],
                                                          V::kProjectionAdvanced,
                                                          V::kInfrastructureButton,
                                                          V::kAdHocButton,
                                                          V::kSearch,
                                                          V::kList,
                                                          V::kRangeCheck,
                                                          V::kRangeStart,
                                                          V::kRangeEnd,
                                                          V::kSettingsButton,
                                                          V::kAdvancedButton,
                                                          V::kMenu,
                                                          V::kMinimize,
                                                          V::kToolView,
                                                          V::kClose,
                                                          V::kProjectionAdvanced};
    listener.history = {};
    listener.history.notLoaded = false;
    listener.history.mainViewMode = mode;
    Start();
    DeliverInfra({MakeProjector(L"1111", L"a", L"10.0.0.1")});
    DeliverAdHoc({});
    ASSERT_TRUE(ProcessEventsUntil([&] { return view->isEnabled(); }));
    // QApplication::focusWidget reports focus only within the active window, so the view is made
    // active before any focus is read.
    view->activateWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return view->isActiveWindow(); }));
    // The walk starts on slot 1 so that its first reading matches the first element of order.
    view->SlotField(0)->setFocus();
    ASSERT_TRUE(ProcessEventsUntil([&] { return view->SlotField(0)->hasFocus(); }));
    std::vector<int> walked = {FocusedControl(*view)};
    for (std::size_t i = 1; i < order.size(); ++i) {
        // Each Tab is sent to whichever widget currently holds the focus, as real keyboard input
        // would be.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.push_back(FocusedControl(*view));
    }
    EXPECT_EQ(walked, order);
    // One Backtab from the wrapped-round control must land on the control just before it in the
    // walk.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(FocusedControl(*view), order[order.size() - 2]);
}

// The two instances run modes 0 and 1 and are named Simple and Advanced after the layout.
INSTANTIATE_TEST_SUITE_P(Layouts, MainViewTabTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "Simple" : "Advanced");
                         });

// Space or Enter on the button that Tab marked does what its click does; Enter in slot 1
// still projects.
TEST_F(MainViewTest, SpaceOrEnterOnTheMarkedButtonClicksIt) {
    Start();
    DeliverInfra({});
    DeliverAdHoc({});
    ASSERT_TRUE(ProcessEventsUntil([&] { return view->isEnabled(); }));
    view->activateWindow();
    ASSERT_TRUE(ProcessEventsUntil([&] { return view->isActiveWindow(); }));
    QWidget* advanced = view->Control(CMainView::kAdvancedButton);
    // tabTo presses Tab at most 20 times until the target holds the focus, then reports whether it
    // got there. The bound stops the loop if the target is never a Tab stop.
    const auto tabTo = [&](QWidget* target) {
        for (int i = 0; i < 20 && QApplication::focusWidget() != target; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return QApplication::focusWidget() == target;
    };
    view->SlotField(0)->setFocus();
    ASSERT_TRUE(tabTo(advanced));
    // Space on the marked Advanced button switches to the advanced layout. That layout moves the
    // focus into its input row, so the button has to be reached by Tab again.
    QTest::keyClick(advanced, Qt::Key_Space);
    EXPECT_TRUE(view->IsAdvancedLayout());
    ASSERT_TRUE(tabTo(advanced));  // the advanced layout puts the focus in its input row
    // Return on the marked button switches back to the simple layout. It must not fall through to
    // the window's Enter handling, which would project or report an empty slot.
    QTest::keyClick(advanced, Qt::Key_Return);
    EXPECT_FALSE(view->IsAdvancedLayout());
    EXPECT_EQ(log.Count("CreateConnection"), 0);
    EXPECT_TRUE(log.errorDialogs.empty());

    QWidget* settings = view->Control(CMainView::kSettingsButton);
    ASSERT_TRUE(tabTo(settings));
    // Key_Enter is sent here where Key_Return was used above, so both keys are checked to act as a
    // click.
    QTest::keyClick(settings, Qt::Key_Enter);
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), std::string("Settings")), 1);

    // Typed into slot 1, Enter there projects as before.
    QWidget* slot = view->Control(CMainView::kSlotFields[0]);
    ASSERT_TRUE(tabTo(slot));
    // The typed address followed by Return in slot 1 must lead to one Connect.
    QTest::keyClicks(slot, "10.0.0.5");
    QTest::keyClick(slot, Qt::Key_Return);
    EXPECT_EQ(listener.Count("Connect"), 1);
}

TEST_F(MainViewTest, TypedAddressIsNormalisedAndUsed) {
    listener.adHocAvailable = false;
    Start();
    DeliverInfra({});
    // Clearing the hint flag makes the set text count as user input rather than hint text.
    view->SlotField(0)->SetHintFlag(false);
    // Traced through the expectations below, each octet loses its leading zeros: 001 becomes 1 and
    // 010 becomes 10, giving 192.168.1.10. The result is used both for the connection and in the
    // field.
    view->SlotField(0)->SetText(L"192.168.001.010");
    view->OnBnClickedProjection();
    ASSERT_EQ(listener.connects.size(), 1u);
    EXPECT_EQ(listener.connects[0].front()->GetIPAddress(), L"192.168.1.10");
    EXPECT_EQ(view->SlotField(0)->Text(), L"192.168.1.10");
}

TEST_F(MainViewTest, UnknownIdCodeSearchesAgainOnceThenShows55) {
    listener.adHocAvailable = false;
    Start();
    DeliverInfra({});
    view->SlotField(0)->SetHintFlag(false);
    view->SlotField(0)->SetText(L"4321");
    // The empty list is delivered 200 ms later from another thread, while the projection click is
    // being handled. It answers the second search that the unknown id code triggers.
    std::thread search([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        common::CScopedProjectorList none;
        view->OnUpdatedInfraProjectorList(none.get());
    });
    // The checks follow the join, so by then the empty list has been delivered and the error
    // dialog recorded.
    view->OnBnClickedProjection();
    search.join();
    EXPECT_EQ(listener.Count("FindInfraDevice"), 2);  // start-up and the second try
    ASSERT_EQ(log.errorDialogs.size(), 1u);
    EXPECT_NE(log.errorDialogs[0].second.find(L"4321"), std::wstring::npos);
    EXPECT_EQ(view->Badge(0)->State(), 5);
    EXPECT_TRUE(view->Entries().empty());
    EXPECT_EQ(listener.Count("Connect"), 0);
}

TEST_F(MainViewTest, SharedIdCodeOffersBothInfrastructureFirst) {
    Start();
    DeliverInfra({MakeProjector(L"1234", L"room", L"10.0.0.5")});
    DeliverAdHoc({MakeProjector(L"1234", L"pj", L"169.254.0.9", L"PJ")});
    // The fake selection dialog answers Ok with index 0, the first offered choice.
    log.selectAnswer = {SelectAnswer::eOk, 0};
    view->SlotField(0)->SetHintFlag(false);
    view->SlotField(0)->SetText(L"1234");
    view->OnBnClickedProjection();
    // A single offer of two choices shows the id matched once in each list. Index 0 yielding the
    // projector named room shows the infrastructure match is offered first.
    EXPECT_EQ(log.offered, std::vector<std::size_t>{2});
    ASSERT_EQ(listener.connects.size(), 1u);
    EXPECT_EQ(listener.connects[0].front()->GetName(), L"room");
}

TEST_F(MainViewTest, AdHocModeKeepsOneEntry) {
    listener.history.notLoaded = false;
    listener.history.mainViewMode = 1;
    listener.history.discoveryMode = 1;
    Start();
    DeliverInfra({});
    DeliverAdHoc({MakeProjector(L"", L"", L"169.254.0.2", L"PJ-1"),
                  MakeProjector(L"", L"", L"169.254.0.3", L"PJ-2")});
    // In discovery mode 1, ticking a second row must untick the first ticked row's successor. Only
    // one entry stays, and the second slot stays hidden.
    view->List()->SetChecked(0, true);
    view->List()->SetChecked(1, true);
    EXPECT_EQ(view->Entries().size(), 1u);
    EXPECT_FALSE(view->List()->IsChecked(1));
    EXPECT_FALSE(view->SlotField(1)->isVisible());
}

TEST_F(MainViewTest, MenuTextsAndCommands) {
    Start();
    const std::array<std::wstring, 3> texts = {L"Help", L"Troubleshooting", L"Version Information"};
    EXPECT_EQ(view->MenuTexts(), texts);
    // Each of the two ids set for the menu is followed by a menu click, and together they must run
    // the About and Troubleshooting dialogs once each.
    view->SetMenuChoiceForTesting(32776);
    view->OnBnClickedMenu();
    view->SetMenuChoiceForTesting(32775);
    view->OnBnClickedMenu();
    EXPECT_EQ(log.Count("About"), 1);
    EXPECT_EQ(log.Count("Troubleshooting"), 1);
}

TEST_F(MainViewTest, SessionEndWaitIsBounded) {
    StartProjectingToTwo();
    view->OnUpdatedDisconnectionStatus(1);  // a disconnection that never ends
    // The limit is set after status 1, so the end-session wait gives up after 300 ms. The status
    // word keeps the value 1 because no status 8 has arrived.
    view->SetEndSessionLimit(std::chrono::milliseconds(300));
    EXPECT_TRUE(view->OnQueryEndSession());  // gives up instead of pumping for ever
    EXPECT_EQ(view->StatusWord(), 1);
    EXPECT_TRUE(view->IsClosingRequested());
}

TEST_F(MainViewTest, SessionEndWaitEndsOnTheModelsStatus) {
    StartProjectingToTwo();
    view->OnUpdatedDisconnectionStatus(1);
    // A five-minute limit means only the status 8 sent from the model thread can end the wait
    // within the test's time.
    view->SetEndSessionLimit(std::chrono::minutes(5));
    std::thread model([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        view->OnUpdatedDisconnectionStatus(8);
    });
    EXPECT_TRUE(view->OnQueryEndSession());
    model.join();
    EXPECT_EQ(view->StatusWord(), 0);
    EXPECT_TRUE(ProcessEventsUntil([&] { return view->IsCloseRequested(); }));
}

// SIGTERM reaches the view as the session's end does; the signals act by default again after.
class TerminationSignalTest : public MainViewTest {
protected:
    // All three signals are restored to their default handling and modal runs are allowed again,
    // so later tests start unaffected.
    void TearDown() override {
        for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
            std::signal(signal, SIG_DFL);
        }
        platform::ui::AllowModalRuns();  // the signal ended them for this session only
    }
    // Handlers must be installed before SIGTERM is raised in this process. Callers wrap the helper
    // in ASSERT_NO_FATAL_FAILURE so a failed install also stops the test.
    void Terminate() {
        ASSERT_TRUE(platform::ui::CatchTerminationSignals());
        ::raise(SIGTERM);
    }
};

TEST_F(TerminationSignalTest, DisconnectsFirstAndClosesWhenThatEnds) {
    StartProjectingToTwo();
    view->SetEndSessionLimit(std::chrono::minutes(5));
    ASSERT_NO_FATAL_FAILURE(Terminate());
    ASSERT_TRUE(ProcessEventsUntil([&] { return listener.Count("Disconnect") == 1; }));
    EXPECT_EQ(listener.disconnectSizes, std::vector<std::size_t>{2});
    ProcessEventsFor(100);
    EXPECT_FALSE(view->IsCloseRequested()) << "closed before the disconnection ended";
    std::thread model([&] { view->OnUpdatedDisconnectionStatus(8); });
    model.join();
    EXPECT_TRUE(ProcessEventsUntil([&] { return view->IsCloseRequested(); }));
    EXPECT_EQ(listener.Count("Disconnect"), 1) << "a second signal path";
}

TEST_F(TerminationSignalTest, ClosesAtTheBoundWhenTheDisconnectionNeverEnds) {
    StartProjectingToTwo();
    view->SetEndSessionLimit(std::chrono::milliseconds(300));
    ASSERT_NO_FATAL_FAILURE(Terminate());
    EXPECT_TRUE(ProcessEventsUntil([&] { return view->IsCloseRequested(); }));
    EXPECT_EQ(listener.Count("Disconnect"), 1);
}

// A signal while a connection is prepared acts as the connection dialog's Cancel; the window
// closes once the connection ends (8), or after disconnecting what did connect (9).
TEST_F(TerminationSignalTest, WhilePreparingCancelsAndClosesWhenTheConnectionEnds) {
    // The case runs once with end status 8 and once with 9. Listener, log and modal runs are
    // renewed each time because the previous iteration's signal ended modal runs.
    for (const int end : {8, 9}) {
        SCOPED_TRACE(end);
        listener = FakeListener();
        log = FakeDialogs::Log();
        platform::ui::AllowModalRuns();
        listener.history.notLoaded = false;
        listener.history.mainViewMode = 1;
        Start();
        DeliverInfra({MakeProjector(L"1111", L"a", L"10.0.0.1")});
        DeliverAdHoc({});
        view->List()->SetChecked(0, true);
        view->OnBnClickedProjection();
        ASSERT_EQ(listener.Count("Connect"), 1);
        // The five-minute limit keeps the end-session bound from closing the window, so only the
        // connection's end can close it.
        view->SetEndSessionLimit(std::chrono::minutes(5));
        ASSERT_NO_FATAL_FAILURE(Terminate());
        ASSERT_TRUE(ProcessEventsUntil([&] { return log.Count("CancelConnection") == 1; }));
        ProcessEventsFor(100);
        EXPECT_FALSE(view->IsCloseRequested()) << "closed before the connection ended";
        // For status 9, the model list gets the connected projector. That leaves something to
        // disconnect before the window may close.
        if (end == 9) {
            listener.modelList.push_back(MakeProjector(L"1111", L"a", L"10.0.0.1"));
        }
        std::thread model([&] { view->OnUpdatedConnectionStatus(end); });
        model.join();
        if (end == 9) {
            ASSERT_TRUE(ProcessEventsUntil([&] { return listener.Count("Disconnect") == 1; }));
            EXPECT_FALSE(view->IsCloseRequested()) << "closed before the disconnection ended";
            std::thread disconnection([&] { view->OnUpdatedDisconnectionStatus(8); });
            disconnection.join();
        }
        EXPECT_TRUE(ProcessEventsUntil([&] { return view->IsCloseRequested(); }));
        view.reset();
    }
}

TEST_F(MainViewTest, ProjectionButtonWhileDisconnectingDoesNothing) {
    StartProjectingToTwo();
    // Disconnection status 4 leaves a disconnection in progress, during which the projection click
    // is ignored.
    view->OnUpdatedDisconnectionStatus(4);
    view->OnBnClickedProjection();
    EXPECT_EQ(listener.Count("Disconnect"), 0);
    view->OnUpdatedDisconnectionStatus(9);
    view->OnBnClickedProjection();  // 9 lets it through: everything is disconnected
    // A single Disconnect call carrying both projectors shows the first click issued nothing and
    // the second issued exactly one call.
    EXPECT_EQ(listener.disconnectSizes, std::vector<std::size_t>{2});
}

TEST_F(MainViewTest, ModeChangeWhileProjectingDisconnectsFirst) {
    StartProjectingToTwo();
    // Changing to ad hoc mode while projecting issues one Disconnect for both projectors and
    // empties the connected list.
    view->OnBnClickedAdHocMode();
    EXPECT_EQ(listener.disconnectSizes, std::vector<std::size_t>{2});
    EXPECT_TRUE(view->Connected().empty());
}

// The whole program runs inside DoModal: the window hiding itself for the tool window must not
// end the run; only the close request does.
TEST_F(MainViewTest, ModalRunOutlivesHiddenWindowAndEndsOnCloseRequest) {
    // Start is not used, so the view is never initialised or shown here. DoModal alone must keep
    // its event loop running until a close is requested.
    view = std::make_unique<CMainView>(nullptr, std::make_unique<FakeDialogs>(log), 1033);
    view->SetViewEventListener(&listener);
    std::vector<std::string> order;
    // Both timers fire inside the event loop that DoModal runs. The hide at 300 ms must not end
    // the loop; the Disconnect at 600 ms, with nothing connected, must.
    QTimer::singleShot(300, [&] {
        view->hide();
        order.push_back("hidden");
    });
    QTimer::singleShot(600, [&] {
        order.push_back("close");
        view->Disconnect();  // nothing connected: the close request at once
    });
    view->DoModal();
    order.push_back("returned");
    // The remaining events are processed after DoModal returns, and the recorded order must show
    // the return came only after the close.
    ProcessEventsFor(700);
    EXPECT_EQ(order, (std::vector<std::string>{"hidden", "close", "returned"}));
    EXPECT_TRUE(view->IsCloseRequested());
}

// The "Settings" and "Advanced" texts answer a real click (press and release through the
// window, where the body's drag takes the mouse), on the text alone; a press beside the text
// or on the window's background drags, and takes the focus to the window.
TEST_F(MainViewTest, SettingsAndAdvancedTextsAnswerARealClickOnTheTextAlone) {
    Start();
    ProcessEventsFor(50);
    QWindow* window = view->windowHandle();
    ASSERT_NE(window, nullptr);
    // Press and release go to the QWindow at the child's point mapped into view coordinates. They
    // therefore pass through the window's own hit-testing and drag handling instead of going
    // straight to the child label.
    const auto click = [&](QWidget* child, QPoint at) {
        const QPoint point = child->mapTo(view.get(), at);
        QTest::mousePress(window, Qt::LeftButton, {}, point);
        QTest::mouseRelease(window, Qt::LeftButton, {}, point);
        ProcessEventsFor(20);
    };
    const auto settingsRuns = [&] {
        return std::count(log.calls.begin(), log.calls.end(), std::string("Settings"));
    };
    auto* settings = view->ControlAs<CClickableLabel>(CMainView::kSettingsText);
    auto* advanced = view->ControlAs<CClickableLabel>(CMainView::kAdvancedText);
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(advanced, nullptr);

    // The Settings text starts at the label's left edge, and the label must be at least 5 px wider
    // than the text so the first press can land beside it.
    const QRect settingsText = settings->TextRect();
    ASSERT_EQ(settingsText.left(), 0);
    ASSERT_LT(settingsText.right() + 5, settings->width());
    // A press 5 px to the right of the text is still inside the label. It must neither run
    // Settings nor leave a drag running.
    click(settings, {settingsText.right() + 5, settingsText.center().y()});
    EXPECT_EQ(settingsRuns(), 0);
    EXPECT_FALSE(view->IsDragging());
    click(settings, settingsText.center());
    EXPECT_EQ(settingsRuns(), 1);

    // A press on the background drags and takes the focus from the slot to the window.
    QWidget* field = view->Control(CMainView::kSlotFields[0]);
    field->setFocus();
    ASSERT_TRUE(ProcessEventsUntil([&] { return field->hasFocus(); }));
    // The window is scanned on a 4 px grid, keeping 40 px from the top and bottom and 10 px from
    // the sides. The first point with no child widget under it is used as background.
    QPoint background(-1, -1);
    for (int y = 40; y < view->height() - 40 && background.x() < 0; y += 4) {
        for (int x = 10; x < view->width() - 10 && background.x() < 0; x += 4) {
            if (view->childAt(x, y) == nullptr) {
                background = {x, y};
            }
        }
    }
    ASSERT_GE(background.x(), 0);
    // A press on the background starts dragging at once, and the release ends the drag. The window
    // itself then holds the focus, no longer slot 1.
    QTest::mousePress(window, Qt::LeftButton, {}, background);
    EXPECT_TRUE(view->IsDragging());
    QTest::mouseRelease(window, Qt::LeftButton, {}, background);
    ProcessEventsFor(20);
    EXPECT_FALSE(view->IsDragging());
    EXPECT_EQ(QApplication::focusWidget(), view.get());
    EXPECT_FALSE(field->hasFocus());
    // Typed keys still land in slot 1.
    for (char c : std::string("10.0.0.9")) {
        // Keys sent to the focused window, not to the field, must still reach slot 1 and show as
        // 10.0.0.9.
        QTest::keyClick(QApplication::focusWidget(), c);
    }
    EXPECT_EQ(view->SlotField(0)->Text(), L"10.0.0.9");

    const QRect advancedText = advanced->TextRect();
    ASSERT_EQ(advancedText.right(), advanced->width() - 1);  // right-aligned
    ASSERT_GT(advancedText.left(), 3);
    ASSERT_FALSE(view->IsAdvancedLayout());
    // The Advanced text is right-aligned with more than 3 px to its left. A press 3 px left of the
    // text stays in the simple layout, while a press on the text's centre switches to the advanced
    // one.
    click(advanced, {advancedText.left() - 3, advancedText.center().y()});
    EXPECT_FALSE(view->IsAdvancedLayout());
    click(advanced, advancedText.center());
    EXPECT_TRUE(view->IsAdvancedLayout());
}

}  // namespace
}  // namespace tavex::pathwick::view
