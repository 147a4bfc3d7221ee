#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "capture/MP2EncoderHandler.h"
#include "capture/Mp2Core.h"

// MPEG-1 Audio Layer II at 128 kbit/s from 16-bit stereo PCM: cuts the PCM into frames of
// 1152 sample pairs and hands each call's finished frames (at most the 8 newest) to a
// receiver. Every encoder keeps its own filter history and thresholds.
class Mp2Encoder {
public:
    static constexpr std::size_t kMaxFramesPerCall = 8;

    // Null when the sample rate is not one of 16000, 22050, 24000, 32000, 44100, 48000.
    static std::unique_ptr<Mp2Encoder> Create(int sampleRate);
    static bool SupportsSampleRate(int sampleRate);

    // PCM: interleaved left/right 16-bit little-endian samples. The receiver may be null.
    void Encode(MP2EncoderHandler* receiver, const uint8_t* pcm, std::size_t bytes);

    int SampleRate() const { return m_conf.sampleRate; }

private:
    Mp2Encoder() = default;

    MPL2_EncConf m_conf;
    MPL2_EncContext m_ctx;
    std::array<uint8_t, kMpl2PcmFrameBytes> m_frame{};
    std::size_t m_fill = 0;
    std::array<uint8_t, kMpl2OutputBytes> m_output{};
};
