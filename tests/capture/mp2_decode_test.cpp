// Other people's decoders judge what the encoder makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "capture/Mp2Encoder.h"
#include "tests/capture/audio_test_util.h"

namespace {

using soundtest::TempDir;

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
        const auto pcm = soundtest::MakeTone(rate, kTone, kSeconds, 0.5);
        auto enc = Mp2Encoder::Create(rate);
        ASSERT_NE(enc, nullptr);
        FileSink sink;
        const auto bytes = soundtest::ToBytes(pcm);
        for (std::size_t pos = 0; pos < bytes.size(); pos += 4608) {
            enc->Encode(&sink, bytes.data() + pos, std::min<std::size_t>(4608, bytes.size() - pos));
        }
        m_ours = m_dir.File("ours.mp2");
        soundtest::WriteFile(m_ours, sink.bytes);
        m_wav = m_dir.File("tone.wav");
        soundtest::WriteWav(m_wav, rate, pcm);
    }

    TempDir m_dir;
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
    const int base = 144 * 128000 / rate;
    const bool padded = 144 * 128000 % rate != 0;
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        const int size = std::stoi(line);
        EXPECT_TRUE(size == base || (padded && size == base + 1)) << size;
        ++count;
    }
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
    const auto mpg = soundtest::Run({"mpg123", "-q", "-s", m_ours}, m_dir);
    ASSERT_EQ(mpg.status, 0) << mpg.err;
    EXPECT_EQ(mpg.err, "");
    soundtest::WriteFile(m_dir.File("mpg.raw"),
                         std::vector<uint8_t>(mpg.out.begin(), mpg.out.end()));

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
    RecordProperty("snr_db", std::to_string(ours.snr));
}

INSTANTIATE_TEST_SUITE_P(Rates, Mp2DecodeTest, ::testing::Values(48000, 44100, 32000, 24000));
