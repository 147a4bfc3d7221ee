#pragma once
// Paced capture on a pump thread: once per frame interval the stream captures one picture
// into its frame buffer, puts a KWPF header in front of it and hands it to the handler.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/CaptureClock.h"
#include "capture/CapturePump.h"
#include "capture/CaptureRect.h"
#include "capture/RunStateSync.h"
#include "capture/ScreenCaptureHandler.h"

// The result of one capture; a size of 0 means there is nothing to send.
struct CapturedFrameInfo {
    CaptureDataType kind = eFullPicture;
    size_t size = 0;
    CaptureRect rect;
};

class PushSource {
public:
    // One capture cycle: the order of waiting for the interval and capturing.
    class CaptureStrategy {
    public:
        virtual ~CaptureStrategy() = default;
        virtual void Execute(PushSource& stream) = 0;
    };
    // Wait, capture (passing the handler's I-only hint), send.
    class CaptureWaitBeforeFillBuffer : public CaptureStrategy {
    public:
        void Execute(PushSource& stream) override;
    };
    // Capture, wait, send.
    class CaptureWaitAfterFillBuffer : public CaptureStrategy {
    public:
        void Execute(PushSource& stream) override;
    };

    virtual ~PushSource();
    PushSource(const PushSource&) = delete;
    PushSource& operator=(const PushSource&) = delete;

    // Sets the stream running and waits (up to 5000 ms) for the pump to confirm.
    virtual void Run();
    // Pauses the stream and waits (up to 5000 ms) for the pump to finish its cycle.
    virtual void Pause();
    // Sizes the frame buffer, picks the strategy and starts the pump thread (paused).
    virtual void Start();
    virtual void CaptureWithHint(CapturedFrameInfo* info, bool hint) = 0;
    virtual void Capture(CapturedFrameInfo* info) = 0;

    RunStateSync::State GetRequestedState() const { return m_pump.Requested(); }

protected:
    PushSource(ScreenCaptureHandler* handler, uint32_t intervalMs, size_t reserveSize,
               bool waitBeforeFillBuffer, CaptureClock& clock);

    // Ends the pump thread; the derived destructor calls it before its members go.
    void StopPump();
    // Waits until more than the frame interval has passed since the last cycle.
    void WaitForInterval();
    // Frames the captured picture and delivers it while the stream is running.
    void Send(const CapturedFrameInfo& info);

    std::mutex& StreamLock() { return m_streamLock; }
    // Only under the stream lock.
    std::vector<uint8_t>& FrameBuffer() { return m_frameBuffer; }
    void SetIntervalMs(uint32_t ms) { m_intervalMs = ms; }
    size_t ReserveSize() const { return m_reserveSize; }
    void SetReserveSize(size_t size) { m_reserveSize = size; }

private:
    std::vector<uint8_t> m_frameBuffer;
    const uint64_t m_frameDuration;
    ScreenCaptureHandler* m_handler;
    std::atomic<uint32_t> m_runningTick{0};
    uint32_t m_lastTick = 0;
    uint32_t m_intervalMs;
    size_t m_reserveSize;
    bool m_waitBeforeFillBuffer;
    std::unique_ptr<CaptureStrategy> m_strategy;
    std::mutex m_streamLock;
    bool m_iOnlyHint = false;
    CaptureClock& m_clock;
    // Last, so that its thread ends before any member its cycle reads goes.
    CapturePump m_pump{std::chrono::milliseconds(100)};
};
