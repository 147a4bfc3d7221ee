// The main view's real dialogs offscreen, alone over a plain owner window and behind a main
// view built by the factory: progress dialogs, modal dialogs answered beforehand, the
// settings view, the tool window and the help pages.
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <QPointer>
#include <QTest>

#include "common/StringTable.h"
#include "common/log/AppLog.h"
#include "platform/ui/ModalAnswers.h"
#include "tests/support/TempFiles.h"
#include "tests/view/MainViewFakes.h"
#include "tests/view/QtTestEnvironment.h"
#include "view/dialogs/ConnectionDialog.h"
#include "view/dialogs/ErrorMessageDialog.h"
#include "view/dialogs/ExitConfirmationDialog.h"
#include "view/dialogs/SelectProjectorDialog.h"
#include "view/main/MainView.h"
#include "view/main/MainViewDialogsImpl.h"
#include "view/main/MainViewFactory.h"

namespace tavex::pathwick::view {
namespace {

using common::LoadResourceString;
using platform::ui::CDialogBase;
using platform::ui::CModalAnswers;
using skvtest::FakeListener;
using skvtest::MakeProjector;
using skvtest::ProcessEventsFor;
using skvtest::ProcessEventsUntil;

// A settings folder of its own, empty: no help pages in it. No X display, so the minimise
// effect draws nothing on a real screen.
class DialogsEnvironment : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<skvtest::TempFolder>("skv-main-dialogs");
        const char* folder = s_folder->path().c_str();
        setenv("XDG_CONFIG_HOME", folder, 1);
        setenv("HOME", folder, 1);
        unsetenv("DISPLAY");
    }
    static void TearDownTestSuite() {
        tavex::common::EndAppLog();
        s_folder.reset();
    }
    void SetUp() override { CModalAnswers::Clear(); }
    void TearDown() override { CModalAnswers::Clear(); }

    // Clicks a control of the running modal dialog by id.
    static void Click(QDialog& dialog, int id) {
        QWidget* control = dynamic_cast<CDialogBase&>(dialog).Control(id);
        ASSERT_NE(control, nullptr) << id;
        QTest::mouseClick(control, Qt::LeftButton);
    }

    static inline std::unique_ptr<skvtest::TempFolder> s_folder;
};

// A listener that also records the tool window's pause and resume requests.
class PauseListener : public FakeListener {
public:
    void OnPause() override { Record("Pause"); }
    void OnResume() override { Record("Resume"); }
};

// --- alone, over a plain owner window ---

class DialogsAloneTest : public DialogsEnvironment {
protected:
    void SetUp() override {
        DialogsEnvironment::SetUp();
        owner.setGeometry(100, 80, 720, 392);
        owner.show();
        dialogs.SetViewEventListener(&listener);
        dialogs.SetOwner(&owner);
    }

    PauseListener listener;
    QWidget owner;
    CMainViewDialogs dialogs;
};

// Each case bundles the create, show and accessor calls of one progress dialog with the resource
// id that its title must load. The disconnection and reset dialogs both expect title 99.
TEST_F(DialogsAloneTest, ProgressDialogsRoundTrip) {
    struct Case {
        const char* name;
        std::function<void()> create;
        std::function<void(bool)> show;
        std::function<CProgressDialog*()> window;
        unsigned title;
    } cases[] = {
        {"connection", [&] { dialogs.CreateConnectionDialog(); },
         [&](bool s) { dialogs.ShowConnectionDialog(s); },
         [&] { return dialogs.ConnectionDialog(); }, 93},
        {"disconnection", [&] { dialogs.CreateDisconnectionDialog(); },
         [&](bool s) { dialogs.ShowDisconnectionDialog(s); },
         [&] { return dialogs.DisconnectionDialog(); }, 99},
        {"discovery", [&] { dialogs.CreateDiscoveryDialog(); },
         [&](bool s) { dialogs.ShowDiscoveryDialog(s); }, [&] { return dialogs.DiscoveryDialog(); },
         94},
        {"reset", [&] { dialogs.CreateResetConnectionDialog(); },
         [&](bool s) { dialogs.ShowResetConnectionDialog(s); },
         [&] { return dialogs.ResetConnectionDialog(); }, 99},
    };
    // For each kind the test checks that no window exists before creation, that creation yields a
    // visible, titled and centred window, that showing toggles that same object, and that a second
    // creation replaces it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.window(), nullptr);
        c.create();
        // A QPointer turns null when its QObject is destroyed. That is how the later check sees
        // that a second create deleted this window rather than reusing it.
        QPointer<CProgressDialog> first = c.window();
        ASSERT_FALSE(first.isNull());
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(first->TitleText(), LoadResourceString(c.title));
        // Centred over the owner, and a window of its own: disabling the owner leaves its
        // Cancel button usable.
        EXPECT_LE((first->geometry().center() - owner.frameGeometry().center()).manhattanLength(),
                  2);
        // Disabling the owner must leave the dialog enabled. Re-enabling the owner right after
        // keeps later cases independent of this one.
        owner.setEnabled(false);
        EXPECT_TRUE(first->isEnabled());
        owner.setEnabled(true);

        c.show(false);
        EXPECT_FALSE(first->isVisible());
        c.show(true);
        EXPECT_TRUE(first->isVisible());

        // Made anew: the earlier one is gone.
        c.create();
        EXPECT_TRUE(first.isNull());
        ASSERT_NE(c.window(), nullptr);
        EXPECT_TRUE(c.window()->isVisible());
        // Each case ends with its dialog hidden, so the checks after the loop see every dialog
        // existing but not visible.
        c.show(false);
    }
    // What the main view asks through the seam follows the windows.
    EXPECT_TRUE(dialogs.HasConnectionDialog());
    EXPECT_FALSE(dialogs.IsConnectionDialogVisible());
    EXPECT_TRUE(dialogs.HasDiscoveryDialog());
    EXPECT_FALSE(dialogs.IsDiscoveryDialogVisible());
    EXPECT_FALSE(dialogs.IsDisconnectionDialogVisible());
    // Deleting the connection dialog leaves none, and the cancelled query then reports false.
    dialogs.DeleteConnectionDialog();
    EXPECT_FALSE(dialogs.HasConnectionDialog());
    EXPECT_FALSE(dialogs.IsConnectionCancelled());
}

// The discovery dialog is visible and the disconnection dialog is hidden before the owner moves.
// Recentring must move only the visible one.
TEST_F(DialogsAloneTest, RecentringFollowsTheOwner) {
    dialogs.CreateDiscoveryDialog();
    dialogs.CreateDisconnectionDialog();
    dialogs.ShowDisconnectionDialog(false);
    // The hidden dialog's position is recorded before the move, so the test can prove that
    // recentring left it alone.
    const QPoint hiddenAt = dialogs.DisconnectionDialog()->pos();
    owner.move(300, 200);
    dialogs.RecentreProgressDialogs();
    EXPECT_LE((dialogs.DiscoveryDialog()->geometry().center() - owner.frameGeometry().center())
                  .manhattanLength(),
              2);
    EXPECT_EQ(dialogs.DisconnectionDialog()->pos(), hiddenAt);  // only visible ones move
    EXPECT_FALSE(dialogs.DisconnectionDialog()->isVisible());
}

// Status 119 shows its own string. After Cancel the listener gets exactly one CancelConnect, and a
// later status 33 shows string 103 instead of string 33.
TEST_F(DialogsAloneTest, CancelledConnectionDialogIsReplacedByAFreshOne) {
    dialogs.CreateConnectionDialog();
    dialogs.SetConnectionStatusText(119);
    EXPECT_EQ(dialogs.ConnectionDialog()->StatusText(), LoadResourceString(119));
    QTest::mouseClick(dialogs.ConnectionDialog()->CancelButton(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.IsConnectionCancelled());
    EXPECT_EQ(listener.Count("CancelConnect"), 1);
    dialogs.SetConnectionStatusText(33);
    EXPECT_EQ(dialogs.ConnectionDialog()->StatusText(), LoadResourceString(103));

    // Deleting and recreating clears the cancelled flag and brings the Cancel button back.
    dialogs.DeleteConnectionDialog();
    dialogs.CreateConnectionDialog();
    EXPECT_FALSE(dialogs.IsConnectionCancelled());
    // isVisibleTo asks about the button relative to its dialog, so it tests the button's own
    // hidden state independently of the dialog window.
    EXPECT_TRUE(
        dialogs.ConnectionDialog()->CancelButton()->isVisibleTo(dialogs.ConnectionDialog()));
    dialogs.HideConnectionCancelButton();
    EXPECT_FALSE(
        dialogs.ConnectionDialog()->CancelButton()->isVisibleTo(dialogs.ConnectionDialog()));
}

TEST_F(DialogsAloneTest, ErrorDialogShowsSeverityHeadingAndFirstMessage) {
    // One message with code 52 and empty text serves for every severity. Only the heading should
    // change between runs.
    CResult result;
    result.AddWithText(52, L"", nullptr);
    // Severity maps to heading string ids: 0 to 101, 1 to 97 and 2 to 98.
    for (const auto& [severity, heading] : {std::pair{0, 101u}, {1, 97u}, {2, 98u}}) {
        SCOPED_TRACE(severity);
        std::wstring shownHeading;
        std::wstring shownMessage;
        bool enabled = false;
        owner.setEnabled(false);  // as the main view does around it
        // The action runs inside the modal run that RunErrorDialog starts. It records what the
        // dialog shows and then clicks 1051 to end that run.
        CModalAnswers::SetNextAction([&](QDialog& d) {
            auto& dialog = dynamic_cast<CErrorMessageDialog&>(d);
            shownHeading = dialog.HeadingText();
            shownMessage = dialog.MessageText();
            enabled = dialog.isEnabled();
            Click(d, 1051);
        });
        dialogs.RunErrorDialog(severity, result);
        owner.setEnabled(true);
        // HasNext being false proves that the queued action was consumed, meaning a dialog really
        // ran.
        EXPECT_FALSE(CModalAnswers::HasNext());
        EXPECT_EQ(shownHeading, LoadResourceString(heading));
        // The message text is the result's first message followed by one trailing newline.
        EXPECT_EQ(shownMessage, result.GetFirstMessage() + L"\n");
        EXPECT_TRUE(enabled);
    }
}

TEST_F(DialogsAloneTest, ExitConfirmationAndSelectionFollowTheButtons) {
    // For the exit confirmation, button 1051 must return true and button 1050 must return false.
    for (const auto& [button, expected] : {std::pair{1051, true}, {1050, false}}) {
        owner.setEnabled(false);
        // The init-capture copies the structured binding, because C++17 lambdas cannot capture
        // structured bindings directly.
        CModalAnswers::SetNextAction([&, button = button](QDialog& d) { Click(d, button); });
        EXPECT_EQ(dialogs.RunExitConfirmation(), expected) << button;
        owner.setEnabled(true);
    }

    // Both projectors share the first argument and differ in name and address. The list holds raw
    // pointers that are owned by these unique_ptrs, which outlive both runs.
    std::unique_ptr<IProjector> a(MakeProjector(L"1111", L"a", L"10.0.0.1"));
    std::unique_ptr<IProjector> b(MakeProjector(L"1111", L"b", L"10.0.0.2"));
    const ProjectorList offered = {a.get(), b.get()};
    CModalAnswers::SetNextAction([&](QDialog& d) {
        // Choosing row 1 and then 1051 yields eOk with index 1. Clicking 1050 yields eCancel.
        dynamic_cast<CSelectProjectorDialog&>(d).List()->setCurrentIndex(1);
        Click(d, 1051);
    });
    SelectAnswer answer = dialogs.RunSelectProjectorDialog(offered);
    EXPECT_EQ(answer.kind, SelectAnswer::eOk);
    EXPECT_EQ(answer.index, 1);
    CModalAnswers::SetNextAction([&](QDialog& d) { Click(d, 1050); });
    answer = dialogs.RunSelectProjectorDialog(offered);
    EXPECT_EQ(answer.kind, SelectAnswer::eCancel);
}

// The settings folder holds no help pages, so each opener must fail with exactly one code, 52, and
// nothing else.
TEST_F(DialogsAloneTest, HelpPagesMissingGiveCode52) {
    for (const auto& open :
         {std::function<CResult()>([&] { return dialogs.OpenHelpIndex(); }),
          std::function<CResult()>([&] { return dialogs.OpenTroubleshooting(); })}) {
        const CResult result = open();
        EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{52});
    }
}

// The tool view is created hidden and without a parent widget, so it is a top-level window of its
// own.
TEST_F(DialogsAloneTest, ToolWindowMadeHiddenAndFedThePauseStatus) {
    dialogs.CreateToolView();
    CToolView* tool = dialogs.ToolView();
    ASSERT_NE(tool, nullptr);
    EXPECT_FALSE(dialogs.IsToolViewVisible());
    EXPECT_EQ(tool->parentWidget(), nullptr);

    listener.connectState = 5;
    dialogs.SetToolProjectionState(true);
    dialogs.ShowToolView(true);
    // The owner is hidden and disabled while the tool window stays visible and must still take
    // clicks.
    owner.hide();
    owner.setEnabled(false);  // the main window while projecting
    EXPECT_TRUE(dialogs.IsToolViewVisible());
    // One click sends Pause to the listener and sets the tool's pending value to 1.
    QTest::mouseClick(tool->Button(CToolView::kPauseResume), Qt::LeftButton);
    EXPECT_EQ(listener.Count("Pause"), 1);
    EXPECT_EQ(tool->Pending(), 1);
    // The status arrives from another thread. The test then processes events until the tool shows
    // 9, so the update is not expected to land synchronously.
    std::thread model([&] { dialogs.OnPauseResumeStatus(9); });
    model.join();
    EXPECT_TRUE(ProcessEventsUntil([&] { return tool->Pending() == 9; }));
    EXPECT_TRUE(tool->Button(CToolView::kPauseResume)->isEnabled());
    // After status 9 the button is enabled again and the tool no longer reports running.
    EXPECT_FALSE(tool->IsRunning());

    dialogs.EnableToolView(false);
    EXPECT_FALSE(tool->isEnabled());
    dialogs.EnableToolView(true);
    // The window is minimised directly on the widget, so the minimised query and RestoreToolView
    // must follow the widget's own window state.
    tool->showMinimized();
    EXPECT_TRUE(dialogs.IsToolViewMinimized());
    dialogs.RestoreToolView();
    EXPECT_FALSE(dialogs.IsToolViewMinimized());
    dialogs.ShowToolView(false);
    EXPECT_FALSE(dialogs.IsToolViewVisible());
}

// --- behind a main view made by the factory ---

class FactoryMainViewTest : public DialogsEnvironment {
protected:
    void Start() {
        // The factory builds the main window with a null parent. The cast fails, and the assertion
        // stops, if the factory returns some other IMainViewWindow.
        window = CreateMainViewFactory()(nullptr);
        view = dynamic_cast<CMainView*>(window.get());
        // An ASSERT inside this void helper returns only from Start, not from the calling test.
        ASSERT_NE(view, nullptr);
        // The listener is set before InitializeDialog, and the start-up work is awaited through
        // the event loop until ExtractHelpFiles has been requested exactly once.
        view->SetViewEventListener(&listener);
        view->InitializeDialog();
        view->show();
        ASSERT_TRUE(ProcessEventsUntil([&] { return listener.Count("ExtractHelpFiles") == 1; }));
    }
    // Collects the given pointers into a scoped list and hands it to either the infrastructure
    // update or the ad hoc update.
    void Deliver(bool infrastructure, std::initializer_list<IProjector*> projectors) {
        common::CScopedProjectorList list;
        for (IProjector* p : projectors) {
            list.get().push_back(p);
        }
        if (infrastructure) {
            view->OnUpdatedInfraProjectorList(list.get());
        } else {
            view->OnUpdatedAdHocProjectorList(list.get());
        }
    }
    // The advanced layout, one projector ticked, connected and projecting.
    void StartProjecting() {
        listener.history.notLoaded = false;
        listener.history.mainViewMode = 1;
        listener.connectState = 5;
        Start();
        Project();
    }
    // Delivers one infrastructure projector and an empty ad hoc list, ticks the single row and
    // presses projection, expecting one Connect. It then feeds statuses 1 and 9 from a worker
    // thread and waits until the view reports projecting.
    void Project() {
        Deliver(true, {MakeProjector(L"1111", L"a", L"10.0.0.1")});
        Deliver(false, {});
        ASSERT_EQ(view->List()->RowCount(), 1);
        view->List()->SetChecked(0, true);
        view->OnBnClickedProjection();
        ASSERT_EQ(listener.Count("Connect"), 1);
        // The model list gets its own projector object, separate from the one handed to the view.
        listener.modelList.push_back(MakeProjector(L"1111", L"a", L"10.0.0.1"));
        std::thread model([&] {
            view->OnUpdatedConnectionStatus(1);
            view->OnUpdatedConnectionStatus(9);
        });
        model.join();
        ASSERT_TRUE(ProcessEventsUntil([&] { return view->IsProjecting(); }));
    }
    // The tool window: the only top-level CToolView.
    static CToolView* FindToolView() {
        // Returns the first top-level CToolView whether visible or not. Visibility checks are left
        // to the caller.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* tool = dynamic_cast<CToolView*>(w)) {
                return tool;
            }
        }
        return nullptr;
    }
    // A click that comes through the window system, as a user's does: a window that a modal
    // run shuts out never sees it.
    static void ClickThroughWindow(QWidget* control) {
        // The click goes to the top-level window handle at the control's centre, mapped into that
        // window's coordinates. Events that travel this path are subject to modal blocking.
        QWidget* top = control->window();
        ASSERT_NE(top->windowHandle(), nullptr);
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {},
                          control->mapTo(top, control->rect().center()));
    }
    template <class T>
    static T* FindVisible() {
        // Hidden instances are skipped, so a dialog that was hidden but kept alive is not
        // returned.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* found = dynamic_cast<T*>(w); found != nullptr && found->isVisible()) {
                return found;
            }
        }
        return nullptr;
    }

    PauseListener listener;
    // The window owns the main view. view is a non-owning cast pointer, valid only while window
    // holds it.
    std::unique_ptr<IMainViewWindow> window;
    CMainView* view = nullptr;
};

TEST_F(FactoryMainViewTest, SearchDialogStaysUsableWhileTheMainWindowWaits) {
    Start();
    // The tool window is made with the main window, hidden.
    ASSERT_NE(FindToolView(), nullptr);
    EXPECT_FALSE(FindToolView()->isVisible());
    Deliver(true, {});
    Deliver(false, {});
    ASSERT_TRUE(view->isEnabled());
    // Starting a search disables the main view, while the visible discovery dialog stays enabled
    // and its Cancel sends one CancelDiscovery.
    view->OnBnClickedSearch();
    EXPECT_FALSE(view->isEnabled());
    auto* search = FindVisible<CDiscoveryDialog>();
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->isEnabled());
    QTest::mouseClick(search->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(listener.Count("CancelDiscovery"), 1);
    // Results in: hidden, not freed.
    Deliver(true, {});
    EXPECT_TRUE(view->isEnabled());
    EXPECT_FALSE(search->isVisible());
    bool stillThere = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        stillThere = stillThere || w == search;
    }
    EXPECT_TRUE(stillThere);
}

// While a connection is prepared the main window stays shut, whatever arrives meanwhile:
// a second Enter starts nothing and the first connection dialog keeps its Cancel button.
TEST_F(FactoryMainViewTest, FoundListDuringAConnectionKeepsTheWindowShut) {
    // Set before Start so the view starts with the ad hoc mode unavailable.
    listener.adHocAvailable = false;
    Start();
    Deliver(true, {MakeProjector(L"1111", L"a", L"10.0.0.1")});
    ASSERT_TRUE(ProcessEventsUntil([&] { return view->isEnabled(); }));
    view->activateWindow();
    // Typing 1111 into slot 0 and pressing Return must request Connect once, show the connection
    // dialog and disable the main view.
    CPinOrIPEditControl* slot = view->SlotField(0);
    QTest::mouseClick(slot, Qt::LeftButton);
    ASSERT_TRUE(ProcessEventsUntil([&] { return slot->hasFocus(); }));
    QTest::keyClicks(slot, "1111");
    QTest::keyClick(slot, Qt::Key_Return);
    ASSERT_EQ(listener.Count("Connect"), 1);
    QPointer<CConnectionDialog> connection = FindVisible<CConnectionDialog>();
    ASSERT_FALSE(connection.isNull());
    EXPECT_FALSE(view->isEnabled());

    // A search ends before the model's status 8 or 9: a found list, then a warning.
    std::thread search([&] {
        common::CScopedProjectorList found;
        found.get().push_back(MakeProjector(L"1111", L"a", L"10.0.0.1"));
        found.get().push_back(MakeProjector(L"2222", L"b", L"10.0.0.2"));
        view->OnUpdatedInfraProjectorList(found.get());
    });
    search.join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return view->InfraFound().size() == 2; }));
    // Warning code 80 runs a modal dialog that is answered with 1051. The main view must stay
    // disabled afterwards.
    CModalAnswers::SetNextAction([&](QDialog& d) { Click(d, 1051); });
    CResult warning;
    warning.AddWithText(80, L"", nullptr);
    view->ShowResult(warning);
    EXPECT_FALSE(CModalAnswers::HasNext());
    EXPECT_FALSE(view->isEnabled());

    // A second Enter, in the slot and on the window.
    QTest::keyClick(slot, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(listener.Count("Connect"), 1);
    ASSERT_FALSE(connection.isNull());
    EXPECT_EQ(FindVisible<CConnectionDialog>(), connection.data());
    EXPECT_TRUE(connection->CancelButton()->isVisible());
    EXPECT_TRUE(connection->isEnabled());

    // The model's end of the attempt opens the window again.
    std::thread model([&] { view->OnUpdatedConnectionStatus(8); });
    model.join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return view->isEnabled(); }));
    EXPECT_FALSE(connection->isVisible());
    EXPECT_FALSE(view->IsPreparingConnection());
}

TEST_F(FactoryMainViewTest, HelpFailureShowsCode52InTheErrorDialog) {
    Start();
    Deliver(true, {});
    Deliver(false, {});
    std::wstring message;
    CModalAnswers::SetNextAction([&](QDialog& d) {
        message = dynamic_cast<CErrorMessageDialog&>(d).MessageText();
        Click(d, 1051);
    });
    // With the help folder empty, menu command 32774 must run an error dialog whose message is the
    // one for code 52. The view must be enabled afterwards.
    view->OnMenuCommand(32774);
    EXPECT_FALSE(CModalAnswers::HasNext());
    CResult expected;
    expected.AddWithText(52, L"", nullptr);
    EXPECT_EQ(message, expected.GetFirstMessage() + L"\n");
    EXPECT_TRUE(view->isEnabled());
}

TEST_F(FactoryMainViewTest, EachSettingsRunGetsAFreshSettingsView) {
    Start();
    Deliver(true, {});
    Deliver(false, {});
    // The count is taken after start-up, so the final check sees only the two settings runs.
    const int before = listener.Count("RequestUserSettings");  // the start-up asks once
    QPointer<QDialog> firstRun;
    for (int run = 0; run < 2; ++run) {
        bool enabled = false;
        // The action runs during OnBnClickedSettings in the same iteration, so the
        // reference-captured run holds that iteration's value.
        CModalAnswers::SetNextAction([&](QDialog& d) {
            if (run == 0) {
                firstRun = &d;
                // Leave it changed: a reused dialog would open extended the next time.
                Click(d, CSettingsView::kAdvancedToggle);
                EXPECT_TRUE(dynamic_cast<CSettingsView&>(d).IsAdvancedShown());
            } else {
                EXPECT_NE(&d, firstRun.data());
                EXPECT_FALSE(dynamic_cast<CSettingsView&>(d).IsAdvancedShown());
            }
            enabled = d.isEnabled();
            Click(d, CSettingsView::kCancel);
        });
        view->OnBnClickedSettings();
        EXPECT_FALSE(CModalAnswers::HasNext());
        EXPECT_TRUE(enabled) << run;
        EXPECT_TRUE(view->isEnabled());
    }
    // By the end the first run's dialog has been destroyed.
    EXPECT_TRUE(firstRun.isNull());
    // The fresh one was given the listener: it read the settings too.
    EXPECT_EQ(listener.Count("RequestUserSettings"), before + 2);
}

TEST_F(FactoryMainViewTest, ToolWindowPausesAndExitReachesTheMainView) {
    StartProjecting();
    CToolView* tool = FindToolView();
    ASSERT_NE(tool, nullptr);
    // While projecting the main view is hidden and the tool window is visible and enabled.
    EXPECT_FALSE(view->isVisible());
    ASSERT_TRUE(tool->isVisible());
    EXPECT_TRUE(tool->isEnabled());
    QTest::mouseClick(tool->Button(CToolView::kPauseResume), Qt::LeftButton);
    EXPECT_EQ(listener.Count("Pause"), 1);
    // The pause status delivered to the main view from another thread must reach the tool window.
    std::thread model([&] { view->OnUpdatedPauseResumeStatus(9); });
    model.join();
    EXPECT_TRUE(ProcessEventsUntil([&] { return tool->Pending() == 9; }));
    EXPECT_FALSE(tool->IsRunning());

    // Exit from the tool window, confirmed: the main window comes back and disconnects.
    bool confirmEnabled = false;
    // Exit runs the confirmation modally, and 1051 confirms it. The tool window then hides, the
    // main view reappears, one Disconnect is sent and closing is requested.
    CModalAnswers::SetNextAction([&](QDialog& d) {
        EXPECT_NE(dynamic_cast<CExitConfirmationDialog*>(&d), nullptr);
        confirmEnabled = d.isEnabled();
        Click(d, 1051);
    });
    QTest::mouseClick(tool->Button(CToolView::kExit), Qt::LeftButton);
    EXPECT_TRUE(confirmEnabled);
    EXPECT_FALSE(tool->isVisible());
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(listener.Count("Disconnect"), 1);
    EXPECT_TRUE(view->IsClosingRequested());
}

// The program runs the main window modally: its searching dialog and tool window still take
// the user's clicks while that run lasts.
TEST_F(FactoryMainViewTest, DialogsTakeClicksDuringTheMainWindowsModalRun) {
    // The window is built here instead of in Start, because the history must be set first and the
    // view is run by DoModal rather than shown.
    window = CreateMainViewFactory()(nullptr);
    view = dynamic_cast<CMainView*>(window.get());
    ASSERT_NE(view, nullptr);
    listener.history.notLoaded = false;
    listener.history.mainViewMode = 1;  // restored from history: the search dialog opens
    listener.connectState = 5;
    view->SetViewEventListener(&listener);
    bool ran = false;
    // The action runs once the main view's modal run begins, so every step inside happens while
    // that run lasts. ASSERTs here return only from the action.
    CModalAnswers::SetNextAction([&](QDialog& d) {
        ran = true;
        ASSERT_TRUE(ProcessEventsUntil([&] { return listener.Count("ExtractHelpFiles") == 1; }));
        auto* search = FindVisible<CDiscoveryDialog>();
        ASSERT_NE(search, nullptr);
        // Clicking through the window handle means that a dialog shut out by the modal run would
        // miss the click.
        ClickThroughWindow(search->CancelButton());
        EXPECT_EQ(listener.Count("CancelDiscovery"), 1);

        Project();
        CToolView* tool = FindToolView();
        ASSERT_NE(tool, nullptr);
        ASSERT_TRUE(tool->isVisible());
        ClickThroughWindow(tool->Button(CToolView::kPauseResume));
        EXPECT_EQ(listener.Count("Pause"), 1);
        // Ending the main view's run makes DoModal return, so the check that the action ran can
        // follow.
        d.done(QDialog::Rejected);
    });
    view->DoModal();
    EXPECT_TRUE(ran);
}

TEST_F(FactoryMainViewTest, CancelledExitFromTheToolWindowKeepsProjecting) {
    StartProjecting();
    CToolView* tool = FindToolView();
    ASSERT_NE(tool, nullptr);
    // Answering the exit confirmation with 1050 must leave the tool window visible and enabled and
    // the main view hidden, with no Disconnect and projection still going on.
    CModalAnswers::SetNextAction([&](QDialog& d) { Click(d, 1050); });
    QTest::mouseClick(tool->Button(CToolView::kExit), Qt::LeftButton);
    EXPECT_FALSE(CModalAnswers::HasNext());
    EXPECT_TRUE(tool->isVisible());
    EXPECT_TRUE(tool->isEnabled());
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(listener.Count("Disconnect"), 0);
    EXPECT_TRUE(view->IsProjecting());
}

}  // namespace
}  // namespace tavex::pathwick::view
