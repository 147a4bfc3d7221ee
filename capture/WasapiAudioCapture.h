#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/AudioCaptureInterface.h"
#include "platform/pulse/LoopbackSource.h"

// Loopback capture of what the machine plays, from the monitor of the default output:
// 16-bit stereo at the output's rate (48000 when the encoder cannot take that rate). A
// buffer thread moves every recorded packet into a 1 MiB buffer that FillBuffer empties.
class WasapiAudioCapture : public AudioCaptureInterface {
public:
    static constexpr std::size_t kBufferBytes = 1048576;
    static constexpr int kInitializeTries = 31;

    WasapiAudioCapture(void* owner, std::unique_ptr<pulse::ISoundServer> server);
    ~WasapiAudioCapture() override;
    WasapiAudioCapture(const WasapiAudioCapture&) = delete;
    WasapiAudioCapture& operator=(const WasapiAudioCapture&) = delete;

    // Throws with a short text when the set-up fails.
    void Initialize();

    int GetSampleRate() override;
    bool Start() override;
    bool Stop() override;
    void FillBuffer(const uint8_t*& data, std::size_t& bytes) override;

private:
    void BufferThread();
    // 0 on success, else an error code.
    int propagateBufferOnce();
    void JoinBufferThread();

    std::unique_ptr<pulse::ISoundServer> m_server;
    std::unique_ptr<pulse::ILoopbackStream> m_stream;
    uint32_t m_sampleRate = 0;
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<uint8_t> m_buffer;   // filled by the buffer thread
    std::vector<uint8_t> m_handout;  // lent out by FillBuffer
    std::size_t m_filled = 0;
    std::atomic<bool> m_stop{false};
};

// Null for a null owner or when the set-up fails.
std::unique_ptr<AudioCaptureInterface> CreateWasapiAudioCapture(void* owner);
std::unique_ptr<AudioCaptureInterface> CreateWasapiAudioCapture(
    void* owner, std::unique_ptr<pulse::ISoundServer> server);
