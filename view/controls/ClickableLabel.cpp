/*
 * Treats only the label's drawn text as a button. A left press inside the text rectangle is
 * remembered, and a left release there calls the click handler; other presses and releases are
 * ignored so that the parent can drag.
 */
#include "view/controls/ClickableLabel.h"

#include <QMouseEvent>
#include <QStyle>

namespace tavex::pathwick::view {

QRect CClickableLabel::TextRect() const {
    const QFontMetrics metrics(font());
    const QSize size(metrics.horizontalAdvance(text()), metrics.height());
    return QStyle::alignedRect(layoutDirection(), alignment(), size, contentsRect());
}

void CClickableLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && TextRect().contains(event->position().toPoint())) {
        m_pressed = true;
        event->accept();
        return;
    }
    event->ignore();  // the dialog's body: dragging
}

void CClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       TextRect().contains(event->position().toPoint());
    // Cleared on every release, so a press that ended outside the text cannot count later.
    m_pressed = false;
    if (click && m_onClick) {
        m_onClick();
    }
    if (!click) {
        event->ignore();
    }
}

}  // namespace tavex::pathwick::view
