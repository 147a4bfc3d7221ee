// The loopback capture on a real server: the output's own rate when the encoder takes it,
// 48000 (resampled by the server) when it does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "capture/WasapiAudioCapture.h"
#include "tests/capture/audio_test_util.h"
#include "tests/support/PulseTestServer.h"

namespace {

using namespace std::chrono_literals;

// One case pairs the rate the test server's output runs at with the rate the capture must report;
// at 96000 the expected answer is 48000, not the output's own rate.
struct RateCase {
    int sinkRate;
    int captureRate;
};

class LoopbackRateTest : public ::testing::TestWithParam<RateCase> {};

}  // namespace

TEST_P(LoopbackRateTest, CapturesThePlayedToneAtTheChosenRate) {
    const RateCase c = GetParam();
    skvtest::PulseTestServer server(c.sinkRate);
    ASSERT_TRUE(server.Ready()) << server.Log();
    int owner = 0;
    auto capture = CreateWasapiAudioCapture(&owner);
    ASSERT_NE(capture, nullptr);
    // The rate is read before Start, so it must already be settled when the capture is created
    // from the server's default output.
    EXPECT_EQ(capture->GetSampleRate(), c.captureRate);

    const std::string wav = server.Dir().File("tone.wav");
    soundtest::WriteWav(wav, c.sinkRate, soundtest::MakeTone(c.sinkRate, 1000.0, 10.0, 0.5));
    ASSERT_TRUE(capture->Start());
    server.Play(wav);
    // Gather until half a second of sound has come after the player started.
    std::vector<uint8_t> pcm;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The goal is captureRate * 2 bytes, which the comment above counts as half a second: 88200
    // bytes at 44100 and 64000 at 32000; the 10 s deadline ends the loop if the tone never
    // arrives.
    while (pcm.size() < static_cast<std::size_t>(c.captureRate) * 2 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(15ms);
        const uint8_t* data = nullptr;
        std::size_t bytes = 0;
        capture->FillBuffer(data, bytes);
        // An empty fill counts as silent, since all_of over no bytes is true; silent fills are
        // dropped only until the first sound, and after that every fill is kept so the samples
        // stay contiguous.
        const bool silent = std::all_of(data, data + bytes, [](uint8_t b) { return b == 0; });
        if (!silent || !pcm.empty())
            pcm.insert(pcm.end(), data, data + bytes);
    }
    EXPECT_TRUE(capture->Stop());
    ASSERT_GE(pcm.size(), static_cast<std::size_t>(c.captureRate) * 2);
    std::vector<int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    // The length argument is captureRate / 20, which is 2205 at 44100, 1600 at 32000 and 2400 at
    // 48000.
    const auto left = soundtest::Channel(samples, 0, static_cast<std::size_t>(c.captureRate / 20));
    EXPECT_NEAR(soundtest::ToneFrequency(left, c.captureRate), 1000.0, 2.0);
}

INSTANTIATE_TEST_SUITE_P(SinkRates, LoopbackRateTest,
                         ::testing::Values(RateCase{44100, 44100}, RateCase{32000, 32000},
                                           RateCase{96000, 48000}));
