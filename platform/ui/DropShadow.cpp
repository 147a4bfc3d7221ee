/*
 * Keeps a translucent tool window that ignores input behind a top-level window, and redraws and
 * moves it as the window changes. Create attaches an event filter and starts a one-second timer
 * that calls CheckCompositor, which makes or deletes the shadow window as compositing starts or
 * stops. The filter sends moves to Place, size changes to Update, and show, hide and state changes
 * to SetVisibility. Update turns the window's mask into an outline, has MakeShadow render it and
 * hands the pixels to the shadow window.
 */
#include "platform/ui/DropShadow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace tavex::platform::ui {

namespace {

// Paints the shadow picture; never takes input or focus.
class CShadowWindow : public QWidget {
public:
    explicit CShadowWindow(QWidget* owner)
        : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                             Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        setObjectName("skyvane-shadow");
        setWindowTitle("skyvane-shadow");
    }
    void SetPicture(QImage picture) {
        m_picture = std::move(picture);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Source composition copies the picture's alpha as it is instead of blending it over the
        // previous contents.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, m_picture);
    }

private:
    QImage m_picture;
};

}  // namespace

CDropShadow::CDropShadow() = default;

CDropShadow::~CDropShadow() {
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    // m_shadow is a QPointer, so a shadow already destroyed along with its owner is null here and
    // the delete does nothing.
    delete m_shadow.data();
}

void CDropShadow::Create(QWidget* window) {
    // A second Create, or one without a window, is ignored, so the shadow follows only the first
    // window.
    if (window == nullptr || m_window) {
        return;
    }
    m_window = window;
    window->installEventFilter(this);
    QObject::connect(&m_compositorCheck, &QTimer::timeout, this, [this] { CheckCompositor(); });
    m_compositorCheck.start(1000);
    CheckCompositor();
}

void CDropShadow::CheckCompositor() {
    const bool composited = IsCompositorRunning();
    // Nothing changes while the state stays the same, unless a compositor runs and the shadow
    // window is gone; in that case a new one is made.
    if (composited == m_composited && (m_shadow || !composited)) {
        return;
    }
    m_composited = composited;
    if (composited) {
        m_shadow = new CShadowWindow(m_window);
        SetVisibility();
    } else {
        // Deleting clears the QPointer, so IsShown, Update and the filter all treat the shadow as
        // absent.
        delete m_shadow.data();
    }
}

void CDropShadow::SetParameters(const ShadowParameters& parameters) {
    m_parameters = parameters;
    if (IsShown()) {
        Update();
    }
}

bool CDropShadow::IsShown() const {
    return m_shadow && m_shadow->isVisible();
}

void CDropShadow::Refresh() {
    if (IsShown()) {
        Update();
    }
}

void CDropShadow::Place() {
    const int s = m_parameters.size;
    const QRect frame = m_window->frameGeometry();
    // With size 8 and offsets (0, 4), a frame at (100, 100) puts the shadow at (92, 96).
    m_shadow->move(frame.left() + m_parameters.xOffset - s, frame.top() + m_parameters.yOffset - s);
}

void CDropShadow::Update() {
    if (!m_shadow || !m_window) {
        return;
    }
    const QSize size = m_window->size();
    const auto outline = OutlineOf(m_window->mask(), size.width(), size.height());
    const ShadowPixels pixels = MakeShadow(outline, size.width(), size.height(), m_parameters);
    QImage picture(pixels.width, pixels.height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height; ++y) {
        // The source is row-major with no padding, so each row of pixels.width values is copied to
        // its own scan line.
        auto* line = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
        std::copy_n(pixels.pixels.begin() + static_cast<std::ptrdiff_t>(y) * pixels.width,
                    pixels.width, line);
    }
    m_shadow->resize(pixels.width, pixels.height);
    static_cast<CShadowWindow*>(m_shadow.data())->SetPicture(std::move(picture));
    Place();
    // m_lastSize lets a Resize event that keeps the same size skip the redraw.
    m_lastSize = size;
}

void CDropShadow::SetVisibility() {
    if (!m_shadow || !m_window) {
        return;
    }
    const bool shown =
        m_window->isVisible() && !m_window->isMinimized() && !m_window->isMaximized();
    if (shown) {
        Update();
        m_shadow->show();
        // Right under the window: the shadow first, then the window on top of it.
        m_shadow->raise();
        m_window->raise();
    } else {
        m_shadow->hide();
    }
}

bool CDropShadow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || !m_shadow) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Move:
            if (IsShown()) {
                Place();
            }
            break;
        case QEvent::Resize:
            if (IsShown() && m_window->size() != m_lastSize) {
                Update();
            }
            break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            SetVisibility();
            break;
        default:
            break;
    }
    // The filter always returns false, so the window still receives every event it watches.
    return false;
}

}  // namespace tavex::platform::ui
