/*
 * Runs one capture cycle per pump tick: the chosen strategy waits out the frame interval and
 * captures into the frame buffer, then Send frames the picture with KWPF times and hands it to the
 * handler. The stream lock guards the tick bookkeeping and the frame buffer; an exception ends
 * only the current cycle.
 */
#include "capture/PushSource.h"

#include <stdexcept>

#include "capture/CaptureTrace.h"
#include "capture/KWPFFrameHeader.h"

// Waiting first means the picture is captured right before it is sent; the other strategy holds
// its picture through the wait.
void PushSource::CaptureWaitBeforeFillBuffer::Execute(PushSource& stream) {
    CapturedFrameInfo info;
    stream.WaitForInterval();
    stream.CaptureWithHint(&info, stream.m_iOnlyHint);
    stream.Send(info);
}

void PushSource::CaptureWaitAfterFillBuffer::Execute(PushSource& stream) {
    CapturedFrameInfo info;
    stream.Capture(&info);
    stream.WaitForInterval();
    stream.Send(info);
}

// The frame duration is the interval times 10000, so 100 ms gives 1000000.
PushSource::PushSource(ScreenCaptureHandler* handler, uint32_t intervalMs, size_t reserveSize,
                       bool waitBeforeFillBuffer, CaptureClock& clock)
    : m_frameDuration(static_cast<uint64_t>(intervalMs) * 10000),
      m_handler(handler),
      m_intervalMs(intervalMs),
      m_reserveSize(reserveSize),
      m_waitBeforeFillBuffer(waitBeforeFillBuffer),
      m_clock(clock) {
    if (m_handler == nullptr) {
        throw std::runtime_error("Invalid Parameter.");
    }
}

PushSource::~PushSource() {
    StopPump();
}

void PushSource::StopPump() {
    m_pump.Stop();
}

void PushSource::Start() {
    // Resized and zero-filled at every start; Send refuses a capture larger than this.
    m_frameBuffer.assign(m_reserveSize, 0);
    if (m_waitBeforeFillBuffer) {
        m_strategy = std::make_unique<CaptureWaitBeforeFillBuffer>();
    } else {
        m_strategy = std::make_unique<CaptureWaitAfterFillBuffer>();
    }
    m_pump.Start([this] {
        try {
            m_strategy->Execute(*this);
        } catch (const std::exception&) {
            // a failed cycle sends nothing; the next one runs
        }
        CaptureTraceEndLine();  // one line of timings per cycle
    });
}

void PushSource::Run() {
    // Stored before the pump runs, since picture times are computed relative to it.
    m_runningTick = m_clock.NowMs();
    m_pump.Run();
}

void PushSource::Pause() {
    m_pump.Pause();
}

void PushSource::WaitForInterval() {
    std::lock_guard lock(m_streamLock);
    // One sleep for the rest of the interval rather than many 1 ms ones: the same pace at a
    // fraction of the wake-ups.
    uint32_t now = m_clock.NowMs();
    // Unsigned subtraction keeps elapsed right across a wrap of the tick counter. Example:
    // interval 100, last tick 1000, now 1040 gives elapsed 40 and a sleep of 61; now 1101 gives
    // elapsed 101, which leaves the loop, and 1101 becomes the last tick.
    for (uint32_t elapsed = now - m_lastTick; elapsed <= m_intervalMs; elapsed = now - m_lastTick) {
        m_clock.SleepMs(m_intervalMs + 1 - elapsed);
        now = m_clock.NowMs();
    }
    m_lastTick = now;
}

void PushSource::Send(const CapturedFrameInfo& info) {
    if (info.size == 0) {
        return;  // a cycle without a picture sends nothing
    }
    try {
        std::vector<uint8_t> buffer;
        {
            std::lock_guard lock(m_streamLock);
            const KWPFTimes times = KWPFPictureTimes(m_runningTick, m_lastTick, m_frameDuration);
            if (info.size > m_frameBuffer.size()) {
                throw std::runtime_error("Invalid parameter.");
            }
            buffer = MakePictureFrame(info.kind == ePartialPicture, times, info.rect,
                                      m_frameBuffer.data(), info.size);
        }
        // Framing happens under the lock and delivery outside it; nothing is delivered unless the
        // requested state is running.
        if (m_pump.Requested() != RunStateSync::eRunning) {
            return;
        }
        if (!m_handler->ProcessCaptureData(buffer, info.kind)) {
            throw std::runtime_error("ProcessCaptureData() is failed.");
        }
        // The handler's answer becomes the hint for the next capture of the wait-before strategy.
        m_iOnlyHint = m_handler->TakeIOnlyRequest();
    } catch (const std::exception&) {
        // this picture is lost; the next cycle goes on
    }
}
