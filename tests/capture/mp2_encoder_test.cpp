/*
 * Checks the MP2 encoder at its six allowed sampling rates. The tests cover the header fields and
 * frame lengths MPL2_InitEncConf derives, the 4-byte header of each delivered frame, padding,
 * silence, buffering of PCM that arrives in odd-sized pieces, the limit on frames handed out per
 * call, independence of encoder instances, and the subband analysis filter. Mp2Encoder::Create
 * gives an encoder whose Encode takes 16-bit two-channel PCM, cuts it into 4608-byte frames of
 * 1152 samples and passes finished frames to an MP2EncoderHandler. Collector records each such
 * call so tests can compare batches or flatten them. Lower-level tests call the MPL2_ functions
 * directly in the order conf, context, encode.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/Mp2Encoder.h"
#include "tests/capture/audio_test_util.h"

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

// Receiver that keeps each batch it is handed as one entry per HandleFrames call, so tests can
// check both how many calls were made and which frames each carried.
class Collector : public MP2EncoderHandler {
public:
    // Stores a copy of the batch, because the tests inspect it after Encode has returned.
    bool HandleFrames(const Frames& frames) override {
        calls.push_back(frames);
        return true;
    }
    // Flattens the batches in call order, giving the same sequence however the frames were grouped
    // into calls.
    Frames All() const {
        Frames all;
        for (const auto& c : calls)
            all.insert(all.end(), c.begin(), c.end());
        return all;
    }
    std::vector<Frames> calls;
};

// Fields of the 32-bit MPEG audio frame header in transmission order; sync is the 12-bit run at
// the top and priv is the private bit.
struct Header {
    unsigned sync, id, layer, protection, bitrateIndex, rateIndex, padding, priv, mode, modeExt,
        copyright, original, emphasis;
};

Header ParseHeader(const std::vector<uint8_t>& f) {
    const uint32_t h =
        (uint32_t{f[0]} << 24) | (uint32_t{f[1]} << 16) | (uint32_t{f[2]} << 8) | f[3];
    return {h >> 20,       (h >> 19) & 1, (h >> 17) & 3, (h >> 16) & 1, (h >> 12) & 15,
            (h >> 10) & 3, (h >> 9) & 1,  (h >> 8) & 1,  (h >> 6) & 3,  (h >> 4) & 3,
            (h >> 3) & 1,  (h >> 2) & 1,  h & 3};
}

// Encodes pcm with a fresh encoder, feeding it piece bytes at a time with a shorter last piece,
// and returns every delivered frame in order; a tail shorter than 4608 bytes stays inside the
// encoder and yields nothing.
Frames EncodeAll(int rate, const std::vector<uint8_t>& pcm, std::size_t piece) {
    auto enc = Mp2Encoder::Create(rate);
    Collector c;
    for (std::size_t pos = 0; pos < pcm.size(); pos += piece) {
        enc->Encode(&c, pcm.data() + pos, std::min(piece, pcm.size() - pos));
    }
    return c.All();
}

// A 1 kHz tone at half amplitude, as bytes: seconds times rate samples of 4 bytes each, e.g. 2.5 s
// at 48000 gives 480000 bytes.
std::vector<uint8_t> Tone(int rate, double seconds) {
    return soundtest::ToBytes(soundtest::MakeTone(rate, 1000.0, seconds, 0.5));
}

}  // namespace

// Expected MPL2_InitEncConf results for one rate: the unpadded frame length in bytes, whether some
// frames carry a padding byte, the low-sampling-frequency flag, the two header indexes and the
// number of coded subbands.
struct ConfCase {
    int rate;
    int frameBytes;
    bool padded;
    bool lsf;
    int rateIndex;
    int bitrateIndex;
    int subbands;
};

class Mp2ConfTest : public ::testing::TestWithParam<ConfCase> {};

TEST_P(Mp2ConfTest, DerivesHeaderFieldsAndFrameLength) {
    const ConfCase& c = GetParam();
    MPL2_EncConf conf;
    ASSERT_EQ(MPL2_InitEncConf(&conf, c.rate), 0);
    // frameBits holds the unpadded length. At 44100, 1152 samples at 128 kbit/s take
    // 1152*128000/44100/8 = 417.96 bytes, so frames are 417 bytes and padIncrement carries the
    // remainder.
    EXPECT_EQ(conf.frameBits, c.frameBytes * 8);
    EXPECT_EQ(conf.padIncrement > 0, c.padded);
    EXPECT_EQ(conf.lsf, c.lsf);
    EXPECT_EQ(conf.sampleRateIndex, c.rateIndex);
    EXPECT_EQ(conf.bitrateIndex, c.bitrateIndex);
    EXPECT_EQ(conf.subbands, c.subbands);
    EXPECT_EQ(conf.channels, 2);
    EXPECT_EQ(conf.bitrate, 128);
}

// Each frame is 1152*128000/rate/8 bytes, e.g. 384 at 48000 and 1152 at 16000. The three lower
// rates set lsf and expect bitrate index 12 and 30 subbands instead of 8 and 27.
INSTANTIATE_TEST_SUITE_P(AllowedRates, Mp2ConfTest,
                         ::testing::Values(ConfCase{48000, 384, false, false, 1, 8, 27},
                                           ConfCase{44100, 417, true, false, 0, 8, 27},
                                           ConfCase{32000, 576, false, false, 2, 8, 27},
                                           ConfCase{24000, 768, false, true, 1, 12, 30},
                                           ConfCase{22050, 835, true, true, 0, 12, 30},
                                           ConfCase{16000, 1152, false, true, 2, 12, 30}));

TEST(Mp2EncoderCreate, RefusesRatesOutsideTheSixWithItsText) {
    for (int rate : {96000, 8000, 11025, 44000, 0, -48000}) {
        // The refusal is printed to standard output, so the output is captured for each rate and
        // compared word for word; zero and negative rates must give the same text.
        testing::internal::CaptureStdout();
        EXPECT_EQ(Mp2Encoder::Create(rate), nullptr) << rate;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Sampling rate " + std::to_string(rate) + " is not allowed in mp2\n");
    }
    // Initialising a context with null pointers returns -1.
    EXPECT_EQ(MPL2_InitEncContext(nullptr, nullptr), -1);
}

TEST(Mp2EncoderFrames, HeaderFieldsAndLengthFollowTheRate) {
    for (int rate : {48000, 44100, 32000, 24000, 22050, 16000}) {
        SCOPED_TRACE(rate);
        // Every frame of 2.5 s of tone, fed in whole frames, must show layer field 2, protection
        // 1, mode 0 and the conf's indexes, with id 0 exactly when lsf is set.
        const Frames frames = EncodeAll(rate, Tone(rate, 2.5), 4608);
        ASSERT_FALSE(frames.empty());
        MPL2_EncConf conf;
        MPL2_InitEncConf(&conf, rate);
        int padded = 0;
        for (const auto& f : frames) {
            const Header h = ParseHeader(f);
            EXPECT_EQ(h.sync, 0xFFFu);
            EXPECT_EQ(h.id, conf.lsf ? 0u : 1u);
            EXPECT_EQ(h.layer, 2u);
            EXPECT_EQ(h.protection, 1u);
            EXPECT_EQ(h.bitrateIndex, static_cast<unsigned>(conf.bitrateIndex));
            EXPECT_EQ(h.rateIndex, static_cast<unsigned>(conf.sampleRateIndex));
            EXPECT_EQ(h.priv, 0u);
            EXPECT_EQ(h.mode, 0u);
            EXPECT_EQ(h.modeExt, 0u);
            EXPECT_EQ(h.copyright, 0u);
            EXPECT_EQ(h.original, 1u);
            EXPECT_EQ(h.emphasis, 0u);
            // Each frame's length is the unpadded length plus its own padding bit.
            EXPECT_EQ(static_cast<int>(f.size()), conf.frameBits / 8 + static_cast<int>(h.padding));
            padded += static_cast<int>(h.padding);
        }
        // At 48000, 32000 and 16000 the length divides evenly, so padIncrement is zero and no
        // frame may be padded; at the other rates only the per-frame length is checked.
        if (conf.padIncrement == 0) {
            EXPECT_EQ(padded, 0);
        }
    }
}

TEST(Mp2EncoderFrames, At44100AboutNinetySixInAHundredFramesArePadded) {
    // 100 silent frames. Since 417.96 - 417 = 0.96, about 96 of them should carry the padding
    // byte, and the check allows one either way.
    const Frames frames = EncodeAll(44100, std::vector<uint8_t>(100 * 4608, 0), 4608);
    ASSERT_EQ(frames.size(), 100u);
    int longFrames = 0;
    for (const auto& f : frames) {
        ASSERT_TRUE(f.size() == 417 || f.size() == 418) << f.size();
        longFrames += f.size() == 418;
    }
    EXPECT_GE(longFrames, 95);
    EXPECT_LE(longFrames, 97);
}

TEST(Mp2EncoderFrames, SilenceUsesTheLowestScaleFactorAndTheFullLength) {
    MPL2_EncConf conf;
    // Drives the C layer directly: a 4608-byte zero frame at 48000 encodes to exactly 384 bytes,
    // and every scale factor index for both channels, every coded subband and all three parts must
    // be 62.
    ASSERT_EQ(MPL2_InitEncConf(&conf, 48000), 0);
    MPL2_EncContext ctx;
    ASSERT_EQ(MPL2_InitEncContext(&ctx, &conf), 0);
    std::vector<uint8_t> pcm(kMpl2PcmFrameBytes, 0);
    std::vector<uint8_t> out(kMpl2OutputBytes);
    EXPECT_EQ(MPL2_EncodeFrame(&conf, &ctx, out.data(), pcm.data()), 384);
    // Counts subbands that still get bits despite the silent input.
    int allocated = 0;
    for (int ch = 0; ch < 2; ++ch) {
        for (int sb = 0; sb < conf.subbands; ++sb) {
            for (int part = 0; part < 3; ++part) {
                EXPECT_EQ(ctx.scaleIndex[ch][sb][part], 62);
            }
            allocated += ctx.allocation[ch][sb] > 0;
        }
    }
    // Negative ratios do not stop the allocation.
    EXPECT_GT(allocated, 0);
}

TEST(Mp2EncoderBatching, PiecesOf3000BytesGiveTheFirstFrameOnTheSecondCall) {
    auto enc = Mp2Encoder::Create(48000);
    ASSERT_NE(enc, nullptr);
    const auto pcm = Tone(48000, 1.0);
    Collector c;
    // 3000 bytes are short of the 4608 a frame needs, so nothing is delivered yet; the next 3000
    // complete one frame and leave 6000 - 4608 = 1392 bytes buffered.
    enc->Encode(&c, pcm.data(), 3000);
    EXPECT_TRUE(c.calls.empty());
    enc->Encode(&c, pcm.data() + 3000, 3000);
    ASSERT_EQ(c.calls.size(), 1u);
    ASSERT_EQ(c.calls[0].size(), 1u);
    // The 1392 bytes left over start the next frame: 3216 more complete it.
    enc->Encode(&c, pcm.data() + 6000, 4608 - 1392 - 1);
    // After 4608 - 1392 - 1 = 3215 more bytes, one byte is still missing.
    EXPECT_EQ(c.calls.size(), 1u);
    // That last byte brings the total to 9216 = 2 * 4608 bytes and releases the second frame in
    // its own call.
    enc->Encode(&c, pcm.data() + 6000 + 3215, 1);
    ASSERT_EQ(c.calls.size(), 2u);
    // Same frames as when the PCM comes in whole frames.
    const Frames whole =
        EncodeAll(48000, std::vector<uint8_t>(pcm.begin(), pcm.begin() + 2 * 4608), 4608);
    // Splitting the input must not change the output bytes: the buffered remainder is encoded as
    // the start of the next frame.
    EXPECT_EQ(c.calls[0][0], whole[0]);
    EXPECT_EQ(c.calls[1][0], whole[1]);
}

TEST(Mp2EncoderBatching, TwentyFramesInOneCallDeliverTheEightNewest) {
    // 20 * 1152 samples at 48000 is 0.48 s, exactly 20 * 4608 bytes.
    const auto pcm = Tone(48000, 20 * 1152 / 48000.0);
    ASSERT_EQ(pcm.size(), 20u * 4608);
    const Frames oneByOne = EncodeAll(48000, pcm, 4608);
    ASSERT_EQ(oneByOne.size(), 20u);
    auto enc = Mp2Encoder::Create(48000);
    Collector c;
    enc->Encode(&c, pcm.data(), pcm.size());
    ASSERT_EQ(c.calls.size(), 1u);
    // Twenty frames passed in one Encode call come back as a single batch holding only frames 12
    // to 19 of the frame-by-frame run; the older twelve are not delivered.
    EXPECT_EQ(c.calls[0], Frames(oneByOne.begin() + 12, oneByOne.end()));
}

// A 32 kHz encoder must produce the same frames as when it runs alone, even with a 48 kHz encoder
// created first and encoding between its calls; shared filter history or thresholds would make the
// outputs differ.
TEST(Mp2EncoderState, EncodersDoNotShareFilterHistoryOrThresholds) {
    const auto pcm48 = Tone(48000, 0.5);
    const auto pcm32 = Tone(32000, 0.5);
    const Frames alone = EncodeAll(32000, pcm32, 4608);

    // A 48 kHz encoder used first and interleaved with a 32 kHz one changes nothing.
    auto first = Mp2Encoder::Create(48000);
    auto second = Mp2Encoder::Create(32000);
    Collector c48, c32;
    for (std::size_t pos = 0; pos < pcm32.size(); pos += 4608) {
        // pos stays below 64000, the length of the 32 kHz tone, so the modulo keeps the 48 kHz
        // reads inside its 96000 bytes.
        first->Encode(&c48, pcm48.data() + pos % pcm48.size(), 4608);
        second->Encode(&c32, pcm32.data() + pos, std::min<std::size_t>(4608, pcm32.size() - pos));
    }
    EXPECT_EQ(c32.All(), alone);
}

TEST(Mp2EncoderState, NullReceiverStillEncodes) {
    auto enc = Mp2Encoder::Create(48000);
    const auto pcm = Tone(48000, 0.1);
    // 0.1 s is 19200 bytes: four frames are encoded with no receiver to take them and 768 bytes
    // stay buffered.
    enc->Encode(nullptr, pcm.data(), pcm.size());
    Collector c;
    // 768 + 4608 = 5376 bytes complete exactly one more frame, so the receiver gets exactly one
    // call.
    enc->Encode(&c, pcm.data(), 4608);
    EXPECT_EQ(c.calls.size(), 1u);
}

TEST(Mp2AnalysisFilter, ToneLandsInItsSubband) {
    // Tables are initialised here because the filter is called on its own, outside any encoder.
    MPL2_InitTables();
    for (int sb : {0, 1, 7, 15, 16, 26, 31}) {
        SCOPED_TRACE(sb);
        MPL2_FilterState state;
        const double freq = (sb + 0.5) / 64.0;  // centre of the subband, cycles per sample
        double energy[32] = {};
        int32_t out[32];
        // 64 blocks of 32 samples. The first 16 blocks (512 samples) are left out of the energy
        // sums so that output from the filter's start-up does not count.
        for (int block = 0; block < 64; ++block) {
            int16_t in[32];
            for (int n = 0; n < 32; ++n) {
                in[n] = static_cast<int16_t>(
                    16384 * std::sin(2 * std::numbers::pi * freq * (block * 32 + n)));
            }
            MPL2_AnalysisFilter(state, in, 1, out);
            if (block >= 16) {
                for (int k = 0; k < 32; ++k)
                    energy[k] += double(out[k]) * out[k];
            }
        }
        double others = 0;
        for (int k = 0; k < 32; ++k) {
            if (k != sb)
                others += energy[k];
        }
        // The tone's subband must hold at least 80 dB more energy than all the other subbands
        // together.
        EXPECT_GT(10 * std::log10(energy[sb] / others), 80.0);
        // A sine of amplitude 0.5 gives subband values of about 0.5.
        EXPECT_NEAR(std::sqrt(2 * energy[sb] / 48) / 1e6, 0.5, 0.01);
    }
}
