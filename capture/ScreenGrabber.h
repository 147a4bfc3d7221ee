#pragma once
// Copies the primary screen into a 32-bit bottom-up image no larger than the projection's
// maximum size, draws the pointer into it, keeps the previous image and finds the smallest
// box of 16-pixel blocks covering every changed pixel. When the source knows that nothing
// was drawn since the last grab and the pointer is as drawn then, the grab and the search
// are left out (at most for a second): the last grabbed image is still the screen.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "capture/AreaScaler.h"
#include "capture/CaptureRect.h"
#include "platform/x11/ScreenSource.h"

class JpegEncoder;

// Size of the captured image for a screen and a maximum.
struct CaptureSize {
    int width = 0;
    int height = 0;
    bool scaling = false;
    friend bool operator==(const CaptureSize&, const CaptureSize&) = default;
};
CaptureSize ComputeCaptureSize(int screenWidth, int screenHeight, int maxWidth, int maxHeight);

// Changed-rectangle search over two bottom-up images of width x height pixels. Returns
// whether any pixel differs; the rectangle is then the covering box of 16-pixel blocks,
// cut at the image's edges. Prints "D:%3d[ms]," to standard output.
bool FindChangedRect(const uint8_t* current, const uint8_t* previous, int width, int height,
                     CaptureRect* rect);

// Padded pictures of the changed-rectangle path are filled up to this many bytes.
constexpr size_t kPaddedPictureLength = 16368;

class ScreenGrabber {
public:
    struct Options {
        std::shared_ptr<platform::x11::IScreenSource> source;
        bool useGrabThread = false;
    };

    // Makes and opens a grabber for the maximum size; throws what opening throws.
    static std::unique_ptr<ScreenGrabber> Create(int maxWidth, int maxHeight, bool padding,
                                                 Options options);
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // Produces one JPEG picture (whole image or changed part) into buffer and returns its
    // length; 0 when nothing is to be sent this cycle or anything failed.
    size_t GrabFrame(uint8_t* buffer, size_t capacity, CaptureRect& rect, int quality,
                     int tableType, bool iOnly, bool& full);

    // A new maximum size: measures the capture size again and makes the next picture full.
    void SetMaximumSize(int maxWidth, int maxHeight);
    void ResetCaptureSize();
    // One grab into the grab target; false when it was left out.
    bool Blit();
    // Waits for the pending grab; true when it brought a new image, which then becomes the
    // current one. False leaves the roles alone: the previous image is still the screen.
    bool WaitForGrab(bool force);
    bool FindChangedRect(CaptureRect* rect) const;
    bool IsResolutionChanged();

    int CaptureWidth() const { return m_captureWidth; }
    int CaptureHeight() const { return m_captureHeight; }
    bool IsScaling() const { return m_scaling; }
    // The newest grabbed image (bottom-up rows of CaptureWidth() x 4 bytes).
    const std::vector<uint8_t>& CurrentImage() const { return m_buffers[m_current]; }

private:
    ScreenGrabber(int maxWidth, int maxHeight, bool padding, Options options);
    void Open();
    std::optional<platform::x11::CursorImage> ReadCursor();
    // True when the last grab still shows the screen and `cursor` (read here) as it is now.
    bool LastGrabIsCurrent(std::chrono::steady_clock::time_point now,
                           std::optional<platform::x11::CursorImage>& cursor);
    platform::x11::ImageView View(int buffer);
    void GrabThread();
    void WaitNoGrabPending();
    size_t Encode(int image, uint8_t* buffer, size_t capacity, const CaptureRect& rect, int quality,
                  int tableType);
    void FinishPicture(bool newImage);

    std::vector<uint8_t> m_buffers[3];
    int m_current = 0;
    int m_previous = 1;
    int m_target = 2;
    std::vector<uint8_t> m_screenCopy;  // screen-size image of the scaled path
    bool m_targetHoldsGrab = false;     // the grab target holds a grab not yet taken

    // The last grab: when it began and the pointer drawn into it.
    std::chrono::steady_clock::time_point m_lastGrab;
    std::optional<platform::x11::CursorImage> m_lastCursor;
    std::atomic<bool> m_grabDue{true};  // the next grab reads the screen whatever the source says
    AreaScaler m_scaler;

    std::shared_ptr<platform::x11::IScreenSource> m_source;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    int m_captureWidth = 0;
    int m_captureHeight = 0;
    int m_maxWidth;
    int m_maxHeight;
    bool m_scaling = false;
    bool m_forceFull = true;
    bool m_sizeStale = false;  // a new maximum not yet applied

    // Picture state of the changed-rectangle path.
    bool m_padding;
    int m_tinySentCount = 0;
    int m_tinySkipCount = 0;

    bool m_useGrabThread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_grabPending{false};
    std::mutex m_grabMutex;  // one grab or size change at a time
    std::thread m_grabThread;

    std::unique_ptr<JpegEncoder> m_encoder;
};
