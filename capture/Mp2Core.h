#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "capture/Mp2Tables.h"

// The MPEG-1 Audio Layer II encoder core: 16-bit stereo PCM in, one frame out per call.

constexpr int kMpl2Channels = 2;
constexpr int kMpl2SamplesPerFrame = 1152;
constexpr int kMpl2PcmFrameBytes = kMpl2SamplesPerFrame * kMpl2Channels * 2;  // 4608
constexpr int kMpl2OutputBytes = 12288;

struct MPL2_EncConf {
    int channels = 0;
    int sampleRate = 0;
    int bitrate = 0;  // kbit/s
    int bitrateIndex = 0;
    int sampleRateIndex = 0;
    bool lsf = false;
    int frameBits = 0;     // without padding
    int padIncrement = 0;  // 16-bit fraction of a padding byte per frame
    int subbands = 0;      // coded subbands
    const MPL2_AllocTable* alloc = nullptr;
};

// Polyphase analysis filter history of one channel: the last 512 input samples, kept twice
// over so that any 512 consecutive ones are contiguous.
struct MPL2_FilterState {
    std::array<double, 2 * kMpl2WindowTaps> history{};
    int offset = 0;  // history[offset] is the newest sample
};

struct MPL2_EncContext {
    uint32_t frames = 0;
    int padAccumulator = 0;
    int32_t sample[kMpl2Channels][3][12][kMpl2Subbands]{};
    int scaleIndex[kMpl2Channels][kMpl2Subbands][3]{};
    int pattern[kMpl2Channels][kMpl2Subbands]{};
    int allocation[kMpl2Channels][kMpl2Subbands]{};
    int16_t smr[kMpl2Channels][kMpl2Subbands]{};
    // Kept per encoder: the absolute-threshold minimum of each subband for this
    // encoder's sample rate, and the filter history.
    std::array<float, kMpl2Subbands> athMinimum{};
    MPL2_FilterState filter[kMpl2Channels];
};

// Builds the shared constant tables (idempotent, thread-safe).
void MPL2_InitTables();
// 0, or -1 for a sample rate or bit rate that Layer II does not allow here.
int MPL2_InitEncConf(MPL2_EncConf* conf, int sampleRate);
// Clears the context for the configuration; -1 without a context or configuration.
int MPL2_InitEncContext(MPL2_EncContext* ctx, const MPL2_EncConf* conf);
// Encodes 4608 bytes of interleaved 16-bit little-endian stereo PCM; returns the frame
// length in bytes written to output (at least kMpl2OutputBytes long).
int MPL2_EncodeFrame(const MPL2_EncConf* conf, MPL2_EncContext* ctx, uint8_t* output,
                     const uint8_t* pcm);

// One block of 32 new samples of one channel through the analysis filter; out receives the
// 32 subband values, in millionths.
void MPL2_AnalysisFilter(MPL2_FilterState& state, const int16_t* samples, int stride, int32_t* out);
