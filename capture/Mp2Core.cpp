/*
 * Encodes 16-bit PCM into Layer II frames at a fixed 128 kbit/s. MPL2_InitEncConf derives the
 * frame size and allocation table from the sample rate, and MPL2_InitEncContext clears the
 * per-stream state. Each MPL2_EncodeFrame call then runs 36 analysis-filter blocks per channel,
 * picks scale factors and a transmission pattern per subband, and estimates a signal-to-mask
 * value. It allocates bits greedily within the frame budget and writes header, allocations,
 * patterns, scale factors and quantised samples through BitWriter. Filter history, padding
 * accumulator and frame count carry over between frames in the context.
 */
#include "capture/Mp2Core.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "capture/CaptureTrace.h"

namespace {

// Bitrate in kbit/s; it must appear in the chosen bitrate table, whose position becomes the
// header's bitrate index.
constexpr int kBitrate = 128;

// Number of scale factors sent for each transmission pattern.
constexpr int kScaleFactorsSent[4] = {3, 2, 1, 2};

// Packs values most significant bit first into a byte buffer the caller sizes. Whole bytes go out
// as soon as 8 bits are pending, and older high bits of m_acc shift away unused.
class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : m_out(out) {}

    void Put(uint32_t value, int bits) {
        // Example: Put(0xFFF, 12) emits 0xFF and keeps the low 4 bits pending, with a count of 4.
        m_acc = (m_acc << bits) | (value & ((1u << bits) - 1u));
        m_count += bits;
        while (m_count >= 8) {
            m_count -= 8;
            m_out[m_bytes++] = static_cast<uint8_t>(m_acc >> m_count);
        }
    }

    void Zeros(int bits) {
        while (bits > 16) {
            Put(0, 16);
            bits -= 16;
        }
        if (bits > 0) {
            Put(0, bits);
        }
    }

    // Completes the last byte with zero bits; returns the byte count.
    int Flush() {
        // For example, 3 pending bits get 5 zero bits, completing one more byte.
        if (m_count > 0) {
            Put(0, 8 - m_count);
        }
        return m_bytes;
    }

private:
    uint8_t* m_out;
    uint64_t m_acc = 0;
    int m_count = 0;
    int m_bytes = 0;
};

// A vmax of 0 gets index 62 directly. Otherwise the start is three indices per bit below bit 20,
// clamped at 0, and the loop moves up while the next table value is still at least vmax. For
// example, vmax 1000 has its top bit at 9, so the walk starts at 33.
int ScaleFactorIndex(int32_t vmax, const MPL2_ScaleFactorTable& sf) {
    if (vmax == 0) {
        return 62;
    }
    const int n = std::bit_width(static_cast<uint32_t>(vmax)) - 1;
    int index = std::max(0, 3 * (20 - n));
    while (index < 63 && vmax <= sf.value[index + 1]) {
        ++index;
    }
    return index;
}

// Chooses the transmission pattern for three scale-factor indices and merges them.
int ChoosePattern(int* idx) {
    // The classes of the two neighbouring-part differences select one of 25 cases. Merged indices
    // are written back, so WriteSamples quantises with the factor actually sent.
    const int c1 = Mpl2ScaleFactorClass(idx[0] - idx[1]);
    const int c2 = Mpl2ScaleFactorClass(idx[1] - idx[2]);
    auto all = [idx](int v) { idx[0] = idx[1] = idx[2] = v; };
    switch (c1 * 5 + c2) {
        case 0 * 5 + 0:
        case 0 * 5 + 4:
        case 3 * 5 + 4:
        case 4 * 5 + 0:
        case 4 * 5 + 4:
            return 0;
        case 0 * 5 + 1:
        case 0 * 5 + 2:
        case 4 * 5 + 1:
        case 4 * 5 + 2:
            idx[2] = idx[1];
            return 3;
        case 0 * 5 + 3:
        case 4 * 5 + 3:
            idx[1] = idx[2];
            return 3;
        case 1 * 5 + 0:
        case 1 * 5 + 4:
        case 2 * 5 + 4:
            idx[1] = idx[0];
            return 1;
        case 1 * 5 + 1:
        case 1 * 5 + 2:
        case 2 * 5 + 0:
        case 2 * 5 + 1:
        case 2 * 5 + 2:
            all(idx[0]);
            return 2;
        case 2 * 5 + 3:
        case 3 * 5 + 3:
            all(idx[2]);
            return 2;
        case 3 * 5 + 0:
        case 3 * 5 + 1:
        case 3 * 5 + 2:
            all(idx[1]);
            return 2;
        // With classes 0 to 4, only (1,3) reaches here; the smaller of the outer indices is kept.
        default:  // (1,3)
            all(std::min(idx[0], idx[2]));
            return 2;
    }
}

// Bin frequency is i x sampleRate / 1024, in kHz, over 512 bins, clamped so bin 0 never feeds 0 to
// the negative power. Each group of 16 bins keeps its smallest curve value, starting from 1000.
void ComputeAthMinimum(std::array<float, kMpl2Subbands>& ath, int sampleRate) {
    ath.fill(1000.0f);
    for (int i = 0; i < 512; ++i) {
        float f = static_cast<float>(i) * static_cast<float>(sampleRate) / 1024.0f / 1000.0f;
        f = std::clamp(f, 0.01f, 18.0f);
        const float d1 = f - 3.4f;
        const float d2 = f - 8.7f;
        const float value = 3.64f * std::pow(f, -0.8f) - 6.8f * std::exp(-0.6f * d1 * d1) +
                            6.0f * std::exp(-0.15f * d2 * d2) + 0.0006f * f * f * f * f;
        ath[i / 16] = std::min(ath[i / 16], value);
    }
}

// For each part, the largest magnitude of its 12 rows picks the index; then ChoosePattern may
// merge the three.
void ScaleFactors(const MPL2_EncConf& conf, MPL2_EncContext& ctx) {
    const auto& sf = Mpl2ScaleFactors();
    for (int ch = 0; ch < conf.channels; ++ch) {
        for (int sb = 0; sb < conf.subbands; ++sb) {
            int* idx = ctx.scaleIndex[ch][sb];
            for (int part = 0; part < 3; ++part) {
                int32_t vmax = 0;
                for (int row = 0; row < 12; ++row) {
                    const int32_t v = ctx.sample[ch][part][row][sb];
                    vmax = std::max(vmax, v < 0 ? -v : v);
                }
                idx[part] = ScaleFactorIndex(vmax, sf);
            }
            ctx.pattern[ch][sb] = ChoosePattern(idx);
        }
    }
}

// Runs over every subband, not just conf.subbands. A smaller index raises the value: smallest 10
// with athMinimum 4.5 gives 40 - 4.5 = 35.5, stored as 35.
void SignalToMask(const MPL2_EncConf& conf, MPL2_EncContext& ctx) {
    for (int ch = 0; ch < conf.channels; ++ch) {
        for (int sb = 0; sb < kMpl2Subbands; ++sb) {
            const int* idx = ctx.scaleIndex[ch][sb];
            const int smallest = std::min({idx[0], idx[1], idx[2]});
            ctx.smr[ch][sb] =
                static_cast<int16_t>(2.0f * static_cast<float>(30 - smallest) - ctx.athMinimum[sb]);
        }
    }
}

// Greedy allocation; returns the bits used.
int AllocateBits(const MPL2_EncConf& conf, MPL2_EncContext& ctx, int available) {
    const MPL2_AllocTable& table = *conf.alloc;
    // 32 header bits plus every channel's allocation field are charged before any step.
    int used = 32;
    for (int sb = 0; sb < conf.subbands; ++sb) {
        used += conf.channels * table.rows[sb]->fieldBits;
    }
    int current[kMpl2Channels][kMpl2Subbands];
    bool finished[kMpl2Channels][kMpl2Subbands];
    for (int ch = 0; ch < conf.channels; ++ch) {
        for (int sb = 0; sb < conf.subbands; ++sb) {
            ctx.allocation[ch][sb] = 0;
            current[ch][sb] = ctx.smr[ch][sb];
            finished[ch][sb] = false;
        }
    }
    for (;;) {
        int bestCh = -1;
        int bestSb = -1;
        for (int ch = 0; ch < conf.channels; ++ch) {
            for (int sb = 0; sb < conf.subbands; ++sb) {
                if (!finished[ch][sb] &&
                    (bestCh < 0 || current[ch][sb] > current[bestCh][bestSb])) {
                    bestCh = ch;
                    bestSb = sb;
                }
            }
        }
        if (bestCh < 0) {
            break;
        }
        const MPL2_AllocRow& row = *table.rows[bestSb];
        int& alloc = ctx.allocation[bestCh][bestSb];
        const int next = row.classOf[alloc + 1];
        // The first step also pays 2 pattern bits and 6 bits per sent scale factor, so pattern 2
        // costs 2 + 6 = 8 plus the class bits. Later steps pay only the difference in class bits.
        const int cost =
            alloc == 0
                ? 2 + 6 * kScaleFactorsSent[ctx.pattern[bestCh][bestSb]] + Mpl2ClassTotalBits(next)
                : Mpl2ClassTotalBits(next) - Mpl2ClassTotalBits(row.classOf[alloc]);
        if (used + cost <= available) {
            ++alloc;
            used += cost;
            // The ratio is in dB, the class gains in tenths of a dB.
            current[bestCh][bestSb] = ctx.smr[bestCh][bestSb] - kMpl2ClassGain[next] / 10;
            if (alloc == row.MaxAllocation()) {
                finished[bestCh][bestSb] = true;
            }
        } else {
            // A step that does not fit ends that pair; other pairs with cheaper steps may still
            // use the remaining bits.
            finished[bestCh][bestSb] = true;
        }
    }
    return used;
}

void WriteSamples(const MPL2_EncConf& conf, const MPL2_EncContext& ctx, BitWriter& out) {
    const auto& sf = Mpl2ScaleFactors();
    // Output order is part, group of three rows, subband, channel; 3 x 4 x 3 covers the 36 rows.
    for (int part = 0; part < 3; ++part) {
        for (int group = 0; group < 4; ++group) {
            for (int sb = 0; sb < conf.subbands; ++sb) {
                for (int ch = 0; ch < conf.channels; ++ch) {
                    const int alloc = ctx.allocation[ch][sb];
                    if (alloc == 0) {
                        continue;
                    }
                    const MPL2_QuantClass& qc =
                        kMpl2QuantClasses[conf.alloc->rows[sb]->classOf[alloc]];
                    const float recip = sf.reciprocal[ctx.scaleIndex[ch][sb][part]];
                    uint32_t q[3];
                    for (int r = 0; r < 3; ++r) {
                        const float x =
                            static_cast<float>(ctx.sample[ch][part][group * 3 + r][sb]) * recip;
                        const int v =
                            static_cast<int>((x + 1.0f) * static_cast<float>(qc.steps) / 2.0f);
                        q[r] = static_cast<uint32_t>(std::clamp(v, 0, qc.steps - 1));
                    }
                    // A negative bit count means the three values share one code of -bits bits;
                    // with 3 steps the code is at most 2 + 3 x (2 + 3 x 2) = 26.
                    if (qc.bits < 0) {
                        const uint32_t steps = static_cast<uint32_t>(qc.steps);
                        out.Put(q[0] + steps * (q[1] + steps * q[2]), -qc.bits);
                    } else {
                        for (uint32_t v : q) {
                            out.Put(v, qc.bits);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace

void MPL2_InitTables() {
    Mpl2ScaleFactors();
    Mpl2FilterTables();
    Mpl2AllocTableMpeg1();
    Mpl2AllocTableLsf();
}

int MPL2_InitEncConf(MPL2_EncConf* conf, int sampleRate) {
    if (conf == nullptr) {
        return -1;
    }
    int rateIndex = -1;
    bool lsf = false;
    // A rate equal to an entry selects it; twice the rate equal to an entry selects that entry
    // with lsf set. If both happen for different entries, the later entry wins.
    for (int i = 0; i < 3; ++i) {
        if (sampleRate == kMpl2SampleRates[i]) {
            rateIndex = i;
        } else if (sampleRate * 2 == kMpl2SampleRates[i]) {
            rateIndex = i;
            lsf = true;
        }
    }
    if (rateIndex < 0) {
        CaptureTrace("Sampling rate %d is not allowed in mp2\n", sampleRate);
        return -1;
    }
    const auto& bitrates = lsf ? kMpl2BitratesLsf : kMpl2BitratesMpeg1;
    // The search skips entry 0, so the bitrate index is at least 1.
    const auto found = std::find(bitrates.begin() + 1, bitrates.end(), kBitrate);
    if (found == bitrates.end()) {
        CaptureTrace("nEnc_Bitrate %d is not allowed in mp2\n", kBitrate);
        return -1;
    }
    conf->channels = kMpl2Channels;
    conf->sampleRate = sampleRate;
    conf->bitrate = kBitrate;
    conf->bitrateIndex = static_cast<int>(found - bitrates.begin());
    conf->sampleRateIndex = rateIndex;
    conf->lsf = lsf;
    // Bytes per 1152-sample frame. At 44100 Hz this is 147456000 / 352800 = 417.959..., so
    // frameBits is 3336 and padIncrement about 62860 in units of 1/65536 byte.
    const float bytes =
        static_cast<float>(kBitrate * 1000) * 1152.0f / (static_cast<float>(sampleRate) * 8.0f);
    const float whole = std::floor(bytes);
    conf->frameBits = static_cast<int>(whole) * 8;
    conf->padIncrement = static_cast<int>((bytes - whole) * 65536.0f);
    conf->alloc = lsf ? &Mpl2AllocTableLsf() : &Mpl2AllocTableMpeg1();
    conf->subbands = conf->alloc->subbands;
    return 0;
}

int MPL2_InitEncContext(MPL2_EncContext* ctx, const MPL2_EncConf* conf) {
    if (ctx == nullptr || conf == nullptr) {
        return -1;
    }
    *ctx = MPL2_EncContext{};
    ComputeAthMinimum(ctx->athMinimum, conf->sampleRate);
    return 0;
}

void MPL2_AnalysisFilter(MPL2_FilterState& state, const int16_t* samples, int stride,
                         int32_t* out) {
    const MPL2_FilterTables& t = Mpl2FilterTables();
    // The window moves back 32 places per call, so offset 0 becomes kMpl2WindowTaps - 32. The mask
    // needs kMpl2WindowTaps to be a power of two.
    state.offset = (state.offset - 32) & (kMpl2WindowTaps - 1);
    for (int n = 0; n < 32; ++n) {
        const double v = samples[n * stride] / 32768.0;
        const int p = (state.offset + 31 - n) & (kMpl2WindowTaps - 1);
        // Each sample is stored twice, kMpl2WindowTaps apart, so the eight 64-tap reads from x
        // below never wrap. The newest sample lands at the lowest index.
        state.history[p] = v;
        state.history[p + kMpl2WindowTaps] = v;
    }
    const double* x = &state.history[state.offset];
    double y[64];
    for (int i = 0; i < 64; ++i) {
        double sum = 0.0;
        for (int j = 0; j < 8; ++j) {
            sum += t.window[i + 64 * j] * x[i + 64 * j];
        }
        y[i] = sum;
    }
    // Fold the 64 partial sums onto 32 by the symmetries of the cosine modulation.
    double a[32];
    a[0] = y[16];
    for (int n = 1; n <= 16; ++n) {
        a[n] = y[16 + n] + y[16 - n];
    }
    for (int n = 17; n < 32; ++n) {
        a[n] = y[16 + n] - y[80 - n];
    }
    for (int i = 0; i < 16; ++i) {
        const auto& m = t.matrix[i];
        double even = 0.0;
        double odd = 0.0;
        for (int k = 0; k < 32; k += 2) {
            even += m[k] * a[k];
            odd += m[k + 1] * a[k + 1];
        }
        // One matrix row gives two outputs, out[i] and out[31 - i], from the even and odd sums;
        // values are scaled by 1000000 into int32.
        out[i] = static_cast<int32_t>(1000000.0 * (even + odd));
        out[31 - i] = static_cast<int32_t>(1000000.0 * (even - odd));
    }
}

int MPL2_EncodeFrame(const MPL2_EncConf* conf, MPL2_EncContext* ctx, uint8_t* output,
                     const uint8_t* pcm) {
    int16_t samples[kMpl2SamplesPerFrame * kMpl2Channels];
    for (int i = 0; i < kMpl2SamplesPerFrame * kMpl2Channels; ++i) {
        // Interleaved little-endian 16-bit PCM: bytes 0x34, 0x12 give 0x1234.
        samples[i] =
            static_cast<int16_t>(static_cast<uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
    }
    // 36 blocks of 32 samples per channel; block 13, for example, lands in part 1, row 1.
    for (int block = 0; block < 36; ++block) {
        for (int ch = 0; ch < conf->channels; ++ch) {
            MPL2_AnalysisFilter(ctx->filter[ch], samples + block * 32 * conf->channels + ch,
                                conf->channels, ctx->sample[ch][block / 12][block % 12]);
        }
    }
    ScaleFactors(*conf, *ctx);
    SignalToMask(*conf, *ctx);

    int available = conf->frameBits;
    bool padding = false;
    // At 44100 Hz the accumulator reaches 62860 and then 125720, so the second frame carries the
    // padding byte and keeps 60184.
    ctx->padAccumulator += conf->padIncrement;
    if (ctx->padAccumulator >= 65536) {
        ctx->padAccumulator -= 65536;
        available += 8;
        padding = true;
    }
    const int used = AllocateBits(*conf, *ctx, available);

    BitWriter out(output);
    out.Put(0xFFF, 12);
    out.Put(conf->lsf ? 0 : 1, 1);
    out.Put(2, 2);  // layer II
    out.Put(1, 1);  // no CRC
    out.Put(static_cast<uint32_t>(conf->bitrateIndex), 4);
    out.Put(static_cast<uint32_t>(conf->sampleRateIndex), 2);
    out.Put(padding ? 1 : 0, 1);
    out.Put(0, 1);  // private
    out.Put(0, 2);  // stereo
    out.Put(0, 2);  // mode extension
    out.Put(0, 1);  // copyright
    out.Put(1, 1);  // original
    out.Put(0, 2);  // emphasis
    for (int sb = 0; sb < conf->subbands; ++sb) {
        for (int ch = 0; ch < conf->channels; ++ch) {
            out.Put(static_cast<uint32_t>(ctx->allocation[ch][sb]),
                    conf->alloc->rows[sb]->fieldBits);
        }
    }
    for (int sb = 0; sb < conf->subbands; ++sb) {
        for (int ch = 0; ch < conf->channels; ++ch) {
            // Patterns and scale factors go out only for allocated pairs, matching what
            // AllocateBits charged.
            if (ctx->allocation[ch][sb] != 0) {
                out.Put(static_cast<uint32_t>(ctx->pattern[ch][sb]), 2);
            }
        }
    }
    for (int sb = 0; sb < conf->subbands; ++sb) {
        for (int ch = 0; ch < conf->channels; ++ch) {
            if (ctx->allocation[ch][sb] == 0) {
                continue;
            }
            const int* idx = ctx->scaleIndex[ch][sb];
            switch (ctx->pattern[ch][sb]) {
                case 0:
                    out.Put(static_cast<uint32_t>(idx[0]), 6);
                    out.Put(static_cast<uint32_t>(idx[1]), 6);
                    out.Put(static_cast<uint32_t>(idx[2]), 6);
                    break;
                // Pattern 2 sends one factor. Patterns 1 and 3 send the first and third, and
                // ChoosePattern made the dropped middle one equal to one of them.
                case 2:
                    out.Put(static_cast<uint32_t>(idx[0]), 6);
                    break;
                default:
                    out.Put(static_cast<uint32_t>(idx[0]), 6);
                    out.Put(static_cast<uint32_t>(idx[2]), 6);
                    break;
            }
        }
    }
    WriteSamples(*conf, *ctx, out);
    // Pads with zeros up to the budget, so every frame is exactly available bits long: 3336 bits
    // give 417 bytes, and 3344 with padding give 418.
    out.Zeros(available - used);
    ++ctx->frames;
    return out.Flush();
}
