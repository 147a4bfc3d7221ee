#pragma once

#include <functional>

#include <QLabel>

namespace tavex::pathwick::view {

// A label of which only the text itself reacts to clicks: a press and a release of the left
// button on the text is a click. A press beside the text goes on to the dialog (dragging).
class CClickableLabel : public QLabel {
public:
    explicit CClickableLabel(QWidget* parent) : QLabel(parent) {}
    void SetOnClick(std::function<void()> onClick) { m_onClick = std::move(onClick); }
    // The part of the label that reacts: the text's width and height in the label's font,
    // placed by the label's alignment (from the top left for left and top alignment).
    QRect TextRect() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_onClick;
    bool m_pressed = false;
};

}  // namespace tavex::pathwick::view
