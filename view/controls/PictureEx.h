#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QImage>
#include <QTimer>
#include <QWidget>

#include "platform/ui/GifFile.h"

// An animated picture: a GIF played frame by frame from a UI-thread timer with each frame's
// delay and disposal, or any other picture shown still.
class CPictureEx : public QWidget {
public:
    explicit CPictureEx(QWidget* parent = nullptr);
    ~CPictureEx() override;

    // Loads the progress animation (GIF 300) of the program's pictures.
    bool LoadGifResource();
    // Loads a picture from its bytes (copied); false when nothing can be shown.
    bool LoadPicture(const std::uint8_t* data, std::size_t size);
    // Starts showing: a still picture is drawn once (true); an animation starts its timer and,
    // as before, reports false. Not loaded: false.
    bool StartPlayback();
    // Stops at once: no further frame is drawn.
    void StopPlayback();
    void ClearPicture();

    bool IsReady() const { return m_ready; }
    bool IsPlaying() const { return m_playing; }
    std::size_t FrameCount() const { return m_frames.size(); }
    std::size_t CurrentFrame() const { return m_current; }
    // Frames drawn since playback started (for tests).
    std::size_t FramesShown() const { return m_shown; }
    const QImage& Canvas() const { return m_canvas; }
    QSize DisplaySize() const { return m_displaySize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Frame {
        QImage picture;
        int left = 0, top = 0, width = 0, height = 0;
        int delay = -1;
        int disposal = 0;
    };

    void ShowFrame();
    void Advance();
    void Dispose(const Frame& frame);
    QRect Scaled(const Frame& frame) const;

    std::vector<Frame> m_frames;
    QImage m_single;
    QImage m_canvas;
    QImage m_saved;  // the area under a frame of disposal 3
    QSize m_displaySize;
    QColor m_background = Qt::white;
    double m_factor = 1.0;
    QTimer m_timer;
    bool m_ready = false;
    bool m_playing = false;
    std::size_t m_current = 0;
    std::size_t m_shown = 0;
};
