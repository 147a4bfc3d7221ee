/*
 * Shows at most one balloon-shaped tip window, pointing at an anchor widget, and closes it on user
 * input, on the owner's loss of focus or after a time-out. ShowBalloonTip replaces the balloon
 * held in the function-local static behind Current. CBalloonTip makes the window, places the
 * tail's tip on the anchor's centre, and installs itself as an application-wide event filter, with
 * an optional single-shot timer. Every close goes through HideBalloonTip, which destroys the
 * CBalloonTip; inside the filter, that call is deferred by a zero-time timer so the object is not
 * destroyed while its own filter runs.
 */
#include "platform/ui/BalloonTip.h"

#include <memory>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tavex::platform::ui {

namespace {

// Counted in wchar_t units, since the text is cut before it is converted.
constexpr int kMaxText = 3998;
constexpr int kTail = 12;  // height of the pointer under the body

// The balloon window: a rounded body with a pointer at its bottom left.
class CBalloonWindow : public QWidget {
public:
    // WA_ShowWithoutActivating lets the focused window keep the focus. The bottom margin adds
    // kTail so that the label stays inside the body.
    explicit CBalloonWindow(const QString& text)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setObjectName("skyvane-balloon");
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 8, 10, 8 + kTail);
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        // Texts up to 60 characters stay on one line at their natural width.
        label->setWordWrap(text.size() > 60);
        layout->addWidget(label);
        adjustSize();
        // adjustSize runs first so that Shape sees the final size. The mask removes the rounded
        // corners and the area beside the tail from the window.
        setMask(Shape().toFillPolygon().toPolygon());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Shape(), QColor(0xFF, 0xFF, 0xE1));
        painter.setPen(QColor(0x76, 0x76, 0x76));
        painter.drawPath(Shape());
    }

private:
    QPainterPath Shape() const {
        QPainterPath path;
        // Inset by half a pixel so that the one-pixel outline falls on pixel centres. The tail
        // runs from x 14 to 30 along the body's bottom, down to its tip at (14, height).
        const QRectF body(0.5, 0.5, width() - 1.0, height() - kTail - 1.0);
        path.addRoundedRect(body, 6, 6);
        QPainterPath tail;
        tail.moveTo(14, body.bottom() - 1);
        tail.lineTo(14, height() - 0.5);
        tail.lineTo(30, body.bottom() - 1);
        tail.closeSubpath();
        return path.united(tail);
    }
};

// Watches the whole application for the events that close the balloon.
class CBalloonTip : public QObject {
public:
    CBalloonTip(const QString& text, QWidget* anchor, QWidget* owner, int timeoutSeconds)
        : m_window(new CBalloonWindow(text)), m_owner(owner) {
        const QPoint centre = anchor->mapToGlobal(anchor->rect().center());
        // Subtracting 14 puts the tail's tip, at x 14, on the anchor centre's x; subtracting the
        // height puts the window's bottom edge on its y.
        m_window->move(centre.x() - 14, centre.y() - m_window->height());
        m_window->show();
        qApp->installEventFilter(this);
        // A time-out of zero or less never closes the balloon by timer.
        if (timeoutSeconds > 0) {
            m_timer.setSingleShot(true);
            QObject::connect(&m_timer, &QTimer::timeout, this, [] { HideBalloonTip(); });
            m_timer.start(timeoutSeconds * 1000);
        }
    }
    ~CBalloonTip() override {
        qApp->removeEventFilter(this);
        // QPointer makes this a no-op if the window is already gone.
        delete m_window.data();
    }
    QWidget* Window() const { return m_window.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_owner;
    QTimer m_timer;
};

std::unique_ptr<CBalloonTip>& Current() {
    static std::unique_ptr<CBalloonTip> current;  // UI thread only
    return current;
}

void HideLater() {
    QTimer::singleShot(0, qApp, [] { HideBalloonTip(); });
}

bool IsSwallowedKey(int key) {
    switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            return true;
        default:
            return key >= Qt::Key_F1 && key <= Qt::Key_F24;
    }
}

// The filter sees events for every object in the application.
bool CBalloonTip::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Modifier keys pass through and leave the balloon open.
            if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
                key == Qt::Key_Meta) {
                return false;
            }
            // Returning true means the window never receives these keys.
            if (IsSwallowedKey(key)) {
                HideLater();
                return true;
            }
            HideLater();  // the key goes on to its window first
            return false;
        }
        // Clicks and wheel turns anywhere close the balloon but still reach their target.
        case QEvent::MouseButtonPress:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::Wheel:
            HideLater();
            return false;
        case QEvent::WindowDeactivate:
        case QEvent::FocusOut:
            // Focus and activation changes of other widgets are ignored.
            if (watched == m_owner) {
                HideLater();
            }
            return false;
        default:
            return false;
    }
}

}  // namespace

void ShowBalloonTip(const std::wstring& text, QWidget* anchor, QWidget* owner, int timeoutSeconds) {
    // Returns without touching a balloon that is already shown.
    if (text.empty() || anchor == nullptr || owner == nullptr) {
        return;
    }
    HideBalloonTip();
    const QString shown = QString::fromStdWString(text.substr(0, kMaxText));
    Current() = std::make_unique<CBalloonTip>(shown, anchor, owner, timeoutSeconds);
}

void HideBalloonTip() {
    Current().reset();
}

bool IsBalloonTipShown() {
    return Current() != nullptr;
}

QWidget* BalloonTipWindow() {
    return Current() ? Current()->Window() : nullptr;
}

}  // namespace tavex::platform::ui
