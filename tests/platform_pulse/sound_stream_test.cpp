// The whole sound road against a private pulseaudio: loopback capture of a played tone,
// MP2 encoding, KWPF sound buffers; the frames decoded by ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "capture/AudioPushStream.h"
#include "tests/capture/audio_test_util.h"
#include "tests/support/PulseTestServer.h"

namespace {

using namespace std::chrono_literals;

// A capture handler that keeps a copy of every sound buffer under a mutex, so the test thread can
// read them while the stream delivers more.
class Recorder : public ScreenCaptureHandler {
public:
    bool PrepareCaptureConfig() override { return true; }
    void OnStopCapture() override {}
    // Buffers of any other kind are dropped, and the handler always reports success.
    bool ProcessCaptureData(std::vector<uint8_t>& buffer, CaptureDataType kind) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (kind == eSound)
            m_buffers.push_back(buffer);
        return true;
    }
    bool TakeIOnlyRequest() override { return false; }
    int TonedBuffers() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_toned;
    }
    // Hands over all buffers gathered so far and leaves the list empty, so each run checks only
    // its own buffers.
    std::vector<std::vector<uint8_t>> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_toned = 0;
        return std::exchange(m_buffers, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_buffers;
    int m_toned = 0;
};

// Reads 8 bytes big-endian; the bytes 00 00 00 00 00 03 A9 80 give 240000.
uint64_t Be64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}
uint32_t Be32(const uint8_t* p) {
    // The first byte is widened to uint32_t before the 24-bit shift, so a top byte of 0x80 or more
    // does not shift into the sign bit of an int.
    return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// MP2 frame length from its header (MPEG-1 Layer II, 128 kbit/s at 48 kHz here).
std::size_t Mp2Length(const uint8_t* h) {
    // Bits 2-3 of the third header byte pick the sample rate and bit 1 adds a padding byte; the
    // bitrate is fixed at 128000, not read from the header. At 48000 the frame is 144 * 128000 /
    // 48000 = 384 bytes; at 44100 it is 417, or 418 when padded.
    static const int kRates[] = {44100, 48000, 32000};
    const int rate = kRates[(h[2] >> 2) & 3];
    return static_cast<std::size_t>(144 * 128000 / rate + ((h[2] >> 1) & 1));
}

}  // namespace

TEST(SoundStream, DeliversTimedMp2FramesOfThePlayedTone) {
    skvtest::PulseTestServer server(48000);
    ASSERT_TRUE(server.Ready()) << server.Log();
    const std::string wav = server.Dir().File("tone.wav");
    soundtest::WriteWav(wav, 48000, soundtest::MakeTone(48000, 1000.0, 30.0, 0.5));

    const int threadsBefore = soundtest::ThreadCount();
    Recorder recorder;
    {
        auto stream = CAudioPushStream2::Create(&recorder);
        ASSERT_NE(stream, nullptr);
        server.Play(wav);
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            // The same stream is run, paused and run again, so the second pass checks that a
            // resumed stream delivers correct frames too.
            stream->Run();
            // The player takes a moment to start; wait for a second of the tone.
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (recorder.TonedBuffers() < 42 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(50ms);
            }
            stream->Pause();
            const auto buffers = recorder.Take();
            ASSERT_GT(buffers.size(), 30u);
            std::vector<uint8_t> mp2;
            // expectedStart is reset to zero in each run, so the times in the headers must start
            // over after Pause and Run.
            uint64_t expectedStart = 0;
            for (const auto& b : buffers) {
                std::size_t pos = 0;
                // Each packet has a 36-byte header: its total length at 0, the tag at 4, a start
                // value at 12 and an end value at 20, which is 240000 past the start. Every packet
                // in one buffer shares the same start and end, and each buffer is 240000 past the
                // one before.
                while (pos + 36 <= b.size()) {
                    const uint8_t* h = b.data() + pos;
                    ASSERT_EQ(std::string(reinterpret_cast<const char*>(h + 4), 8), "kwpfmp2 ");
                    EXPECT_EQ(Be64(h + 12), expectedStart);
                    EXPECT_EQ(Be64(h + 20), expectedStart + 240000);
                    const uint32_t total = Be32(h);
                    const std::size_t length = Mp2Length(h + 36);
                    ASSERT_EQ(total, 36 + length);
                    mp2.insert(mp2.end(), h + 36, h + 36 + length);
                    pos += total;
                }
                // Packets must fill the buffer exactly, with no trailing bytes.
                EXPECT_EQ(pos, b.size());
                expectedStart += 240000;
            }
            const std::string file = server.Dir().File("run" + std::to_string(run) + ".mp2");
            soundtest::WriteFile(file, mp2);
            const std::string raw = server.Dir().File("run.raw");
            // ffmpeg must decode the joined MP2 frames to raw 16-bit stereo with exit status 0 and
            // nothing on its error output.
            const auto dec = soundtest::Run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", file,
                                             "-f", "s16le", "-ac", "2", raw},
                                            server.Dir());
            ASSERT_EQ(dec.status, 0) << dec.err;
            EXPECT_EQ(dec.err, "");
            // The tone may start a little after the capture: look at the last half second.
            auto pcm = soundtest::ReadS16(raw);
            // More than 2 * 48000 samples is more than one second of stereo at 48 kHz.
            ASSERT_GT(pcm.size(), 2u * 48000);
            // Keeping the last 48000 samples leaves 24000 stereo frames, the final half second.
            pcm.erase(pcm.begin(), pcm.end() - 2 * 24000);
            EXPECT_NEAR(soundtest::ToneFrequency(soundtest::Channel(pcm, 0, 0), 48000), 1000.0,
                        2.0);
        }
    }
    // The stream was destroyed at the end of the block above, so the thread count must come back
    // to what it was before it was created.
    EXPECT_EQ(soundtest::ThreadCountOnceAtMost(threadsBefore), threadsBefore);
}
