#pragma once

#include <map>

#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <QRgb>

#include "platform/ui/DialogBase.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/DropShadow.h"

namespace tavex::platform::ui {

// Colours shared by the drawn windows.
inline constexpr QRgb kFrameColour = 0xFF5F5F5F;
inline constexpr QRgb kBodyTextColour = 0xFF4A4B4C;  // as R, G, B
inline constexpr QRgb kHeadingTextColour = 0xFFFFFFFF;
inline constexpr QRgb kButtonCaptionColour = 0xFF000000;
inline constexpr QRgb kButtonBackground = 0xFF646566;
inline constexpr QRgb kLightPictureBackground = 0xFFF0F1F2;
inline constexpr QRgb kSmallButtonBackground = 0xFF535455;

// A window's shape: a rectangle of width x height with corners rounded like an ellipse of
// 10 x 10 pixels.
QRegion RoundedWindowRegion(int width, int height);
// The one-pixel frame along a region's edge (the pixels of the region next to its outside).
QRegion RegionFrame(const QRegion& region);

// Something inside a drawn dialog that has pictures of its own to rescale with the layout.
class IScalableImages {
public:
    virtual ~IScalableImages() = default;
    virtual void RescaleImages(double factor) = 0;
};

// A borderless dialog that draws itself: a background picture, a rounded window shape with
// a grey one-pixel frame, children placed from 96-dpi rectangles and scaled once to the
// screen's DPI, a drop shadow, dragging by the body, and Escape that closes nothing.
class CDrawnDialog : public CDialogBase {
public:
    // What Enter does when no child takes it.
    enum class EnterRule { eDefault, eSwallow };

    explicit CDrawnDialog(QWidget* parent = nullptr);
    ~CDrawnDialog() override;

    // The background picture; the window takes its size.
    void SetBackground(const QPixmap& background);
    const QPixmap& Background() const { return m_background; }

    // Registers the control under its id and puts it at its 96-dpi rectangle. A label shows
    // its text as plain text, whatever it holds.
    void PlaceControl(int id, QWidget* control, const LayoutRect& rect);
    const LayoutRect* ControlRect(int id) const;

    // Scales background, window and every placed control (with its pictures) by the screen's
    // DPI factor; at 96 dpi nothing is touched. Run once, before the dialog is centred.
    void ScaleLayout();

    // Centres the dialog over its owner (over the owner's screen while the owner is not on
    // screen), shows it and gives it the dialogs' shadow. Nothing without an owner.
    void CenterDialogWithShadow(QWidget* owner);
    CDropShadow& Shadow() { return m_shadow; }

    void SetEnterRule(EnterRule rule) { m_enterRule = rule; }
    bool IsDragging() const { return m_dragging; }

    // Sets the text colour of a label-like child (drawn on the transparent background).
    static void SetTextColour(QWidget* control, QRgb colour);

protected:
    // Enter reached the dialog; true when it was handled here.
    virtual bool OnEnterKey() { return false; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void EndDrag();

    QPixmap m_background;
    std::map<int, LayoutRect> m_rects;
    CDropShadow m_shadow;
    EnterRule m_enterRule = EnterRule::eDefault;
    bool m_dragging = false;
    QPoint m_dragStart;    // cursor at the press, screen coordinates
    QPoint m_windowStart;  // window position at the press
};

}  // namespace tavex::platform::ui
