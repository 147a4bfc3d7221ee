/*
 * Tests the pulse loopback layer against a private test server. It checks the default output's
 * name, monitor source and rate at two rates, and that every call fails when no server answers. It
 * also checks that a monitor stream yields nothing before Start and the played 1 kHz tone after
 * it. Record drains a stream through Peek and Release until it has a byte count or the time runs
 * out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/pulse/LoopbackSource.h"
#include "tests/capture/audio_test_util.h"
#include "tests/support/PulseTestServer.h"

namespace {

// Records from the stream until `bytes` arrived or the time is up.
std::vector<uint8_t> Record(pulse::ILoopbackStream& stream, std::size_t bytes,
                            std::chrono::seconds limit) {
    std::vector<uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (got.size() < bytes && std::chrono::steady_clock::now() < deadline) {
        const uint8_t* data = nullptr;
        std::size_t n = 0;
        // Each Peek waits up to 50 ms; a result that is neither data nor failure just loops again
        // until the deadline.
        const auto r = stream.Peek(data, n, std::chrono::milliseconds(50));
        // A failed stream ends the recording early, so the caller gets whatever arrived and its
        // size checks fail.
        if (r == pulse::ILoopbackStream::Result::eFailed)
            break;
        if (r == pulse::ILoopbackStream::Result::eData) {
            got.insert(got.end(), data, data + n);
            // Every eData piece is released right after it is copied, before the next Peek.
            stream.Release();
        }
    }
    // The result can fall short of `bytes` on timeout or failure, and it can exceed it, because
    // whole pieces are appended.
    return got;
}

}  // namespace

TEST(PulseLoopback, DefaultOutputIsTheNullSinkWithItsRate) {
    for (int rate : {48000, 44100}) {
        skvtest::PulseTestServer server(rate);
        ASSERT_TRUE(server.Ready()) << server.Log();
        auto sound = pulse::CreatePulseSoundServer("test");
        ASSERT_TRUE(sound->Connect());
        pulse::OutputInfo out;
        ASSERT_TRUE(sound->DefaultOutput(out));
        EXPECT_EQ(out.name, "nullsink");
        EXPECT_EQ(out.monitorSource, "nullsink.monitor");
        EXPECT_EQ(out.sampleRate, static_cast<uint32_t>(rate));
    }
}

TEST(PulseLoopback, WithoutServerConnectFails) {
    soundtest::TempDir dir;
    // The address names a socket path inside an empty temporary folder, so nothing listens there
    // and Connect must fail.
    setenv("PULSE_SERVER", ("unix:" + dir.File("none")).c_str(), 1);
    auto sound = pulse::CreatePulseSoundServer("test");
    EXPECT_FALSE(sound->Connect());
    pulse::OutputInfo out;
    EXPECT_FALSE(sound->DefaultOutput(out));
    // With no connection, OpenMonitor yields no stream even for an empty OutputInfo.
    EXPECT_EQ(sound->OpenMonitor(out, 48000), nullptr);
}

TEST(PulseLoopback, RecordsWhatIsPlayedOnlyWhileStarted) {
    skvtest::PulseTestServer server(48000);
    ASSERT_TRUE(server.Ready()) << server.Log();
    auto sound = pulse::CreatePulseSoundServer("test");
    ASSERT_TRUE(sound->Connect());
    pulse::OutputInfo out;
    ASSERT_TRUE(sound->DefaultOutput(out));
    auto stream = sound->OpenMonitor(out, 48000);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->SampleRate(), 48000u);

    // Stopped (corked): nothing comes.
    const uint8_t* data = nullptr;
    std::size_t n = 0;
    // The stream has not been started, so a 200 ms wait must end with eEmpty rather than data.
    EXPECT_EQ(stream->Peek(data, n, std::chrono::milliseconds(200)),
              pulse::ILoopbackStream::Result::eEmpty);

    const std::string wav = server.Dir().File("tone.wav");
    soundtest::WriteWav(wav, 48000, soundtest::MakeTone(48000, 1000.0, 3.0, 0.5));
    ASSERT_TRUE(stream->Start());
    server.Play(wav);
    // Skip the silence before the tone starts, then take half a second of it.
    std::vector<uint8_t> tone;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // 96000 bytes is half a second at 48000 frames of four bytes each, the frame size the modulo-4
    // check below expects.
    while (tone.size() < 96000 && std::chrono::steady_clock::now() < deadline) {
        // Each piece asks for 19200 bytes, a tenth of a second at that frame size, within 2 s.
        auto piece = Record(*stream, 19200, std::chrono::seconds(2));
        const bool silent =
            std::all_of(piece.begin(), piece.end(), [](uint8_t b) { return b == 0; });
        // Leading silent pieces are skipped, but once the tone has begun every piece is kept, even
        // a silent one.
        if (!silent || !tone.empty())
            tone.insert(tone.end(), piece.begin(), piece.end());
    }
    ASSERT_GE(tone.size(), 96000u);
    // The bytes must hold whole frames, or the channel split below would be misaligned.
    EXPECT_EQ(tone.size() % 4, 0u);
    std::vector<int16_t> pcm(tone.size() / 2);
    std::memcpy(pcm.data(), tone.data(), pcm.size() * 2);
    const auto left = soundtest::Channel(pcm, 0, 2400);
    EXPECT_NEAR(soundtest::ToneFrequency(left, 48000), 1000.0, 2.0);
    EXPECT_TRUE(stream->Stop());
}
