#include "capture/AudioPushStream.h"

#include <stdexcept>

#include "capture/CaptureTrace.h"
#include "capture/WasapiAudioCapture.h"

std::mutex& SoundDeliveryLock() {
    static std::mutex lock;
    return lock;
}

PushSource2::PushSource2(ScreenCaptureHandler* handler, uint32_t intervalMs, CaptureClock& clock)
    : m_handler(handler), m_intervalMs(intervalMs), m_clock(clock) {}

PushSource2::~PushSource2() {
    StopPump();
}

void PushSource2::StopPump() {
    m_pump.Stop();
}

void PushSource2::Start() {
    m_pump.Start([this] {
        WaitForInterval();
        CaptureOnce();
    });
}

void PushSource2::Run() {
    m_runningTick = m_clock.NowMs();
    m_pump.Run();
}

void PushSource2::Pause() {
    m_pump.Pause();
}

void PushSource2::WaitForInterval() {
    uint32_t now = m_clock.NowMs();
    while (static_cast<uint32_t>(now - m_lastTick) <= m_intervalMs) {
        m_clock.SleepMs(1);
        now = m_clock.NowMs();
    }
    m_lastTick = now;
}

void PushSource2::SendEncodedFrames(PushSource2& stream,
                                    const std::vector<std::vector<uint8_t>>& frames,
                                    CaptureDataType kind, uint64_t start, uint64_t stop) {
    try {
        std::vector<uint8_t> buffer = MakeSoundBuffer(frames, KWPFTimes{start, stop});
        if (stream.m_pump.Requested() != RunStateSync::eRunning) {
            return;
        }
        std::lock_guard<std::mutex> lock(SoundDeliveryLock());
        if (!stream.m_handler->ProcessCaptureData(buffer, kind)) {
            throw std::runtime_error("ProcessCaptureData() is failed.");
        }
    } catch (const std::exception&) {
        // The batch is lost; the pump goes on.
    }
}

bool CAudioPushStream2::MP2Handler::HandleFrames(const std::vector<std::vector<uint8_t>>& frames) {
    const KWPFTimes times = Times();
    try {
        PushSource2::SendEncodedFrames(m_stream, frames, eSound, times.start, times.stop);
    } catch (...) {
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock.Advance();
    return true;
}

KWPFTimes CAudioPushStream2::MP2Handler::Times() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clock.Current();
}

CAudioPushStream2::CAudioPushStream2(ScreenCaptureHandler* handler, SourceFactory factory,
                                     CaptureClock& clock)
    : PushSource2(handler, kPumpIntervalMs, clock), m_factory(std::move(factory)) {}

CAudioPushStream2::~CAudioPushStream2() {
    StopPump();
    if (m_source) {
        m_source->Stop();
    }
}

std::unique_ptr<CAudioPushStream2> CAudioPushStream2::Create(ScreenCaptureHandler* handler) {
    return Create(handler, [](void* owner) { return CreateWasapiAudioCapture(owner); });
}

std::unique_ptr<CAudioPushStream2> CAudioPushStream2::Create(ScreenCaptureHandler* handler,
                                                             SourceFactory factory,
                                                             CaptureClock& clock) {
    if (handler == nullptr || !factory) {
        return nullptr;
    }
    try {
        std::unique_ptr<CAudioPushStream2> stream(
            new CAudioPushStream2(handler, std::move(factory), clock));
        stream->Start();
        return stream;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void CAudioPushStream2::Start() {
    m_source = m_factory(this);
    if (!m_source) {
        throw std::runtime_error("CreateWasapiAudioCapture is failed.");
    }
    m_encoder = Mp2Encoder::Create(m_source->GetSampleRate());
    if (!m_encoder) {
        throw std::runtime_error("Mp2Encoder::Create is failed.");
    }
    PushSource2::Start();
}

void CAudioPushStream2::Run() {
    {
        auto packager = std::make_shared<MP2Handler>(*this);
        std::lock_guard<std::mutex> lock(m_packagerLock);
        m_packager.swap(packager);
    }
    m_source->Start();
    PushSource2::Run();
}

void CAudioPushStream2::Pause() {
    m_source->Stop();
    PushSource2::Pause();
}

std::shared_ptr<CAudioPushStream2::MP2Handler> CAudioPushStream2::CurrentPackager() {
    std::lock_guard<std::mutex> lock(m_packagerLock);
    return m_packager;
}

void CAudioPushStream2::CaptureOnce() {
    try {
        const uint8_t* data = nullptr;
        std::size_t bytes = 0;
        m_source->FillBuffer(data, bytes);
        CaptureTrace("GetCaptureBuffer = %ld\n", static_cast<long>(bytes));
        if (bytes != 0) {
            const std::shared_ptr<MP2Handler> packager = CurrentPackager();
            m_encoder->Encode(packager.get(), data, bytes);
        }
    } catch (const std::exception&) {
        // This cycle's sound is lost.
    }
}
