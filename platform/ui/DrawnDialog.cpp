/*
 * Implements a borderless dialog that paints its own background and rounded grey frame, places
 * children from 96-dpi rectangles, scales them once to the screen and can be dragged by its body.
 * PlaceControl records each rectangle in m_rects, and ScaleLayout later rescales those rectangles
 * in place along with the controls' pictures. resizeEvent keeps the window mask and the drop
 * shadow in step with the size. The mouse handlers share the drag state, which EndDrag and
 * changeEvent clear.
 */
#include "platform/ui/DrawnDialog.h"

#include <cmath>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace tavex::platform::ui {

QRegion RoundedWindowRegion(int width, int height) {
    constexpr double kRadius = 5.0;
    QRegion region;
    for (int y = 0; y < height; ++y) {
        // Rows are measured from the nearer of the top and bottom edges, so the lower corners
        // mirror the upper ones.
        const int fromEdge = std::min(y, height - 1 - y);
        int inset = 0;
        if (fromEdge < kRadius) {
            // Each row's inset is where a circle of radius 5 crosses the row's middle: row 0 has
            // dy 4.5 and inset 3, rows 1 and 2 have inset 1, and rows 3 and 4 have inset 0.
            const double dy = kRadius - fromEdge - 0.5;
            inset = static_cast<int>(std::lround(kRadius - std::sqrt(kRadius * kRadius - dy * dy)));
        }
        // Rows left with no width, in windows narrower than twice the inset, are left out of the
        // region.
        if (width - 2 * inset > 0) {
            region += QRect(inset, y, width - 2 * inset, 1);
        }
    }
    return region;
}

QRegion RegionFrame(const QRegion& region) {
    // A pixel stays in inner only when it and its four neighbours all lie in the region, so
    // subtracting inner leaves just the edge pixels.
    const QRegion inner = region.translated(1, 0) & region.translated(-1, 0) &
                          region.translated(0, 1) & region.translated(0, -1) & region;
    return region.subtracted(inner);
}

CDrawnDialog::CDrawnDialog(QWidget* parent) : CDialogBase(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
}

CDrawnDialog::~CDrawnDialog() = default;

void CDrawnDialog::SetBackground(const QPixmap& background) {
    m_background = background;
    if (!background.isNull()) {
        // A null picture leaves the window's size as it was.
        resize(background.size());
    }
    update();
}

void CDrawnDialog::PlaceControl(int id, QWidget* control, const LayoutRect& rect) {
    if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setTextFormat(Qt::PlainText);  // never guessed as rich text
    }
    SetControl(id, control);
    // A second call with the same id replaces the stored rectangle.
    m_rects[id] = rect;
    MoveWindow(rect, control);
}

const LayoutRect* CDrawnDialog::ControlRect(int id) const {
    const auto found = m_rects.find(id);
    return found == m_rects.end() ? nullptr : &found->second;
}

void CDrawnDialog::ScaleLayout() {
    // The integer DPI is compared, so a screen that rounds to 96 leaves the layout untouched.
    if (GetScreenDpi() == 96) {
        return;
    }
    const double factor = GetDpiScaleFactor();
    if (!m_background.isNull()) {
        m_background = ScaleBitmap(factor, m_background);
        resize(m_background.size());
    }
    for (auto& [id, rect] : m_rects) {
        // ScaleAndMoveWindow moves only a non-null control, and dynamic_cast of null yields null,
        // so an id without a control just has its rectangle scaled.
        QWidget* control = Control(id);
        ScaleAndMoveWindow(rect, control, factor);
        if (auto* scalable = dynamic_cast<IScalableImages*>(control)) {
            scalable->RescaleImages(factor);
        }
    }
}

void CDrawnDialog::CenterDialogWithShadow(QWidget* owner) {
    if (owner == nullptr) {
        return;
    }
    // An owner that is not on screen (not shown yet, hidden or minimised) gives no place to
    // centre on: the dialog stands in the middle of the owner's screen instead.
    QRect area = owner->frameGeometry();
    if (!owner->isVisible() || owner->isMinimized()) {
        QScreen* screen =
            owner->screen() != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            area = screen->availableGeometry();
        }
    }
    // Integer centring: a 400-pixel-wide dialog over a 1000-pixel area starting at x 100 goes to x
    // 400.
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    // Shown before the shadow is created, because the shadow appears only for a visible window and
    // would otherwise wait for the next Show event.
    show();
    m_shadow.Create(this);
    m_shadow.SetParameters(DialogShadowParameters());
}

void CDrawnDialog::SetTextColour(QWidget* control, QRgb colour) {
    if (control == nullptr) {
        return;
    }
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgb(colour));
    // WindowText colours label text and Text colours editable text, so both kinds of child follow
    // the colour.
    palette.setColor(QPalette::Text, QColor::fromRgb(colour));
    control->setPalette(palette);
    control->setAttribute(Qt::WA_TranslucentBackground);
    control->setAutoFillBackground(false);
}

void CDrawnDialog::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (!m_background.isNull()) {
        painter.drawPixmap(0, 0, m_background);
    }
    // The frame is painted over the background, one rectangle of the frame region at a time.
    for (const QRect& rect : RegionFrame(RoundedWindowRegion(width(), height()))) {
        painter.fillRect(rect, QColor::fromRgb(kFrameColour));
    }
}

void CDrawnDialog::resizeEvent(QResizeEvent* event) {
    CDialogBase::resizeEvent(event);
    // The mask is set before Refresh, because the shadow's outline is taken from this mask.
    setMask(RoundedWindowRegion(width(), height()));
    m_shadow.Refresh();
}

void CDrawnDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            event->accept();  // Escape closes no window
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // OnEnterKey runs first even under eSwallow; Enter reaches the base class only when
            // OnEnterKey declines and the rule is eDefault.
            if (OnEnterKey() || m_enterRule == EnterRule::eSwallow) {
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    CDialogBase::keyPressEvent(event);
}

void CDrawnDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The grab keeps move and release events coming while a fast drag takes the cursor outside
        // the window.
        grabMouse();
        m_dragStart = event->globalPosition().toPoint();
        m_windowStart = pos();
    }
    CDialogBase::mousePressEvent(event);
}

void CDrawnDialog::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        // Global cursor positions are used because the window moves under the cursor; local
        // positions would shift with every move.
        move(m_windowStart + (event->globalPosition().toPoint() - m_dragStart));
    }
    CDialogBase::mouseMoveEvent(event);
}

void CDrawnDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging && event->button() == Qt::LeftButton) {
        EndDrag();
    }
    CDialogBase::mouseReleaseEvent(event);
}

void CDrawnDialog::changeEvent(QEvent* event) {
    // Losing activation in the middle of a drag releases the grab, so the dialog does not keep
    // holding the mouse.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && m_dragging) {
        EndDrag();
        move(m_windowStart);  // a drag cut off by another window snaps back
    }
    CDialogBase::changeEvent(event);
}

void CDrawnDialog::EndDrag() {
    m_dragging = false;
    releaseMouse();
}

}  // namespace tavex::platform::ui
