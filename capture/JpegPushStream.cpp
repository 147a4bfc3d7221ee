/*
 * Builds and runs the picture push stream on a PushSource base. Create checks its inputs, sizes
 * the frame buffer with ReserveFor, opens the ScreenGrabber and then calls Start. Capture grabs
 * one JPEG into that buffer and reports its kind, length and rectangle. ChangeParameter and
 * ChangeSize take the same StreamLock, so pace, quality, table type and maximum size never change
 * during a grab.
 */
#include "capture/JpegPushStream.h"

#include <stdexcept>

#include "capture/DebugSettings.h"
#include "platform/x11/X11ScreenSource.h"

CJpegPushStream2::Environment CJpegPushStream2::Environment::FromSystem() {
    Environment env;
    env.source = std::make_shared<platform::x11::X11ScreenSource>();
    env.clock = &CaptureClock::System();
    env.waitBeforeFillBuffer = DebugSettings::Instance().GetWaitBeforeFillBuffer();
    env.useGrabThread = DebugSettings::Instance().GetUseCaptureThread();
    return env;
}

// Four bytes per pixel plus 65536 bytes of headroom, multiplied in size_t so large sizes do not
// overflow int: 1920x1080 gives 8294400 + 65536 = 8359936 bytes.
size_t CJpegPushStream2::ReserveFor(int maxWidth, int maxHeight) {
    if (maxWidth <= 0 || maxHeight <= 0) {
        throw std::runtime_error("Invalid Parameter.");
    }
    return static_cast<size_t>(maxWidth) * maxHeight * 4 + 65536;
}

std::unique_ptr<CJpegPushStream2> CJpegPushStream2::Create(ScreenCaptureHandler* handler,
                                                           uint32_t intervalMs, int tableType,
                                                           int quality, bool iOnly, int maxWidth,
                                                           int maxHeight, bool padding) {
    // Checked here so an invalid call fails before FromSystem builds an X11 source.
    if (handler == nullptr) {
        throw std::runtime_error("Invalid Parameter.");
    }
    return Create(handler, intervalMs, tableType, quality, iOnly, maxWidth, maxHeight, padding,
                  Environment::FromSystem());
}

std::unique_ptr<CJpegPushStream2> CJpegPushStream2::Create(ScreenCaptureHandler* handler,
                                                           uint32_t intervalMs, int tableType,
                                                           int quality, bool iOnly, int maxWidth,
                                                           int maxHeight, bool padding,
                                                           Environment env) {
    if (handler == nullptr || !env.source) {
        throw std::runtime_error("Invalid Parameter.");
    }
    // The constructor dereferences the clock for PushSource, so a null clock must be replaced
    // before construction.
    if (env.clock == nullptr) {
        env.clock = &CaptureClock::System();
    }
    std::unique_ptr<CJpegPushStream2> stream(new CJpegPushStream2(
        handler, intervalMs, tableType, quality, iOnly, maxWidth, maxHeight, std::move(env)));
    // OpenGrabber is virtual and is called after construction, so an override takes effect, and
    // the grabber exists before Start. If it throws, the unique_ptr deletes the stream and its
    // destructor stops the pump.
    stream->OpenGrabber(padding);
    stream->Start();
    return stream;
}

// ReserveFor runs first and throws for a non-positive size. The PushSource base is initialised
// before m_env, so it still reads env before the move below.
CJpegPushStream2::CJpegPushStream2(ScreenCaptureHandler* handler, uint32_t intervalMs,
                                   int tableType, int quality, bool iOnly, int maxWidth,
                                   int maxHeight, Environment env)
    : PushSource(handler, intervalMs, ReserveFor(maxWidth, maxHeight), env.waitBeforeFillBuffer,
                 *env.clock),
      m_iOnly(iOnly),
      m_quality(quality),
      m_tableType(tableType),
      m_maxWidth(maxWidth),
      m_maxHeight(maxHeight),
      m_env(std::move(env)) {}

CJpegPushStream2::~CJpegPushStream2() {
    // The pump uses the grabber: it ends first.
    StopPump();
}

void CJpegPushStream2::OpenGrabber(bool padding) {
    m_grabber = ScreenGrabber::Create(m_maxWidth, m_maxHeight, padding,
                                      {m_env.source, m_env.useGrabThread});
}

void CJpegPushStream2::CaptureWithHint(CapturedFrameInfo* info, bool hint) {
    {
        // The hint can only set m_iOnly, and nothing here sets it back to false, so later captures
        // keep it. The lock is released before Capture, which takes it again itself.
        std::lock_guard lock(StreamLock());
        if (hint) {
            m_iOnly = true;
        }
    }
    Capture(info);
}

void CJpegPushStream2::Capture(CapturedFrameInfo* info) {
    std::lock_guard lock(StreamLock());
    if (info == nullptr) {
        return;
    }
    // Reset first, so a GrabFrame that throws leaves a size of 0 behind.
    info->size = 0;
    std::vector<uint8_t>& buffer = FrameBuffer();
    bool full = false;
    CaptureRect rect;
    const size_t length = m_grabber->GrabFrame(buffer.data(), buffer.size(), rect, m_quality,
                                               m_tableType, m_iOnly, full);
    info->kind = full ? eFullPicture : ePartialPicture;
    info->size = length;
    info->rect = rect;
}

bool CJpegPushStream2::ChangeParameter(uint32_t intervalMs, int tableType, int quality) {
    std::lock_guard lock(StreamLock());
    SetIntervalMs(intervalMs);
    m_tableType = tableType;
    m_quality = quality;
    return true;
}

void CJpegPushStream2::ChangeSize(int maxWidth, int maxHeight) {
    std::lock_guard lock(StreamLock());
    // A larger maximum needs a larger frame buffer: pictures of the new size must fit.
    const size_t reserve = ReserveFor(maxWidth, maxHeight);
    // The buffer only grows: going from 1280x720 (3751936 bytes) to 1920x1080 (8359936)
    // reallocates and zeroes it, while going back keeps the larger buffer. ReserveFor throws for a
    // non-positive size before anything changes.
    if (reserve > FrameBuffer().size()) {
        FrameBuffer().assign(reserve, 0);
        SetReserveSize(reserve);
    }
    m_maxWidth = maxWidth;
    m_maxHeight = maxHeight;
    try {
        m_grabber->SetMaximumSize(maxWidth, maxHeight);
    } catch (const std::exception&) {
        // measured again at the next picture
    }
}
