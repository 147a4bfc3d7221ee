/*
 * Grabs the screen into one of three bottom-up buffers whose roles rotate, compares the newest
 * grab with the image of the last picture and encodes either the whole image or the changed box of
 * 16-pixel blocks as JPEG. GrabFrame drives each picture: it measures the size again when needed,
 * grabs directly or takes the grab thread's grab, picks the rectangle, encodes, and lets
 * FinishPicture rotate the roles and ask for the next grab. Blit writes only into the target
 * buffer, WaitForGrab swaps target and current, and FinishPicture swaps current and previous, so
 * the grab thread can fill the target while the other two stay untouched. m_grabMutex keeps a grab
 * and a size change apart, and m_grabPending and m_grabDue are atomics shared with the grab
 * thread.
 */
#include "capture/ScreenGrabber.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "capture/CaptureTrace.h"
#include "capture/JpegEncoder.h"

namespace {

using Clock = std::chrono::steady_clock;
// How long WaitNoGrabPending waits for the grab thread to clear a pending grab before it throws.
constexpr auto kGrabTimeout = std::chrono::milliseconds(5000);
// The screen is read at least this often, even when the source reports it unchanged.
constexpr auto kLongestGrabInterval = std::chrono::milliseconds(1000);

int ElapsedMs(Clock::time_point since) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Rounds up to a multiple of 16: 1366 gives 1376.
int RoundUp16(int n) {
    return (n + 15) / 16 * 16;
}
// Rounds down to the start of a 16-pixel block: 37 gives 32.
int Block(int n) {
    return n / 16 * 16;
}

// Reads one 32-bit pixel through memcpy, so the row need not be aligned for uint32_t.
uint32_t PixelAt(const uint8_t* p, int x) {
    uint32_t v;
    std::memcpy(&v, p + 4 * static_cast<size_t>(x), 4);
    return v;
}

// The first pixel at which two rows that are known to differ differ; 16 pixels are skipped
// at a time while they are equal.
int FirstDifferentPixel(const uint8_t* a, const uint8_t* b, int width) {
    // Each 16-pixel step compares 64 bytes at once; the pixel loop then finds the exact pixel
    // inside the first unequal block or in a tail shorter than 16 pixels.
    int x = 0;
    while (x + 16 <= width && std::memcmp(a + 4 * x, b + 4 * x, 64) == 0) {
        x += 16;
    }
    while (PixelAt(a, x) == PixelAt(b, x)) {
        ++x;
    }
    return x;
}

// Scans from the right in 64-byte steps, then steps back one pixel at a time: with width 100 and
// only pixel 40 changed, x stops at 52 and the pixel loop returns 40.
int LastDifferentPixel(const uint8_t* a, const uint8_t* b, int width) {
    int x = width;  // one past the pixels still to look at
    while (x >= 16 && std::memcmp(a + 4 * (x - 16), b + 4 * (x - 16), 64) == 0) {
        x -= 16;
    }
    do {
        --x;
    } while (PixelAt(a, x) == PixelAt(b, x));
    return x;
}

}  // namespace

// Above the maximum, the side with the larger ratio gets its maximum and the other is divided by
// that ratio and rounded to the nearest multiple of 16: 1920x1080 into 1280x1024 gives rw 1.5,
// (720 + 8) / 16 floored to 45, so 1280x720 with scaling. Within the maximum each side is only
// rounded up to 16, 1366x768 giving 1376x768 without scaling.
CaptureSize ComputeCaptureSize(int screenWidth, int screenHeight, int maxWidth, int maxHeight) {
    if (screenWidth > maxWidth || screenHeight > maxHeight) {
        const double rw = static_cast<double>(screenWidth) / maxWidth;
        const double rh = static_cast<double>(screenHeight) / maxHeight;
        if (rw > rh) {
            return {maxWidth, static_cast<int>(std::floor((screenHeight / rw + 8) / 16)) * 16,
                    true};
        }
        return {static_cast<int>(std::floor((screenWidth / rh + 8) / 16)) * 16, maxHeight, true};
    }
    return {RoundUp16(screenWidth), RoundUp16(screenHeight), false};
}

bool FindChangedRect(const uint8_t* current, const uint8_t* previous, int width, int height,
                     CaptureRect* rect) {
    if (rect == nullptr) {
        throw std::runtime_error("pRect is null.");
    }
    const auto start = Clock::now();
    // The box starts inverted so that the first changed row sets every side; when no row differs
    // it is written out as it started and only the false result tells the caller.
    int left = width - 1, top = height - 1, right = 0, bottom = 0;
    bool changed = false;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int row = 0; row < height; ++row) {
        const uint8_t* cur = current + row * rowBytes;
        const uint8_t* prev = previous + row * rowBytes;
        // Equal rows are dismissed with one memcmp, so the pixel searches below only see rows that
        // differ, which they rely on to stop.
        if (std::memcmp(cur, prev, rowBytes) == 0) {
            continue;
        }
        // The first and the last differing pixel of the row decide its share of the box.
        const int first = FirstDifferentPixel(cur, prev, width);
        const int last = LastDifferentPixel(cur, prev, width);
        // Row 0 of the buffer is the bottom of the screen: with height 768, row 0 is y 767, whose
        // block spans 752 to 767.
        const int y = height - 1 - row;  // rows are stored bottom-up
        top = std::min(top, Block(y));
        // The block end is clipped to the last row, which matters when the height is not a
        // multiple of 16, as a maximum height on the scaled path may be.
        bottom = std::max(bottom, std::min(Block(y) + 15, height - 1));
        left = std::min(left, Block(first));
        // A changed pixel at x 40 widens the box to columns 32 through 47, clipped to the last
        // column.
        right = std::max(right, std::min(Block(last) + 15, width - 1));
        changed = true;
    }
    *rect = {left, top, right, bottom};
    CaptureTrace("D:%3d[ms],", ElapsedMs(start));
    return changed;
}

std::unique_ptr<ScreenGrabber> ScreenGrabber::Create(int maxWidth, int maxHeight, bool padding,
                                                     Options options) {
    // A grabber without a source throws before anything is allocated.
    if (!options.source) {
        throw std::runtime_error("Invalid Parameter.");
    }
    std::unique_ptr<ScreenGrabber> grabber(
        new ScreenGrabber(maxWidth, maxHeight, padding, std::move(options)));
    // Open sizes the buffers before the grab thread starts, so the thread never sees them unset;
    // if Open throws, the unique_ptr deletes the grabber and its destructor joins any started
    // thread.
    grabber->Open();
    return grabber;
}

ScreenGrabber::ScreenGrabber(int maxWidth, int maxHeight, bool padding, Options options)
    : m_source(std::move(options.source)),
      m_maxWidth(maxWidth),
      m_maxHeight(maxHeight),
      m_padding(padding),
      m_useGrabThread(options.useGrabThread) {}

ScreenGrabber::~ScreenGrabber() {
    // The grab thread checks m_stop once each millisecond, so the join waits at most for one grab
    // in progress.
    m_stop = true;
    if (m_grabThread.joinable()) {
        m_grabThread.join();
    }
}

void ScreenGrabber::Open() {
    ResetCaptureSize();
    m_encoder = JpegEncoder::Create();
    // Without the grab thread, GrabFrame grabs on the caller's thread instead.
    if (m_useGrabThread) {
        try {
            m_grabThread = std::thread(&ScreenGrabber::GrabThread, this);
        } catch (const std::system_error&) {
            throw std::runtime_error("Failed CreateThread.");
        }
    }
}

void ScreenGrabber::ResetCaptureSize() {
    // Excludes a grab in progress on the grab thread; a grab pending for the old size is
    // dropped, the next picture asks for a fresh one.
    std::lock_guard lock(m_grabMutex);
    // A non-positive screen or maximum throws before any member is changed, leaving the old size
    // and buffers in place.
    const platform::x11::ScreenSize screen = m_source->GetScreenSize();
    if (screen.width <= 0 || screen.height <= 0 || m_maxWidth <= 0 || m_maxHeight <= 0) {
        throw std::runtime_error("Invalid screen size.");
    }
    m_screenWidth = screen.width;
    m_screenHeight = screen.height;
    const CaptureSize size =
        ComputeCaptureSize(m_screenWidth, m_screenHeight, m_maxWidth, m_maxHeight);
    m_captureWidth = size.width;
    m_captureHeight = size.height;
    m_scaling = size.scaling;
    const size_t imageSize = static_cast<size_t>(m_captureWidth) * 4 * m_captureHeight;
    // All three buffers are resized and zeroed, so every role holds an image of the new capture
    // size.
    for (auto& buffer : m_buffers) {
        buffer.assign(imageSize, 0);
    }
    if (m_scaling) {
        // The scaled path grabs the whole screen into this copy and scales it into the target; the
        // unscaled path grabs straight into the target, so the copy is released.
        m_screenCopy.assign(static_cast<size_t>(m_screenWidth) * 4 * m_screenHeight, 0);
    } else {
        m_screenCopy.clear();
        m_screenCopy.shrink_to_fit();
    }
    // Every earlier grab belonged to the old size: none may be taken, the next grab must read the
    // screen, and a pending grab is cancelled under the same lock the grab thread holds while
    // grabbing.
    m_targetHoldsGrab = false;
    m_grabDue = true;
    m_grabPending = false;
}

void ScreenGrabber::SetMaximumSize(int maxWidth, int maxHeight) {
    m_maxWidth = maxWidth;
    m_maxHeight = maxHeight;
    // m_sizeStale stays set if ResetCaptureSize throws, so the next GrabFrame tries the new size
    // again.
    m_forceFull = true;
    m_sizeStale = true;
    ResetCaptureSize();
    m_sizeStale = false;
}

platform::x11::ImageView ScreenGrabber::View(int buffer) {
    // Points at the last row with a negative stride: row 0 of the view is the top of the screen
    // and lies at the end of the buffer, which keeps the buffer bottom-up.
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(m_captureWidth) * 4;
    return {m_buffers[buffer].data() + rowBytes * (m_captureHeight - 1), m_captureWidth,
            m_captureHeight, -rowBytes};
}

bool ScreenGrabber::Blit() {
    const auto start = Clock::now();
    std::optional<platform::x11::CursorImage> cursor;
    // When the last grab is still current nothing is read and the target's state is left alone, so
    // WaitForGrab finds no new image and the previous image stands for the screen.
    if (LastGrabIsCurrent(start, cursor)) {
        CaptureTrace("B:%4d[ms],", ElapsedMs(start));
        return false;
    }
    // Cleared before the grab so that a failed grab is never taken as a new image.
    m_targetHoldsGrab = false;
    const platform::x11::ImageView target = View(m_target);
    // Columns and rows beyond the screen (rounding up to 16) are never drawn.
    const platform::x11::ImageView screen =
        m_scaling
            ? platform::x11::ImageView{m_screenCopy.data(), m_screenWidth, m_screenHeight,
                                       static_cast<std::ptrdiff_t>(m_screenWidth) * 4}
            : platform::x11::ImageView{target.data, m_screenWidth, m_screenHeight, target.stride};
    try {
        m_source->Grab(screen);
    } catch (const std::exception&) {
        // After a failed grab, the next one may not be left out, whatever the source reports.
        m_grabDue = true;
        throw;
    }
    // The pointer read by LastGrabIsCurrent is reused, so the pointer drawn is the one that was
    // compared.
    if (!cursor) {
        cursor = ReadCursor();
    }
    if (cursor) {
        // The pointer is drawn at screen size before any scaling, so it is scaled together with
        // the picture.
        platform::x11::DrawCursorImage(screen, *cursor);
    }
    if (m_scaling) {
        m_scaler.Scale(screen, target);
    }
    // The one-second limit counts from the start of this grab.
    m_lastGrab = start;
    m_lastCursor = std::move(cursor);
    m_grabDue = false;
    m_targetHoldsGrab = true;
    CaptureTrace("B:%4d[ms],", ElapsedMs(start));
    return true;
}

bool ScreenGrabber::LastGrabIsCurrent(Clock::time_point now,
                                      std::optional<platform::x11::CursorImage>& cursor) {
    // A grab is needed after a failure or size change, once a second has passed since the last
    // grab, or when the source reports a possible change.
    if (m_grabDue || now - m_lastGrab >= kLongestGrabInterval || m_source->MayHaveChanged()) {
        return false;
    }
    // Asked again after reading the pointer: by then the source has heard of every drawing
    // finished before the pointer was read.
    cursor = ReadCursor();
    return cursor == m_lastCursor && !m_source->MayHaveChanged();
}

std::optional<platform::x11::CursorImage> ScreenGrabber::ReadCursor() {
    try {
        return m_source->GetCursor();
    } catch (const std::exception&) {
        return std::nullopt;  // the picture simply has no pointer
    }
}

// Polls each millisecond; the 5-second timeout throws, which GrabFrame turns into a picture of
// length 0.
void ScreenGrabber::WaitNoGrabPending() {
    const auto start = Clock::now();
    while (m_grabPending) {
        if (Clock::now() - start > kGrabTimeout) {
            throw std::runtime_error("BitBlt is timeout.");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool ScreenGrabber::WaitForGrab(bool force) {
    if (m_useGrabThread) {
        if (force) {
            // A forced picture asks for a grab made now, so an older grab already waiting in the
            // target is overwritten by a fresh one.
            m_grabPending = true;
        }
        WaitNoGrabPending();
    }
    // Without a grab thread, this is the result of the Blit that GrabFrame just made.
    if (!m_targetHoldsGrab) {
        return false;
    }
    m_targetHoldsGrab = false;
    // The grabbed target becomes the current image and the old current buffer becomes the next
    // target.
    std::swap(m_target, m_current);
    return true;
}

bool ScreenGrabber::FindChangedRect(CaptureRect* rect) const {
    // Compares the newest grab with the image of the last picture.
    return ::FindChangedRect(m_buffers[m_current].data(), m_buffers[m_previous].data(),
                             m_captureWidth, m_captureHeight, rect);
}

bool ScreenGrabber::IsResolutionChanged() {
    const platform::x11::ScreenSize screen = m_source->GetScreenSize();
    return screen.width != m_screenWidth || screen.height != m_screenHeight;
}

void ScreenGrabber::GrabThread() {
    while (!m_stop) {
        // Checked again under the lock: a size change may have cancelled the grab while this
        // thread waited.
        if (m_grabPending) {
            std::lock_guard lock(m_grabMutex);
            if (m_grabPending) {
                try {
                    // A grab that was left out still clears the pending flag, and WaitForGrab then
                    // finds no new image.
                    Blit();
                    m_grabPending = false;
                } catch (const std::exception&) {
                    // stays pending: tried again
                }
                CaptureTraceEndLine();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

size_t ScreenGrabber::Encode(int image, uint8_t* buffer, size_t capacity, const CaptureRect& rect,
                             int quality, int tableType) {
    return m_encoder->Encode(m_buffers[image].data(), m_captureWidth, m_captureHeight, rect, buffer,
                             capacity, quality, tableType);
}

void ScreenGrabber::FinishPicture(bool newImage) {
    if (newImage) {
        // The image just sent becomes the previous one for the next comparison; without a new
        // image, the previous one is still the screen and stays.
        std::swap(m_current, m_previous);
    }
    if (m_useGrabThread) {
        // Asks the grab thread for the next grab right after a picture, so the grab starts now
        // rather than when the next picture is asked for.
        m_grabPending = true;
    }
}

size_t ScreenGrabber::GrabFrame(uint8_t* buffer, size_t capacity, CaptureRect& rect, int quality,
                                int tableType, bool iOnly, bool& full) {
    try {
        // A screen that changed size is measured again before anything is read from it:
        // reading the old size from a smaller screen fails.
        if (m_sizeStale || IsResolutionChanged()) {
            ResetCaptureSize();
            m_sizeStale = false;
            m_forceFull = true;
        }
        if (!m_useGrabThread) {
            // Without the thread the grab is made here, and WaitForGrab only takes it.
            Blit();
        }
        size_t length = 0;
        bool newImage = false;
        if (m_forceFull || iOnly) {
            // Without a new image, the previous image is encoded, since it still shows the screen.
            newImage = WaitForGrab(m_forceFull);
            rect = {0, 0, m_captureWidth - 1, m_captureHeight - 1};
            length = Encode(newImage ? m_current : m_previous, buffer, capacity, rect, quality,
                            tableType);
            m_forceFull = false;
            full = true;
        } else {
            // Without a new image the screen is the previous one: nothing changed.
            newImage = WaitForGrab(false);
            if (newImage && FindChangedRect(&rect)) {
                full = rect == CaptureRect{0, 0, m_captureWidth - 1, m_captureHeight - 1};
                m_tinySentCount = 0;
                m_tinySkipCount = 0;
            } else {
                full = false;
                // With nothing changed, a 16x16 block at the corner is sent the first 15 times in
                // a row; after that the skip count runs 1 to 300 with no picture, and at 301 it
                // resets to 0 and one picture is sent, so one cycle in 301. Any change resets both
                // counts.
                rect = {0, 0, 15, 15};
                if (m_tinySentCount < 15) {
                    ++m_tinySentCount;
                } else if (++m_tinySkipCount <= 300) {
                    CaptureTrace("Skipped tiny screen capture : nTinySkipCount=%d\n",
                                 m_tinySkipCount);
                    FinishPicture(newImage);
                    return 0;
                } else {
                    m_tinySkipCount = 0;
                    CaptureTrace("Send tiny screen capture    : nTinySkipCount=%d\n",
                                 m_tinySkipCount);
                }
            }
            length = Encode(newImage ? m_current : m_previous, buffer, capacity, rect, quality,
                            tableType);
            // Padding applies only on this path and only when the caller's buffer can hold 16368
            // bytes; shorter pictures are zero-filled up to that length.
            if (m_padding && length < kPaddedPictureLength && capacity >= kPaddedPictureLength) {
                std::memset(buffer + length, 0, kPaddedPictureLength - length);
                length = kPaddedPictureLength;
            }
        }
        FinishPicture(newImage);
        return length;
    } catch (const std::exception&) {
        // The previous image may no longer be the newest grab: the next one reads the screen.
        m_grabDue = true;
        if (m_useGrabThread) {
            m_grabPending = true;  // the next picture starts from a fresh grab
        }
        return 0;
    }
}
