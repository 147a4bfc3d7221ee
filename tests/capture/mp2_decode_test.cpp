// Other people's decoders judge what the encoder makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "capture/Mp2Encoder.h"
#include "tests/capture/audio_test_util.h"

namespace {

// Appends the encoded frames in order to one byte string and always accepts them.
class FileSink : public MP2EncoderHandler {
public:
    bool HandleFrames(const std::vector<std::vector<uint8_t>>& frames) override {
        for (const auto& f : frames)
            bytes.insert(bytes.end(), f.begin(), f.end());
        return true;
    }
    std::vector<uint8_t> bytes;
};

constexpr double kTone = 1000.0;
constexpr double kSeconds = 3.0;

struct Decoded {
    double frequency = 0;
    double snr = 0;
};

// Takes the lower frequency and SNR of the two channels, so the worse channel decides; both start
// at 1e9 so min picks the first real value.
Decoded Analyse(const std::string& raw, int rate) {
    const auto pcm = soundtest::ReadS16(raw);
    Decoded d{1e9, 1e9};
    for (int ch = 0; ch < 2; ++ch) {
        const auto x = soundtest::Channel(pcm, ch, static_cast<std::size_t>(rate / 10));
        d.frequency = std::min(d.frequency, soundtest::ToneFrequency(x, rate));
        d.snr = std::min(d.snr, soundtest::ToneSnrDb(x, rate, kTone));
    }
    return d;
}

// Keeps every ffmpeg line except the duration estimate it prints for a raw stream with no header.
std::string WithoutDurationNotice(const std::string& text) {
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.find("Estimating duration from bitrate") == std::string::npos)
            kept += line + "\n";
    }
    return kept;
}

}  // namespace

class Mp2DecodeTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        const int rate = GetParam();
        // Three seconds of a 1000 Hz stereo tone at half amplitude.
        const auto pcm = soundtest::MakeTone(rate, kTone, kSeconds, 0.5);
        auto enc = Mp2Encoder::Create(rate);
        ASSERT_NE(enc, nullptr);
        FileSink sink;
        const auto bytes = soundtest::ToBytes(pcm);
        // 4608 bytes are 1152 stereo 16-bit frames, one MP2 frame of samples per Encode call; the
        // last chunk may be shorter.
        for (std::size_t pos = 0; pos < bytes.size(); pos += 4608) {
            enc->Encode(&sink, bytes.data() + pos, std::min<std::size_t>(4608, bytes.size() - pos));
        }
        m_ours = m_dir.File("ours.mp2");
        soundtest::WriteFile(m_ours, sink.bytes);
        m_wav = m_dir.File("tone.wav");
        // The same tone as WAV is the input for the twolame reference.
        soundtest::WriteWav(m_wav, rate, pcm);
    }

    soundtest::TempDir m_dir;
    std::string m_ours;
    std::string m_wav;
};

TEST_P(Mp2DecodeTest, FfprobeReportsTheStreamAndFrameSizes) {
    const int rate = GetParam();
    const auto info = soundtest::Run(
        {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
         "stream=codec_name,sample_rate,channels,bit_rate", "-of", "default=nw=1", m_ours},
        m_dir);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("codec_name=mp2\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("sample_rate=" + std::to_string(rate) + "\n"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("channels=2\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("bit_rate=128000\n"), std::string::npos) << info.out;

    const auto packets = soundtest::Run(
        {"ffprobe", "-v", "error", "-show_entries", "packet=size", "-of", "csv=p=0", m_ours},
        m_dir);
    ASSERT_EQ(packets.status, 0) << packets.err;
    std::istringstream lines(packets.out);
    // A Layer II frame has 144 * bitrate / rate bytes; when that division leaves a remainder some
    // frames carry one padding byte. At 44100, 18432000 / 44100 gives 417 with padding; at 48000
    // it is exactly 384.
    const int base = 144 * 128000 / rate;
    const bool padded = 144 * 128000 % rate != 0;
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        const int size = std::stoi(line);
        EXPECT_TRUE(size == base || (padded && size == base + 1)) << size;
        ++count;
    }
    // Only whole 1152-sample frames are expected: 48000 * 3 / 1152 is 125, and 44100 * 3 / 1152
    // rounds down to 114.
    EXPECT_EQ(count, static_cast<int>(rate * kSeconds) / 1152);
}

TEST_P(Mp2DecodeTest, DecodersAgreeOnToneAndQualityMatchesTwolame) {
    const int rate = GetParam();
    // Any bitstream fault is fatal; the raw stream's "estimating duration" notice is not a
    // decoding warning.
    const auto ff =
        soundtest::Run({"ffmpeg", "-v", "warning", "-nostdin", "-y", "-err_detect", "explode", "-i",
                        m_ours, "-f", "s16le", "-ac", "2", m_dir.File("ff.raw")},
                       m_dir);
    ASSERT_EQ(ff.status, 0) << ff.err;
    EXPECT_EQ(WithoutDurationNotice(ff.err), "");
    // mpg123 -s writes raw samples to stdout, and with -q any stderr text counts as a problem.
    const auto mpg = soundtest::Run({"mpg123", "-q", "-s", m_ours}, m_dir);
    ASSERT_EQ(mpg.status, 0) << mpg.err;
    EXPECT_EQ(mpg.err, "");
    soundtest::WriteFile(m_dir.File("mpg.raw"),
                         std::vector<uint8_t>(mpg.out.begin(), mpg.out.end()));

    // twolame at 128 kbps stereo sets the bar: our SNR may be at most 3 dB below its SNR through
    // both decoders.
    const auto ref = soundtest::Run(
        {"twolame", "--quiet", "-b", "128", "-m", "s", m_wav, m_dir.File("ref.mp2")}, m_dir);
    ASSERT_EQ(ref.status, 0) << ref.err;
    const auto refDecode =
        soundtest::Run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", m_dir.File("ref.mp2"),
                        "-f", "s16le", "-ac", "2", m_dir.File("ref.raw")},
                       m_dir);
    ASSERT_EQ(refDecode.status, 0) << refDecode.err;

    const Decoded ours = Analyse(m_dir.File("ff.raw"), rate);
    const Decoded viaMpg123 = Analyse(m_dir.File("mpg.raw"), rate);
    const Decoded theirs = Analyse(m_dir.File("ref.raw"), rate);
    EXPECT_NEAR(ours.frequency, kTone, 1.0);
    EXPECT_NEAR(viaMpg123.frequency, kTone, 1.0);
    EXPECT_GE(ours.snr, theirs.snr - 3.0)
        << "ours " << ours.snr << " dB, twolame " << theirs.snr << " dB";
    EXPECT_GE(viaMpg123.snr, theirs.snr - 3.0) << "mpg123 " << viaMpg123.snr << " dB";
    // Stores the SNR in gtest's result output.
    RecordProperty("snr_db", std::to_string(ours.snr));
}

// 24000, 22050 and 16000 are the half rates of MPEG-2 Layer II.
INSTANTIATE_TEST_SUITE_P(Rates, Mp2DecodeTest,
                         ::testing::Values(48000, 44100, 32000, 24000, 22050, 16000));

namespace {

// Best signal-to-noise ratio of `decoded` against `input` over a range of decoder delays.
double AlignedSnrDb(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded) {
    double best = -1e9;
    for (std::size_t lag = 400; lag < 600; ++lag) {
        double signal = 0, noise = 0;
        for (std::size_t i = 4800;
             i + lag + 4800 < input.size() / 2 && i + lag < decoded.size() / 2; ++i) {
            for (int ch = 0; ch < 2; ++ch) {
                const double s = input[2 * i + ch];
                const double d = decoded[2 * (i + lag) + ch] - s;
                signal += s * s;
                noise += d * d;
            }
        }
        best = std::max(best, 10.0 * std::log10(signal / std::max(noise, 1e-9)));
    }
    return best;
}

}  // namespace

TEST(Mp2DecodeBroadband, NoiseUsesEverySubbandAndDecodesCleanly) {
    // Two different, low-passed noises: every subband and most classes and patterns occur.
    soundtest::TempDir dir;
    const int rate = 48000;
    // rate * 2 * 2 values are two seconds of stereo at 48000.
    std::vector<int16_t> pcm(static_cast<std::size_t>(rate) * 2 * 2);
    uint32_t seed = 12345;
    double lowL = 0, lowR = 0;
    for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
        // Linear congruential step wrapping modulo 2^32; bits 8 to 23 are centred to
        // -32768..32767.
        seed = seed * 1664525u + 1013904223u;
        const double a = static_cast<int32_t>(seed >> 8 & 0xFFFF) - 32768.0;
        seed = seed * 1664525u + 1013904223u;
        const double b = static_cast<int32_t>(seed >> 8 & 0xFFFF) - 32768.0;
        // One-pole low-passes with different strengths give the two channels different spectra;
        // the gains then scale them and clamp keeps them in 16-bit range.
        lowL = 0.9 * lowL + 0.1 * a;
        lowR = 0.5 * lowR + 0.5 * b;
        pcm[2 * i] = static_cast<int16_t>(std::clamp(lowL * 2.0, -32767.0, 32767.0));
        pcm[2 * i + 1] = static_cast<int16_t>(std::clamp(lowR * 0.6, -32767.0, 32767.0));
    }
    auto enc = Mp2Encoder::Create(rate);
    FileSink sink;
    const auto bytes = soundtest::ToBytes(pcm);
    for (std::size_t pos = 0; pos < bytes.size(); pos += 4608) {
        enc->Encode(&sink, bytes.data() + pos, std::min<std::size_t>(4608, bytes.size() - pos));
    }
    const std::string ours = dir.File("noise.mp2");
    soundtest::WriteFile(ours, sink.bytes);
    soundtest::WriteWav(dir.File("noise.wav"), rate, pcm);

    const auto ff =
        soundtest::Run({"ffmpeg", "-v", "warning", "-nostdin", "-y", "-err_detect", "explode", "-i",
                        ours, "-f", "s16le", "-ac", "2", dir.File("ours.raw")},
                       dir);
    ASSERT_EQ(ff.status, 0) << ff.err;
    EXPECT_EQ(WithoutDurationNotice(ff.err), "");
    const auto mpg = soundtest::Run({"mpg123", "-q", "-s", ours}, dir);
    // EXPECT rather than ASSERT, so an mpg123 failure still lets the SNR comparison run.
    EXPECT_EQ(mpg.status, 0);
    EXPECT_EQ(mpg.err, "");

    ASSERT_EQ(soundtest::Run({"twolame", "--quiet", "-b", "128", "-m", "s", dir.File("noise.wav"),
                              dir.File("ref.mp2")},
                             dir)
                  .status,
              0);
    ASSERT_EQ(soundtest::Run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", dir.File("ref.mp2"),
                              "-f", "s16le", "-ac", "2", dir.File("ref.raw")},
                             dir)
                  .status,
              0);
    // Both decodes are compared with the same input, so the 3 dB margin judges the encoders alone.
    const double oursSnr = AlignedSnrDb(pcm, soundtest::ReadS16(dir.File("ours.raw")));
    const double refSnr = AlignedSnrDb(pcm, soundtest::ReadS16(dir.File("ref.raw")));
    RecordProperty("snr", std::to_string(oursSnr) + " vs " + std::to_string(refSnr));
    EXPECT_GE(oursSnr, refSnr - 3.0) << "ours " << oursSnr << " dB, twolame " << refSnr << " dB";
}
