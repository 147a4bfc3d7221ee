// The tool window offscreen against a fake controller and a fake main view: pause and resume
// with their pending state and looks, showing the window again, exit, back, keys, corner.
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/ViewMocks.h"
#include "tests/view/QtTestEnvironment.h"
#include "view/dialogs/ToolView.h"

namespace tavex::pathwick::view {
namespace {

using ::testing::_;
using ::testing::NiceMock;

// Drives the tool window offscreen through pause and resume, showing it again, closing, back, keys
// and placement, with a counting fake for the main view and a gmock controller whose connection
// state each test sets. The fixture builds and shows one window per test, while the table tests
// build a fresh window and listener for each case so nothing carries over. Tests click the
// pause/resume button, then report the engine's answer by calling OnPauseResumeStatus directly.
// They then check the pending value, the running flag, the button's image set and which buttons
// are enabled.
class FakeMainView : public IToolViewOwner {
public:
    void ShowMainView() override { ++shown; }
    void Disconnect() override { ++disconnected; }
    int ConfirmExit() override {
        ++asked;
        return answer;
    }
    int shown = 0;
    int disconnected = 0;
    int asked = 0;
    // Defaults to cancel, so an exit prompt declines unless a test sets kIdOk first.
    int answer = CToolView::kIdCancel;
};

// Sends press, release, double-click and release straight to the widget at (5, 5), so both clicks
// arrive synchronously; the press and double-click carry LeftButton as held, and the releases
// carry NoButton.
void DoubleClick(QWidget* widget) {
    const QPointF local(5, 5);
    const QPointF global = widget->mapToGlobal(local);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent event(type, local, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

class ToolViewTest : public ::testing::Test {
protected:
    // The listener reads connectState when it is asked, not when it is set up, so a test changes
    // the reported state just by assigning the field; the default 5 makes the window start as
    // running.
    ToolViewTest() : view(&mainView, fonts) {
        ON_CALL(listener, OnGetConnectState(_)).WillByDefault([this](int& state) {
            state = connectState;
        });
        view.SetViewEventListener(&listener);
        view.show();
    }
    CGdipButton* PauseButton() { return view.Button(CToolView::kPauseResume); }
    // Returns false at the first of the four buttons whose enabled state differs, so true means
    // all four match.
    bool AllEnabled(bool enabled) {
        for (int id :
             {CToolView::kPauseResume, CToolView::kExit, CToolView::kBack, CToolView::kMinimize}) {
            if (view.Button(id)->isEnabled() != enabled) {
                return false;
            }
        }
        return true;
    }

    UIFontNames fonts = GetUIFontNames();
    FakeMainView mainView;
    NiceMock<testing::MockViewEventListener> listener;
    int connectState = 5;
    // Declared last so that fonts, mainView and listener are already built when the constructor
    // runs and takes them.
    CToolView view;
};

TEST_F(ToolViewTest, ADoubleClickPausesOnceAndShowsTheWaitingLook) {
    EXPECT_CALL(listener, OnPause()).Times(1);
    EXPECT_CALL(listener, OnResume()).Times(0);
    ASSERT_TRUE(view.IsRunning());
    EXPECT_EQ(PauseButton()->ImageSet(), 0);
    DoubleClick(PauseButton());
    // After one double-click, pending stays at 1 and the image set is 2, the waiting look, with
    // every button disabled; the second click was ignored because a request was already out.
    EXPECT_EQ(view.Pending(), 1);
    EXPECT_FALSE(view.IsRunning());
    EXPECT_EQ(PauseButton()->ImageSet(), 2);
    EXPECT_TRUE(AllEnabled(false));
    // Even with the buttons enabled, a click while the request is out does nothing.
    view.EnableButtons(true);
    PauseButton()->click();
    EXPECT_EQ(view.Pending(), 1);
}

TEST_F(ToolViewTest, PauseAndResumeStatusesGiveTheirLooks) {
    struct Case {
        const char* name;
        int stateAtClick;  // connection state at the click
        int status;        // then reported
        bool pauses;       // the click sent OnPause
        int pending;
        bool running;
        int imageSet;
        bool enabled;
    };
    // Only statuses 9 and 8 end the wait: reporting 3 leaves pending at 3 with the waiting look 2
    // and Exit disabled, and with state 0 at the click no OnPause is sent, though status 9 is
    // still stored as pending.
    const Case cases[] = {
        {"paused", 5, 9, true, 9, false, 1, true},
        {"pause failed", 5, 8, true, 0, true, 0, true},
        {"other status", 5, 3, true, 3, false, 2, false},
        {"not projecting", 0, 9, false, 9, true, 0, true},
    };
    for (const Case& c : cases) {
        // A new listener and window per case keep one case's pending request and call counts out
        // of the next, and VerifyAndClearExpectations checks OnPause before the next case starts.
        NiceMock<testing::MockViewEventListener> fresh;
        int state = c.stateAtClick;
        ON_CALL(fresh, OnGetConnectState(_)).WillByDefault([&](int& s) { s = state; });
        EXPECT_CALL(fresh, OnPause()).Times(c.pauses ? 1 : 0);
        CToolView tool(&mainView, fonts);
        tool.SetViewEventListener(&fresh);
        tool.Button(CToolView::kPauseResume)->click();
        tool.OnPauseResumeStatus(c.status);
        EXPECT_EQ(tool.Pending(), c.pending) << c.name;
        EXPECT_EQ(tool.IsRunning(), c.running) << c.name;
        EXPECT_EQ(tool.Button(CToolView::kPauseResume)->ImageSet(), c.imageSet) << c.name;
        EXPECT_EQ(tool.Button(CToolView::kExit)->isEnabled(), c.enabled) << c.name;
        ::testing::Mock::VerifyAndClearExpectations(&fresh);
    }
}

// After a failed request the button follows the projection's real state, so a real click
// asks again for what makes sense: pause while projecting, resume while paused or idle.
TEST_F(ToolViewTest, AfterAFailedRequestTheButtonFollowsTheProjection) {
    struct Case {
        const char* name;
        bool startRunning;  // the look before the click
        int stateAtClick;
        int stateAfterFailure;
        int imageSetAfterFailure;
        bool pausesNext;  // the next click pauses (else it resumes)
    };
    const Case cases[] = {
        {"pause failed, still projecting", true, 5, 5, 0, true},
        {"pause failed, paused after all", true, 5, 6, 1, false},
        {"pause failed, projection gone", true, 5, 0, 1, false},
        {"resume failed, still paused", false, 6, 6, 1, false},
        {"resume failed, running after all", false, 6, 5, 0, true},
    };
    for (const Case& c : cases) {
        NiceMock<testing::MockViewEventListener> fresh;
        // The state stays 0 while SetProjectionState runs, so, as the idle case of the show test
        // confirms, no resume goes out before the click; the click's state is set afterwards.
        int state = 0;
        ON_CALL(fresh, OnGetConnectState(_)).WillByDefault([&](int& s) { s = state; });
        CToolView tool(&mainView, fonts);
        tool.SetViewEventListener(&fresh);
        tool.show();
        tool.SetProjectionState(c.startRunning);
        state = c.stateAtClick;
        CGdipButton* button = tool.Button(CToolView::kPauseResume);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(tool.Pending(), 1) << c.name;
        state = c.stateAfterFailure;
        // Status 8 is the failure report; the look after it comes from the state then read, e.g.
        // state 0 ("projection gone") gives image set 1, so the next click resumes.
        tool.OnPauseResumeStatus(8);
        EXPECT_EQ(tool.Pending(), 0) << c.name;
        EXPECT_EQ(button->ImageSet(), c.imageSetAfterFailure) << c.name;
        EXPECT_TRUE(button->isEnabled()) << c.name;
        EXPECT_CALL(fresh, OnPause()).Times(c.pausesNext ? 1 : 0);
        EXPECT_CALL(fresh, OnResume()).Times(c.pausesNext ? 0 : 1);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(tool.Pending(), 1) << c.name;
        // Status 9 settles the second request: image set 1 if that click paused, 0 if it resumed.
        tool.OnPauseResumeStatus(9);
        EXPECT_EQ(button->ImageSet(), c.pausesNext ? 1 : 0) << c.name;
        ::testing::Mock::VerifyAndClearExpectations(&fresh);
    }
}

TEST_F(ToolViewTest, ShowingTheWindowAgainResumesAPausedProjection) {
    struct Case {
        const char* name;
        bool runningFlag;
        int state;
        bool resumes;
        bool running;
        int imageSet;
    };
    // Showing with the flag false and state 6 sends one resume and ends running with image set 0,
    // while state 0 sends nothing and keeps the resume look, image set 1.
    const Case cases[] = {
        {"projecting", true, 5, false, true, 0},
        {"paused", false, 6, true, true, 0},
        {"told paused, state idle", false, 0, false, false, 1},
    };
    for (const Case& c : cases) {
        connectState = c.state;
        EXPECT_CALL(listener, OnResume()).Times(c.resumes ? 1 : 0);
        view.SetProjectionState(c.runningFlag);
        EXPECT_EQ(view.IsRunning(), c.running) << c.name;
        EXPECT_EQ(PauseButton()->ImageSet(), c.imageSet) << c.name;
        EXPECT_TRUE(AllEnabled(true)) << c.name;
        ::testing::Mock::VerifyAndClearExpectations(&listener);
    }
    // While a request is out the buttons stay disabled.
    connectState = 5;
    view.SetProjectionState(true);
    // With state 5 this click pauses and leaves a request out, so the following
    // SetProjectionState(false) must not enable the buttons again.
    PauseButton()->click();
    view.SetProjectionState(false);
    EXPECT_TRUE(AllEnabled(false));
}

TEST_F(ToolViewTest, ClosingAsksForConfirmationOnlyWithoutARequestOut) {
    // A close while a request is out is ignored without asking, and the window stays visible.
    PauseButton()->click();  // pending 1
    view.close();
    EXPECT_EQ(mainView.asked, 0);
    EXPECT_TRUE(view.isVisible());
    // Status 9 ends the request, so the next close asks for confirmation.
    view.OnPauseResumeStatus(9);
    mainView.answer = CToolView::kIdCancel;
    view.close();
    EXPECT_EQ(mainView.asked, 1);
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(view.isEnabled());
    EXPECT_EQ(mainView.disconnected, 0);
    mainView.answer = CToolView::kIdOk;
    // Exit asks again, which makes two prompts counting the earlier close; with OK it shows the
    // main view, disconnects and hides the window.
    view.Button(CToolView::kExit)->click();
    EXPECT_EQ(mainView.asked, 2);
    EXPECT_EQ(mainView.shown, 1);
    EXPECT_EQ(mainView.disconnected, 1);
    EXPECT_FALSE(view.isVisible());
}

TEST_F(ToolViewTest, BackShowsTheMainWindowAndKeysDoNothing) {
    // Return, Enter and Escape sent to the window neither close it nor reach the main view.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
    }
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(mainView.asked + mainView.shown, 0);
    view.Button(CToolView::kBack)->click();
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(mainView.shown, 1);
}

// The window comes up with the focus on itself, so Enter does nothing; Tab walks the title
// row from the left, then pause/resume; Space or Enter on the marked button clicks it.
TEST_F(ToolViewTest, TabFollowsTheLayoutAndTheMarkedButtonTakesSpaceAndEnter) {
    // The window has to be active before QApplication::focusWidget reports focus inside it.
    view.activateWindow();
    ASSERT_TRUE(skvtest::ProcessEventsUntil([&] { return view.isActiveWindow(); }));
    EXPECT_EQ(QApplication::focusWidget(), &view);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(mainView.asked + mainView.shown, 0);
    std::vector<QWidget*> walked;
    // Five Tab presses pass minimize, back, exit and pause, then wrap back to minimize.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(walked,
              (std::vector<QWidget*>{view.Button(CToolView::kMinimize),
                                     view.Button(CToolView::kBack), view.Button(CToolView::kExit),
                                     PauseButton(), view.Button(CToolView::kMinimize)}));
    EXPECT_CALL(listener, OnPause()).Times(1);
    // Shift+Tab steps back from minimize to pause, the reverse of the wrap seen above.
    QTest::keyClick(PauseButton(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), PauseButton());
    QTest::keyClick(PauseButton(), Qt::Key_Space);
    EXPECT_EQ(view.Pending(), 1);
    view.OnPauseResumeStatus(9);
    QWidget* exit = view.Button(CToolView::kExit);
    // The bound of 8 steps ends the walk, so a broken focus chain fails the assert below instead
    // of looping forever.
    for (int i = 0; i < 8 && QApplication::focusWidget() != exit; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), exit);
    mainView.answer = CToolView::kIdCancel;
    // Enter on the marked exit button clicks it; because the answer is cancel, the window stays.
    QTest::keyClick(exit, Qt::Key_Enter);
    EXPECT_EQ(mainView.asked, 1);
    EXPECT_TRUE(view.isVisible());
}

TEST_F(ToolViewTest, StandsAtTheBottomRightHundredPixelsUp) {
    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(view.size(), QSize(78, 62));
    // QRect::right() and bottom() are the last pixel, hence the +1: on a 1920x1080 screen the
    // corner is (1919+1-78, 1079+1-62-100) = (1842, 918).
    const QPoint corner(desktop.right() + 1 - 78, desktop.bottom() + 1 - 62 - 100);
    EXPECT_EQ(view.CornerPosition(), corner);
    // Moving away first shows that MoveToCorner really moves the window rather than leaving a
    // position it already had.
    view.move(0, 0);
    view.MoveToCorner();
    EXPECT_EQ(view.pos(), corner);
}

}  // namespace
}  // namespace tavex::pathwick::view
