/*
 * Cuts interleaved 16-bit stereo PCM into 4608-byte blocks that persist across calls, encodes each
 * full block with MPL2_EncodeFrame and hands the frames finished in one Encode call to the
 * receiver in a single HandleFrames call.
 */
#include "capture/Mp2Encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

// Any failure, whether in the tables, the configuration or the context, is turned into a null
// result instead of an exception.
std::unique_ptr<Mp2Encoder> Mp2Encoder::Create(int sampleRate) {
    try {
        MPL2_InitTables();
        std::unique_ptr<Mp2Encoder> encoder(new Mp2Encoder());
        if (MPL2_InitEncConf(&encoder->m_conf, sampleRate) == -1) {
            throw std::runtime_error("MPL2_InitEncConf is failed.");
        }
        if (MPL2_InitEncContext(&encoder->m_ctx, &encoder->m_conf) == -1) {
            throw std::runtime_error("MPL2_InitEncContext is failed.");
        }
        return encoder;
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool Mp2Encoder::SupportsSampleRate(int sampleRate) {
    for (int rate : kMpl2SampleRates) {
        // Takes the MPEG-1 rates and their halves: 22050 passes because 22050 * 2 = 44100.
        if (sampleRate == rate || sampleRate * 2 == rate) {
            return true;
        }
    }
    return false;
}

void Mp2Encoder::Encode(MP2EncoderHandler* receiver, const uint8_t* pcm, std::size_t bytes) {
    std::vector<std::vector<uint8_t>> frames;
    while (bytes > 0) {
        const std::size_t take = std::min(bytes, m_frame.size() - m_fill);
        std::memcpy(m_frame.data() + m_fill, pcm, take);
        m_fill += take;
        pcm += take;
        bytes -= take;
        if (m_fill == m_frame.size()) {
            const int length = MPL2_EncodeFrame(&m_conf, &m_ctx, m_output.data(), m_frame.data());
            frames.emplace_back(m_output.begin(), m_output.begin() + length);
            m_fill = 0;
            // Keeps only the 8 newest: with PCM for 10 frames in one call, frames 1 and 2 are
            // dropped.
            if (frames.size() > kMaxFramesPerCall) {
                frames.erase(frames.begin());
            }
        }
    }
    if (!frames.empty() && receiver != nullptr) {
        receiver->HandleFrames(frames);
    }
}
