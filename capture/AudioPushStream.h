#pragma once
// The sound push stream: a pump thread that every 15 ms takes the PCM gathered by the
// loopback capture, encodes it to MP2 and delivers each batch of frames as one buffer of
// KWPF frames of the kind eSound.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/AudioCaptureInterface.h"
#include "capture/CaptureClock.h"
#include "capture/CapturePump.h"
#include "capture/KWPFFrameHeader.h"
#include "capture/MP2EncoderHandler.h"
#include "capture/Mp2Encoder.h"
#include "capture/RunStateSync.h"
#include "capture/ScreenCaptureHandler.h"

// Held around every delivery of a sound buffer, so sound deliveries never overlap.
std::mutex& SoundDeliveryLock();

class PushSource2 {
public:
    virtual ~PushSource2();
    PushSource2(const PushSource2&) = delete;
    PushSource2& operator=(const PushSource2&) = delete;

    // Sets the stream running and waits (up to 5000 ms) for the pump to confirm.
    virtual void Run();
    // Requests the pause and waits (up to 5000 ms) for the pump's cycle to end.
    virtual void Pause();
    // Starts the pump thread, paused. Throws when it already runs or cannot be made.
    virtual void Start();
    // One pump cycle's work.
    virtual void CaptureOnce() = 0;

    // Frames every MP2 frame behind a KWPF header (all with start and stop) and delivers the
    // buffer while the stream is running. Failures are dropped.
    static void SendEncodedFrames(PushSource2& stream,
                                  const std::vector<std::vector<uint8_t>>& frames,
                                  CaptureDataType kind, uint64_t start, uint64_t stop);

    RunStateSync::State GetRequestedState() const { return m_pump.Requested(); }

protected:
    PushSource2(ScreenCaptureHandler* handler, uint32_t intervalMs, CaptureClock& clock);
    // Ends and joins the pump thread; the derived destructor calls it before its members go.
    void StopPump();

private:
    void WaitForInterval();

    ScreenCaptureHandler* m_handler;
    std::atomic<uint32_t> m_runningTick{0};
    uint32_t m_lastTick = 0;  // pump thread only
    const uint32_t m_intervalMs;
    CaptureClock& m_clock;
    // Last, so that its thread ends before any member its cycle reads goes.
    CapturePump m_pump{std::chrono::milliseconds(50)};
};

class CAudioPushStream2 : public PushSource2 {
public:
    static constexpr uint32_t kPumpIntervalMs = 15;
    // Makes the capture source; the argument is the owner passed to it.
    using SourceFactory = std::function<std::unique_ptr<AudioCaptureInterface>(void* owner)>;

    // Packs each batch of encoded frames into one delivery, with the running time stamps.
    class MP2Handler : public MP2EncoderHandler {
    public:
        explicit MP2Handler(CAudioPushStream2& stream) : m_stream(stream) {}
        bool HandleFrames(const std::vector<std::vector<uint8_t>>& frames) override;
        KWPFTimes Times() const;

    private:
        CAudioPushStream2& m_stream;
        mutable std::mutex m_mutex;
        KWPFSoundClock m_clock;  // 0 / 240000 at first
    };

    // Null without a handler or when the source, the encoder or the pump cannot be made.
    static std::unique_ptr<CAudioPushStream2> Create(ScreenCaptureHandler* handler);
    static std::unique_ptr<CAudioPushStream2> Create(ScreenCaptureHandler* handler,
                                                     SourceFactory factory,
                                                     CaptureClock& clock = CaptureClock::System());
    ~CAudioPushStream2() override;

    void Run() override;
    void Pause() override;
    void Start() override;
    void CaptureOnce() override;

private:
    CAudioPushStream2(ScreenCaptureHandler* handler, SourceFactory factory, CaptureClock& clock);
    std::shared_ptr<MP2Handler> CurrentPackager();

    SourceFactory m_factory;
    std::unique_ptr<AudioCaptureInterface> m_source;
    std::unique_ptr<Mp2Encoder> m_encoder;  // pump thread only once started
    std::mutex m_packagerLock;
    // Replaced at each run; the pump keeps the one it is using alive until it is done.
    std::shared_ptr<MP2Handler> m_packager;
};
