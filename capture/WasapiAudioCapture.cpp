/*
 * Records the monitor of the default sound output. Initialize connects, reads the output's rate,
 * picks the rate to ask for and opens the monitor stream, retrying for about three seconds. Start
 * runs a buffer thread that repeatedly peeks at one packet, appends it to m_buffer under m_lock
 * and releases it; FillBuffer swaps m_buffer with m_handout under the same lock and lends out the
 * filled bytes. Stop stops the stream and joins the thread, and the destructor does the same while
 * a thread is still joinable. Start fails until Initialize has opened a stream.
 */
#include "capture/WasapiAudioCapture.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "capture/CaptureTrace.h"
#include "capture/Mp2Encoder.h"

namespace {

// The rate asked for when the output mixes at a rate the encoder cannot take; the sound
// server resamples.
constexpr uint32_t kFallbackRate = 48000;

void Debug(const char* text) {
    std::fputs(text, stderr);
}

}  // namespace

// The owner is only checked for null by the factories; the capture does not keep it.
WasapiAudioCapture::WasapiAudioCapture(void* /*owner*/, std::unique_ptr<pulse::ISoundServer> server)
    : m_server(std::move(server)) {}

WasapiAudioCapture::~WasapiAudioCapture() {
    if (m_thread.joinable()) {
        // Stops the stream and joins the thread before members such as the stream and the buffers
        // are destroyed.
        Stop();
    }
}

void WasapiAudioCapture::Initialize() {
    // A missing server and a failed connection take the same path: Initialize throws and the
    // factory returns null.
    if (!m_server || !m_server->Connect()) {
        throw std::runtime_error("Can't find device enumrator.");
    }
    pulse::OutputInfo output;
    if (!m_server->DefaultOutput(output)) {
        throw std::runtime_error("Failed GetDefaultAudioEndpoint.");
    }
    if (output.sampleRate == 0) {
        throw std::runtime_error("GetMixFormat is failed.");
    }
    // The encoder decides: an output rate it supports is kept, and any other rate is replaced by
    // kFallbackRate.
    m_sampleRate = Mp2Encoder::SupportsSampleRate(static_cast<int>(output.sampleRate))
                       ? output.sampleRate
                       : kFallbackRate;
    // Both buffers are sized once here; FillBuffer only swaps them, so neither is reallocated
    // while capturing.
    m_buffer.assign(kBufferBytes, 0);
    m_handout.assign(kBufferBytes, 0);
    // Up to 31 attempts 100 ms apart, about 3 seconds in all; attempt counter 30 is the last and
    // throws without sleeping.
    for (int counter = 0;; ++counter) {
        m_stream = m_server->OpenMonitor(output, m_sampleRate);
        if (m_stream) {
            break;
        }
        if (counter + 1 >= kInitializeTries) {
            throw std::runtime_error("Initialize time out.");
        }
        CaptureTrace("!!!!!Retry!!!!! (counter = %d)\n", counter);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int WasapiAudioCapture::GetSampleRate() {
    return static_cast<int>(m_sampleRate);
}

bool WasapiAudioCapture::Start() {
    try {
        if (!m_stream) {
            throw std::runtime_error("Failed Start.");
        }
        // A thread left from an earlier start is joined before m_stop is cleared, so two buffer
        // threads never run at once.
        JoinBufferThread();
        m_stop = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Bytes recorded before this start are dropped.
            m_filled = 0;
        }
        try {
            m_thread = std::thread(&WasapiAudioCapture::BufferThread, this);
        } catch (const std::system_error&) {
            throw std::runtime_error("Failed CreateThread.");
        }
        if (!m_stream->Start()) {
            // The thread is already running when the stream fails to start, so it is joined before
            // the failure is reported.
            JoinBufferThread();
            throw std::runtime_error("Failed Start.");
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool WasapiAudioCapture::Stop() {
    const bool stopped = m_stream && m_stream->Stop();
    // The thread ends even when the stream refused to stop.
    JoinBufferThread();
    return stopped;
}

void WasapiAudioCapture::JoinBufferThread() {
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void WasapiAudioCapture::FillBuffer(const uint8_t*& data, std::size_t& bytes) {
    std::lock_guard<std::mutex> lock(m_lock);
    // After the swap, the bytes just recorded are lent out and the buffer lent last time is
    // written next, so the pointer handed out stays valid until the next FillBuffer; a std::vector
    // swap exchanges storage, so no bytes are copied.
    m_buffer.swap(m_handout);
    data = m_handout.data();
    bytes = m_filled;
    m_filled = 0;
}

void WasapiAudioCapture::BufferThread() {
    Debug("buffer thread start.\n");
    // Above normal priority where the process may raise it; otherwise it stays as it is.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -2);
    while (!m_stop) {
        if (propagateBufferOnce() != 0) {
            Debug("propagateBufferOnce failed.\n");
            // A broken stream fails at once; do not spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    Debug("buffer thread end.\n");
}

int WasapiAudioCapture::propagateBufferOnce() {
    const uint8_t* data = nullptr;
    std::size_t bytes = 0;
    // Waiting briefly for the next packet replaces polling without pause.
    switch (m_stream->Peek(data, bytes, std::chrono::milliseconds(10))) {
        case pulse::ILoopbackStream::Result::eEmpty:
            return 0;
        case pulse::ILoopbackStream::Result::eFailed:
            return 1;
        case pulse::ILoopbackStream::Result::eData:
            break;
    }
    // A frame is 4 bytes of 16-bit stereo, and a trailing partial frame is dropped; a packet under
    // 4 bytes is released and reported as code 2.
    const std::size_t frames = bytes / 4;
    if (frames == 0) {
        m_stream->Release();
        return 2;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A packet that would fill the buffer to its end empties the buffer and is itself dropped:
        // 1 MiB holds about 5.5 seconds at 48000 Hz, 192000 bytes a second.
        if (frames * 4 + m_filled < kBufferBytes) {
            std::memcpy(m_buffer.data() + m_filled, data, frames * 4);
            m_filled += frames * 4;
        } else {
            CaptureTrace("AudioBuffer overflow.\n");
            m_filled = 0;
        }
    }
    // A failed release is code 3; the data was already copied by then.
    return m_stream->Release() ? 0 : 3;
}

std::unique_ptr<AudioCaptureInterface> CreateWasapiAudioCapture(
    void* owner, std::unique_ptr<pulse::ISoundServer> server) {
    // Checked here as well as in the other overload, so a null owner never reaches the set-up.
    if (owner == nullptr) {
        return nullptr;
    }
    try {
        auto capture = std::make_unique<WasapiAudioCapture>(owner, std::move(server));
        capture->Initialize();
        return capture;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::unique_ptr<AudioCaptureInterface> CreateWasapiAudioCapture(void* owner) {
    if (owner == nullptr) {
        return nullptr;
    }
    // The default overload connects to the PulseAudio server under a fixed client name.
    return CreateWasapiAudioCapture(owner, pulse::CreatePulseSoundServer("Skyvane"));
}
