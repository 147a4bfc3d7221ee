/*
 * Shows a picture in a widget, either still or as a GIF animation played frame by frame.
 * LoadPicture decodes the bytes into one still image or a list of frames and prepares a canvas of
 * the display size. StartPlayback either draws the still image once or starts the animation loop,
 * in which ShowFrame and Advance take turns through a single-shot timer. Dispose clears or
 * restores each frame's area according to its disposal code, and paintEvent only copies the canvas
 * to the screen.
 */
#include "view/controls/PictureEx.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

#include "platform/ui/Dpi.h"
#include "resources/images/ImageResources.h"

using tavex::platform::ui::GetDpiScaleFactor;
using tavex::platform::ui::ScaleLength;

CPictureEx::CPictureEx(QWidget* parent) : QWidget(parent) {
    // The timer is single-shot so that ShowFrame can restart it with each frame's own delay.
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Advance(); });
}

CPictureEx::~CPictureEx() {
    StopPlayback();
}

bool CPictureEx::LoadGifResource() {
    const auto* resource =
        tavex::resources::FindImageResource(tavex::resources::ImageKind::eGif, 300);
    if (resource == nullptr) {
        return false;
    }
    return LoadPicture(resource->data, resource->size);
}

bool CPictureEx::LoadPicture(const std::uint8_t* data, std::size_t size) {
    // Clearing comes first, so any failed load below leaves m_ready false and no earlier picture
    // behind.
    ClearPicture();
    if (data == nullptr || size == 0) {
        return false;
    }
    m_factor = GetDpiScaleFactor();
    // A factor of zero or less would give empty or negative scaled sizes, so 1.0 is used instead.
    if (m_factor <= 0.0) {
        m_factor = 1.0;
    }
    // The GIF signature decides the path, and anything else goes to Qt's generic decoder at its
    // own unscaled size.
    const bool isGif = size >= 3 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F';
    if (!isGif) {
        m_single = QImage::fromData(data, static_cast<int>(size));
        if (m_single.isNull()) {
            return false;
        }
        m_displaySize = m_single.size();
    } else {
        const auto gif = tavex::platform::ui::ParseGif(data, size);
        if (!gif) {
            return false;
        }
        // A GIF's display size is its logical screen scaled by the DPI factor, so a 128×16 GIF at
        // factor 1.5 becomes 192×24.
        m_displaySize =
            QSize(ScaleLength(gif->width, m_factor), ScaleLength(gif->height, m_factor));
        if (gif->frames.size() == 1) {
            // A single-frame GIF is kept as a still image and drawn stretched to the scaled size
            // by StartPlayback.
            m_single = QImage::fromData(data, static_cast<int>(size), "GIF");
            if (m_single.isNull()) {
                return false;
            }
        } else {
            for (const auto& frame : gif->frames) {
                QImage picture = tavex::platform::ui::DecodeGifFrame(frame);
                if (picture.isNull()) {
                    // A frame that fails to decode is skipped; the load fails only if no frame
                    // decodes.
                    continue;
                }
                // Qt gives the whole logical screen; keep the frame's own rectangle.
                if (picture.size() != QSize(frame.width, frame.height)) {
                    picture = picture.copy(frame.left, frame.top, frame.width, frame.height);
                }
                // Frames are converted to the canvas format so that drawing them needs no
                // conversion on each timer tick.
                m_frames.push_back({picture.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                    frame.left, frame.top, frame.width, frame.height, frame.delay,
                                    frame.disposal});
            }
            if (m_frames.empty()) {
                return false;
            }
        }
    }
    resize(m_displaySize);
    // The Button colour is what disposal 2 and each loop restart paint with, while the first fill
    // uses the Window colour.
    m_background = palette().color(QPalette::Button);
    m_canvas = QImage(m_displaySize, QImage::Format_ARGB32_Premultiplied);
    m_canvas.fill(palette().color(QPalette::Window));
    m_ready = true;
    return true;
}

bool CPictureEx::StartPlayback() {
    if (!m_ready) {
        return false;
    }
    if (!m_frames.empty()) {
        StopPlayback();
        m_playing = true;
        // Resetting m_shown makes FramesShown count from this start only.
        m_shown = 0;
        Dispose(m_frames[m_current]);
        ShowFrame();
        return false;
    }
    // A still picture is drawn once, scaled to the display size, and no timer is armed.
    QPainter painter(&m_canvas);
    painter.drawImage(QRect(QPoint(0, 0), m_displaySize), m_single);
    painter.end();
    update();
    return true;
}

void CPictureEx::StopPlayback() {
    m_timer.stop();
    m_playing = false;
}

void CPictureEx::ClearPicture() {
    StopPlayback();
    m_frames.clear();
    m_single = QImage();
    m_canvas = QImage();
    // Resetting these fields returns the widget to its state before any load.
    m_saved = QImage();
    m_displaySize = QSize();
    m_ready = false;
    m_current = 0;
    m_shown = 0;
    m_background = Qt::white;
}

QRect CPictureEx::Scaled(const Frame& frame) const {
    return QRect(ScaleLength(frame.left, m_factor), ScaleLength(frame.top, m_factor),
                 ScaleLength(frame.width, m_factor), ScaleLength(frame.height, m_factor));
}

void CPictureEx::ShowFrame() {
    if (!m_playing) {
        return;
    }
    const Frame& frame = m_frames[m_current];
    // Disposal 3 means "restore previous", so the area about to be covered is saved for Dispose to
    // put back.
    if (frame.disposal == 3) {
        m_saved = m_canvas.copy(Scaled(frame));
    }
    QPainter painter(&m_canvas);
    painter.drawImage(Scaled(frame), frame.picture);
    painter.end();
    ++m_shown;
    update();
    // GIF delays are in hundredths of a second, so a delay of 8 gives 80 ms, and any delay of 4 or
    // less (including the default -1) gives 100 ms.
    m_timer.start(frame.delay > 4 ? frame.delay * 10 : 100);
}

void CPictureEx::Dispose(const Frame& frame) {
    if (frame.disposal == 2) {
        QPainter painter(&m_canvas);
        // Source mode replaces the pixels, alpha included, instead of blending the fill over what
        // is there.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(Scaled(frame), m_background);
    } else if (frame.disposal == 3 && !m_saved.isNull()) {
        QPainter painter(&m_canvas);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(Scaled(frame).topLeft(), m_saved);
        // The saved area is used once and then dropped, so a later disposal-3 frame with nothing
        // saved leaves the canvas alone.
        m_saved = QImage();
    }
}

void CPictureEx::Advance() {
    if (!m_playing) {
        return;
    }
    Dispose(m_frames[m_current]);
    // With 3 frames, m_current 2 becomes 3, wraps to 0, and the canvas is refilled so the loop
    // starts clean.
    if (++m_current >= m_frames.size()) {
        m_current = 0;
        m_canvas.fill(m_background);
    }
    ShowFrame();
}

void CPictureEx::paintEvent(QPaintEvent* /*event*/) {
    if (m_canvas.isNull()) {
        return;
    }
    // The canvas is already at display size, so it is copied unscaled at the origin.
    QPainter painter(this);
    painter.drawImage(0, 0, m_canvas);
}
