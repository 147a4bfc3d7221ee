#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "platform/ui/ShadowPixels.h"

namespace tavex::platform::ui {

// True when a compositing manager runs on the X display (translucent windows show as
// such). False on other platforms and without a display.
bool IsCompositorRunning();
// For tests: 1 or 0 decides it instead of asking the display; -1 asks the display again.
void SetCompositorRunningForTesting(int running);

// A soft shadow under a top-level window: a translucent tool window behind it that follows
// its moves, sizes, showing, hiding, minimising and maximising. Shown only while a
// compositor runs, since without one a translucent window would show as a black block; a
// compositor that starts or ends while the window is open is noticed within a second.
class CDropShadow : public QObject {
public:
    CDropShadow();
    ~CDropShadow() override;
    CDropShadow(const CDropShadow&) = delete;
    CDropShadow& operator=(const CDropShadow&) = delete;

    // Starts shadowing the window.
    void Create(QWidget* window);
    void SetParameters(const ShadowParameters& parameters);
    const ShadowParameters& Parameters() const { return m_parameters; }

    // The shadow's own window; null when none was made.
    QWidget* ShadowWindow() const { return m_shadow.data(); }
    bool IsShown() const;
    // Draws the shadow again for the window's current size and shape.
    void Refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Update();
    void Place();
    void SetVisibility();
    void CheckCompositor();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_shadow;
    ShadowParameters m_parameters;
    QSize m_lastSize;
    QTimer m_compositorCheck;
    bool m_composited = false;
};

}  // namespace tavex::platform::ui
