#pragma once
// Loopback capture of what the machine plays: the sound server, its default output and a
// recording stream on that output's monitor, 16-bit stereo little-endian PCM.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pulse {

struct OutputInfo {
    std::string name;
    std::string monitorSource;
    uint32_t sampleRate = 0;  // the output's own mixing rate
};

class ILoopbackStream {
public:
    enum class Result { eData, eEmpty, eFailed };

    virtual ~ILoopbackStream() = default;
    // Drops anything recorded while stopped, then records.
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual uint32_t SampleRate() const = 0;
    // The next recorded packet: eData with a pointer valid until Release(); eEmpty when
    // nothing arrived within `wait`; eFailed when the stream is broken.
    virtual Result Peek(const uint8_t*& data, std::size_t& bytes,
                        std::chrono::milliseconds wait) = 0;
    virtual bool Release() = 0;
};

class ISoundServer {
public:
    virtual ~ISoundServer() = default;
    virtual bool Connect() = 0;
    virtual bool DefaultOutput(OutputInfo& out) = 0;
    // A stopped recording stream of 16-bit stereo at `sampleRate` on the output's monitor;
    // null on failure.
    virtual std::unique_ptr<ILoopbackStream> OpenMonitor(const OutputInfo& output,
                                                         uint32_t sampleRate) = 0;
};

// The PulseAudio backend (server from the environment, as every client finds it).
std::unique_ptr<ISoundServer> CreatePulseSoundServer(const std::string& clientName);

}  // namespace pulse
