/*
 * Paints one of six state images at the widget's top-left corner and switches between them with
 * ShowState, refusing any state above 0 that has no image. Images come from the program's PNG
 * pictures or are set directly, and RescaleImages replaces every loaded one with a scaled copy
 * over the background colour. When the mouse enters, the balloon text stored for the state shown
 * at that moment is displayed, and enter and leave keep the hover flag.
 */
#include "view/controls/GdipPicture.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/ui/BalloonTip.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/PlainText.h"
#include "view/PngResource.h"

namespace tavex::pathwick::view {

CGdipPicture::CGdipPicture(QWidget* parent) : QWidget(parent) {
    // Makes Qt send hover events and repaint the widget when the mouse enters or leaves it.
    setAttribute(Qt::WA_Hover);
}

bool CGdipPicture::LoadStateImage(int state, int id) {
    auto image = LoadPngResource(this, id);
    if (!image) {
        return false;
    }
    // Going through SetStateImage applies its range check and its redraw of the state on screen.
    SetStateImage(state, std::move(*image));
    return true;
}

void CGdipPicture::SetStateImage(int state, QImage image) {
    if (state >= 0 && state < kStates) {
        m_images[static_cast<size_t>(state)] = std::move(image);
        // Only a replaced image that is on screen needs a redraw.
        if (state == m_state) {
            update();
        }
    }
}

void CGdipPicture::ShowState(int state) {
    if (state < 0 || state >= kStates ||
        (state > 0 && m_images[static_cast<size_t>(state)].isNull())) {
        return;
    }
    m_state = state;
    update();
    // repaint draws at once, so the new image is on screen before ShowState returns.
    repaint();
}

void CGdipPicture::SetBalloon(int state, const std::wstring& text, bool timeOut) {
    if (state >= 0 && state < kStates) {
        m_balloons[static_cast<size_t>(state)] = {text, timeOut};
    }
}

void CGdipPicture::SetToolTipText(const std::wstring& text) {
    setToolTip(tavex::platform::ui::PlainToolTip(text));
}

void CGdipPicture::RescaleImages(double factor) {
    for (QImage& image : m_images) {
        // Null images are skipped, so a state that had no image still has none and ShowState keeps
        // refusing it.
        if (!image.isNull()) {
            image = tavex::platform::ui::ScaleImage(image, QColor::fromRgba(m_background), factor);
        }
    }
}

void CGdipPicture::paintEvent(QPaintEvent* /*event*/) {
    const QImage& image = CurrentImage();
    if (!image.isNull()) {
        QPainter painter(this);
        // Drawn unscaled; a null state 0 image leaves the widget unpainted.
        painter.drawImage(0, 0, image);
    }
}

void CGdipPicture::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    // The balloon belongs to the state shown when the mouse enters; an empty text shows none.
    const Balloon& balloon = m_balloons[static_cast<size_t>(m_state)];
    if (!balloon.text.empty()) {
        tavex::platform::ui::ShowBalloonTip(balloon.text, this, window(), balloon.timeOut ? 3 : 0);
    }
    QWidget::enterEvent(event);
}

void CGdipPicture::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QWidget::leaveEvent(event);
}

void CGdipPicture::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);  // a double-click is a second press
}

}  // namespace tavex::pathwick::view
