/*
 * Runs a small window with minimize, back, exit and pause/resume buttons, placed near the
 * bottom-right corner of the primary screen. Pause and resume requests go to the listener under
 * m_sync. The pause button then shows its third look, and all buttons stay disabled until
 * OnPauseResumeStatus reports done or failed. That method reposts itself to the UI thread when
 * called elsewhere. m_pending is 0 when idle, 1 while a request is outstanding, and otherwise the
 * last status received.
 */
#include "view/dialogs/ToolView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "common/StringTable.h"
#include "platform/ui/Dpi.h"
#include "view/PngResource.h"

namespace tavex::pathwick::view {

namespace {

constexpr int kBackground = 242;
constexpr unsigned kPauseText = 91;
constexpr unsigned kResumeText = 92;
// These are connect states read from the listener; the two below are statuses passed to
// OnPauseResumeStatus. A connect state of 0 counts as idle in OnPauseResume.
constexpr int kProjecting = 5;
constexpr int kPaused = 6;
constexpr int kStatusFailed = 8;
constexpr int kStatusDone = 9;

QRect DesktopRect() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect();
}

}  // namespace

CToolView::CToolView(IToolViewOwner* owner, const UIFontNames& fonts, QWidget* parent)
    : CDrawnDialog(parent), m_owner(owner), m_fonts(fonts) {
    setFont(QFont(QString::fromStdWString(m_fonts.normal), 9));
    setWindowTitle(QStringLiteral("Skyvane"));
    setWindowIcon(QIcon(LoadApplicationIcon()));
    using platform::ui::kLightPictureBackground;
    using platform::ui::kSmallButtonBackground;
    // Made in the layout's order, which is the Tab order: the title row from the left, then
    // pause/resume below it.
    MakeButton(kMinimize, {15, 3, 15, 15}, kSmallButtonBackground, 350, 348, 349);
    MakeButton(kBack, {35, 3, 15, 15}, kSmallButtonBackground, 353, 351, 352);
    MakeButton(kExit, {53, 3, 15, 15}, kSmallButtonBackground, 344, 342, 343);
    CGdipButton* pause =
        MakeButton(kPauseResume, {5, 28, 68, 28}, kLightPictureBackground, 386, 382, 383);
    // The pause button has three looks: standard while projecting (a click pauses), alternate
    // while paused (a click resumes), and the third set while a request is pending.
    pause->LoadImage(ButtonImage::eAlternate, 384);
    pause->LoadImage(ButtonImage::eAlternateHover, 385);
    pause->LoadImage(ButtonImage::eAlternatePressed, 383);
    pause->LoadImage(ButtonImage::eThird, 383);
    pause->SetBalloonText(0, common::LoadResourceString(kPauseText), true);
    pause->SetBalloonText(1, common::LoadResourceString(kResumeText), true);
    connect(pause, &QAbstractButton::clicked, this, [this] { OnPauseResume(); });
    connect(Button(kExit), &QAbstractButton::clicked, this, [this] { OnExit(); });
    connect(Button(kBack), &QAbstractButton::clicked, this, [this] { OnBack(); });
    connect(Button(kMinimize), &QAbstractButton::clicked, this, [this] { showMinimized(); });

    SetBackground(LoadBitmapResource(kBackground));
    ScaleLayout();
    ShowRunningLook(m_running);
    MoveToCorner();
}

CToolView::~CToolView() {
    m_token.Revoke();
}

CGdipButton* CToolView::MakeButton(int id, const LayoutRect& rect, QRgb background, int standard,
                                   int hover, int pressed) {
    auto* button = new CGdipButton(this);
    button->SetRescaleBackground(background);
    button->LoadImage(ButtonImage::eStandard, standard);
    button->LoadImage(ButtonImage::eStandardHover, hover);
    button->LoadImage(ButtonImage::eStandardPressed, pressed);
    button->SetTabStop();
    PlaceControl(id, button, rect);
    return button;
}

void CToolView::SetViewEventListener(IViewEventListener* listener) {
    tavex::common::CSynchronizerLock lock(&m_sync);
    m_listener = listener;
}

int CToolView::ConnectState() {
    tavex::common::CSynchronizerLock lock(&m_sync);
    int state = 0;
    // With no listener the state stays 0, which blocks pausing but allows resuming.
    if (m_listener != nullptr) {
        m_listener->OnGetConnectState(state);
    }
    return state;
}

void CToolView::ShowRunningLook(bool running) {
    CGdipButton* button = Button(kPauseResume);
    if (running) {
        button->ShowStandardSet();
    } else {
        button->ShowAlternateSet();
    }
}

void CToolView::EnableButtons(bool enable) {
    for (int id : {kPauseResume, kExit, kBack, kMinimize}) {
        Button(id)->setEnabled(enable);
    }
}

void CToolView::SetProjectionState(bool running) {
    tavex::common::CSynchronizerLock lock(&m_sync);
    m_running = running;
    // Buttons are enabled only when no request is pending or the last one finished; during a
    // request they stay off.
    EnableButtons(m_pending == 0 || m_pending == kStatusDone);
    ShowRunningLook(running);
    // If the connection reports paused when a projection state arrives, it is resumed at once and
    // the button shows the running look again.
    if (ConnectState() == kPaused) {
        if (m_listener != nullptr) {
            m_listener->OnResume();
        }
        Button(kPauseResume)->ShowStandardSet();
        m_running = true;
    }
}

void CToolView::OnPauseResume() {
    // A click while a request is outstanding is ignored.
    if (m_pending == 1) {
        return;
    }
    const int state = ConnectState();
    const bool pause = m_running;
    // Pausing needs the projecting state; resuming needs paused or 0. For example, m_running true
    // with the paused state returns without asking anything.
    if (pause ? state != kProjecting : (state != kPaused && state != 0)) {
        return;
    }
    EnableButtons(false);
    m_pending = 1;
    Button(kPauseResume)->ShowThirdSet();
    {
        tavex::common::CSynchronizerLock lock(&m_sync);
        if (m_listener != nullptr) {
            if (pause) {
                m_listener->OnPause();
            } else {
                m_listener->OnResume();
            }
        }
    }
    // m_running flips before any status arrives, so a failed request has to restore it from the
    // connection in OnPauseResumeStatus.
    m_running = !pause;
}

void CToolView::OnPauseResumeStatus(int status) {
    // The status may arrive on another thread; it is posted to the UI thread unchanged before any
    // control is touched.
    if (!platform::ui::IsUiThread()) {
        platform::ui::PostToUiThread(m_token, [this, status] { OnPauseResumeStatus(status); });
        return;
    }
    m_pending = status;
    if (status == kStatusFailed) {
        // The request did not take: the button follows what the projection really does, so
        // that the next click asks for the right thing again.
        m_pending = 0;
        // Anything but projecting shows the resume look, whose click works while paused
        // or idle.
        m_running = ConnectState() == kProjecting;
        ShowRunningLook(m_running);
        EnableButtons(true);
    } else if (status == kStatusDone) {
        ShowRunningLook(m_running);
        EnableButtons(true);
    }
}

QPoint CToolView::CornerPosition() const {
    const QRect desktop = DesktopRect();
    const double factor = platform::ui::GetDpiScaleFactor();
    const QSize size = Background().isNull() ? this->size() : Background().size();
    // The right edge meets the screen's right edge and the bottom sits 100 scaled units above the
    // screen's bottom. A 1920 x 1080 screen at the origin and a 78 x 60 background give x = 1842
    // and, if -100 stays -100, y = 920.
    return {
        desktop.x() + desktop.width() - size.width(),
        desktop.y() + desktop.height() - size.height() + platform::ui::ScaleLength(-100, factor)};
}

void CToolView::MoveToCorner() {
    move(CornerPosition());
}

void CToolView::PlayMinimizeAnimation() {
    const QPoint corner = CornerPosition();
    TrayAnimationRecord record;
    record.canvas = OpenRootCanvas();
    const QRect desktop = DesktopRect();
    record.source = {0, 0, desktop.width(), desktop.height()};
    PlayTrayAnimation(
        record, MinimizeDestination(corner.x(), corner.y(), platform::ui::GetDpiScaleFactor()));
    // The notification-area calls that follow the effect have no icon to show: left out.
    move(corner);
    ReleaseTrayAnimation(record);
}

void CToolView::OnExit() {
    // The window is disabled while the confirmation runs, so a second exit cannot start; both
    // outcomes enable it again. Without an owner the answer is cancel.
    setEnabled(false);
    const int answer = m_owner != nullptr ? m_owner->ConfirmExit() : kIdCancel;
    if (answer == kIdOk) {
        m_owner->ShowMainView();
        m_owner->Disconnect();
        setEnabled(true);
        hide();
    } else {
        setEnabled(true);
    }
}

void CToolView::OnBack() {
    hide();
    if (m_owner != nullptr) {
        m_owner->ShowMainView();
    }
}

void CToolView::closeEvent(QCloseEvent* event) {
    // Closing never destroys the window: the event is ignored and, when no request is pending,
    // handled like the exit button.
    event->ignore();
    if (m_pending == 0 || m_pending == kStatusDone) {
        OnExit();
    }
}

void CToolView::showEvent(QShowEvent* event) {
    CDrawnDialog::showEvent(event);
    // The window itself has the focus when it comes up, so that Enter does nothing until Tab
    // has marked a button.
    setFocus(Qt::OtherFocusReason);
}

void CToolView::keyPressEvent(QKeyEvent* event) {
    // Enter, Return and Escape are consumed so the base dialog's own key handling never accepts or
    // closes the window; other keys go on to it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    CDrawnDialog::keyPressEvent(event);
}

}  // namespace tavex::pathwick::view
