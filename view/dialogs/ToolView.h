#pragma once

#include <string>

#include "common/IView.h"
#include "common/util/Synchronizer.h"
#include "platform/ui/UiThread.h"
#include "view/TrayAnimation.h"
#include "view/UiFonts.h"
#include "view/ViewLook.h"
#include "view/controls/GdipButton.h"

class QCloseEvent;

namespace tavex::pathwick::view {

// What the tool window asks of the main view that owns it.
class IToolViewOwner {
public:
    virtual ~IToolViewOwner() = default;
    // The main window is shown again.
    virtual void ShowMainView() = 0;
    // The projection ends and the main view closes.
    virtual void Disconnect() = 0;
    // The exit confirmation, modal over the main view: IDOK (1) or IDCANCEL (2).
    virtual int ConfirmExit() = 0;
};

// The small floating window at the bottom right of the desktop while Skyvane projects: pause
// and resume, exit, back to the main window, minimise. Created by the main view with itself,
// shown whenever the main window hides while projecting. UI thread, except where told.
class CToolView : public CDrawnDialog {
public:
    static constexpr int kPauseResume = 1009;
    static constexpr int kExit = 1006;
    static constexpr int kBack = 1007;
    static constexpr int kMinimize = 1008;
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

    CToolView(IToolViewOwner* owner, const UIFontNames& fonts, QWidget* parent = nullptr);
    ~CToolView() override;

    // Stores the listener under the tool window's synchronizer.
    void SetViewEventListener(IViewEventListener* listener);
    // Called when the tool window is shown: running is true while the connection state is
    // projecting (5). A paused projection is resumed at once.
    void SetProjectionState(bool running);
    // Every pause/resume status of the model (8 failed, 9 done). After a failure the button
    // follows the connection state again. From any thread: a call off the UI thread is
    // posted to it.
    void OnPauseResumeStatus(int status);
    // Puts the window at the bottom right of the desktop, 100 (x DPI) pixels up.
    void MoveToCorner();
    // The minimise effect from the main window toward the tool window's corner, then the
    // window moves there.
    void PlayMinimizeAnimation();
    void EnableButtons(bool enable);

    bool IsRunning() const { return m_running; }
    int Pending() const { return m_pending; }
    CGdipButton* Button(int id) const { return ControlAs<CGdipButton>(id); }
    // The tool window's future top left corner on the desktop.
    QPoint CornerPosition() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    CGdipButton* MakeButton(int id, const LayoutRect& rect, QRgb background, int standard,
                            int hover, int pressed);
    void OnPauseResume();
    void OnExit();
    void OnBack();
    int ConnectState();
    void ShowRunningLook(bool running);

    tavex::common::CSynchronizerImpl m_sync;
    IToolViewOwner* m_owner;
    const UIFontNames& m_fonts;
    IViewEventListener* m_listener = nullptr;
    bool m_running = true;
    int m_pending = 0;
    platform::ui::CLivenessToken m_token;
};

}  // namespace tavex::pathwick::view
