/*
 * Drives the MP2 audio pump with a fake PCM source and a handler that records every delivery, then
 * splits each delivered buffer into its framed MP2 frames to check headers and time stamps. The
 * fixture's factory gives the stream a FakeSource and keeps a raw pointer to it, so tests feed PCM
 * through `source` while the stream owns the object. The tests expect time stamps to advance by
 * 240000 per delivered buffer and to restart at zero after Pause. They also expect them to advance
 * when a delivery is refused or the stream is paused. Every frame of one buffer shares that
 * buffer's pair.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "capture/AudioPushStream.h"
#include "tests/capture/CaptureTraceRecorder.h"
#include "tests/capture/audio_test_util.h"

namespace {

using namespace std::chrono_literals;

// Start and Stop only count calls, so a test can check how often the stream starts and stops its
// source.
class FakeSource : public AudioCaptureInterface {
public:
    explicit FakeSource(int rate) : m_rate(rate) {}
    int GetSampleRate() override { return m_rate; }
    bool Start() override {
        ++starts;
        return true;
    }
    bool Stop() override {
        ++stops;
        return true;
    }
    // Hands over everything added since the previous call as one chunk. The pending bytes move
    // into m_out, and the returned pointer stays valid only until the next call swaps m_out again.
    // With nothing pending, bytes is 0.
    void FillBuffer(const uint8_t*& data, std::size_t& bytes) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_out.swap(m_pending);
        m_pending.clear();
        data = m_out.data();
        bytes = m_out.size();
    }
    // Appends under the same mutex as FillBuffer, so a feeder thread can add while the stream's
    // thread takes.
    void Add(const std::vector<uint8_t>& pcm) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.insert(m_pending.end(), pcm.begin(), pcm.end());
    }
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};

private:
    int m_rate;
    std::mutex m_mutex;
    std::vector<uint8_t> m_pending;
    std::vector<uint8_t> m_out;
};

struct SoundDelivery {
    std::vector<uint8_t> buffer;
    CaptureDataType kind;
};

class SoundRecordingHandler : public ScreenCaptureHandler {
public:
    bool PrepareCaptureConfig() override { return true; }
    void OnStopCapture() override {}
    // Copies the buffer before answering, so refused buffers also show up in Deliveries. The
    // answer is whatever `accept` holds at that moment.
    bool ProcessCaptureData(std::vector<uint8_t>& buffer, CaptureDataType kind) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deliveries.push_back({buffer, kind});
        m_changed.notify_all();
        return accept;
    }
    bool TakeIOnlyRequest() override { return false; }

    // Returns false if fewer than `count` deliveries have arrived within the limit. The predicate
    // also covers deliveries that came before the wait began.
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit = 5000ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_deliveries.size() >= count; });
    }
    std::vector<SoundDelivery> Deliveries() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries;
    }
    std::atomic<bool> accept{true};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SoundDelivery> m_deliveries;
};

// The first byte is the most significant of the eight.
uint64_t Be64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}
uint32_t Be32(const uint8_t* p) {
    // The first byte is widened before the shift. A uint8_t promotes to int, and a value of 0x80
    // or more shifted by 24 would overflow it; the other shifts fit in int.
    return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// One frame's start and stop time stamps, and the number of payload bytes after its 36-byte
// header.
struct Frame {
    uint64_t start, stop;
    std::size_t payload;
};

// Splits a sound buffer into its KWPF frames, checking each header.
std::vector<Frame> SplitSound(const std::vector<uint8_t>& b) {
    std::vector<Frame> frames;
    std::size_t pos = 0;
    while (pos < b.size()) {
        EXPECT_GE(b.size() - pos, 36u);
        // Stops the walk when fewer than 36 bytes remain, since reading a header there would run
        // past the buffer.
        if (b.size() - pos < 36)
            break;
        // The header holds the total length at offset 0, the tags at 4 and 8, start and stop at 12
        // and 20, and the header length at 32.
        const uint8_t* h = b.data() + pos;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 4), 4), "kwpf");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 8), 4), "mp2 ");
        EXPECT_EQ(Be32(h + 32), 36u);
        EXPECT_EQ(h[29], 0);
        const uint32_t total = Be32(h);
        EXPECT_EQ(h[36], 0xFF);  // MP2 sync
        // The total includes the 36-byte header. A 420-byte total gives a payload of 384, and the
        // next header is 420 bytes further on.
        frames.push_back({Be64(h + 12), Be64(h + 20), total - 36});
        pos += total;
    }
    // The frames must cover the buffer exactly, with no bytes left over.
    EXPECT_EQ(pos, b.size());
    return frames;
}

// The tests treat 0.024 seconds of this tone as one frame's worth. The trace test expects it to
// arrive as 4608 bytes, and three frames are fed as 3 * 4608 bytes.
std::vector<uint8_t> Pcm(double seconds) {
    return soundtest::ToBytes(soundtest::MakeTone(48000, 1000, seconds, 0.5));
}

struct AudioStreamFixture : ::testing::Test {
    std::unique_ptr<CAudioPushStream2> Make(int rate = 48000) {
        return CAudioPushStream2::Create(
            &handler, [this, rate](void* owner) -> std::unique_ptr<AudioCaptureInterface> {
                EXPECT_NE(owner, nullptr);
                auto s = std::make_unique<FakeSource>(rate);
                source = s.get();
                return s;
            });
    }
    SoundRecordingHandler handler;
    FakeSource* source = nullptr;
};

}  // namespace

// Three ways to fail: no handler, a factory that returns no source, and a rate mp2 does not allow.
// With no trace sink installed, the rate message goes to standard output.
TEST(AudioPushStreamCreate, FailsWithoutHandlerSourceOrUsableRate) {
    SoundRecordingHandler handler;
    EXPECT_EQ(CAudioPushStream2::Create(nullptr,
                                        [](void*) { return std::make_unique<FakeSource>(48000); }),
              nullptr);
    EXPECT_EQ(CAudioPushStream2::Create(
                  &handler, [](void*) { return std::unique_ptr<AudioCaptureInterface>(); }),
              nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CAudioPushStream2::Create(&handler,
                                        [](void*) { return std::make_unique<FakeSource>(96000); }),
              nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Sampling rate 96000 is not allowed in mp2\n");
}

TEST_F(AudioStreamFixture, BuffersCarryRunningTimeStampsThatRestartAfterPause) {
    auto stream = Make();
    ASSERT_NE(stream, nullptr);
    // The second round checks that times restart from 0 after Pause, and that each Run starts and
    // each Pause stops the source, making 2 of each.
    for (int round = 0; round < 2; ++round) {
        const std::size_t before = handler.Deliveries().size();
        stream->Run();
        // One frame at a time so that each cycle makes at most one buffer.
        for (int i = 0; i < 3; ++i) {
            // Waiting for each delivery before adding more keeps one frame per cycle. Buffer i
            // then spans 240000 * i to 240000 * (i + 1); the third spans 480000 to 720000.
            source->Add(Pcm(0.024));
            ASSERT_TRUE(handler.WaitFor(before + i + 1));
        }
        stream->Pause();
        const auto all = handler.Deliveries();
        ASSERT_EQ(all.size(), before + 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(all[before + i].kind, eSound);
            const auto frames = SplitSound(all[before + i].buffer);
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].start, 240000u * i);
            EXPECT_EQ(frames[0].stop, 240000u * (i + 1));
            EXPECT_EQ(frames[0].payload, 384u);
        }
    }
    EXPECT_EQ(source->starts, 2);
    EXPECT_EQ(source->stops, 2);
}

TEST_F(AudioStreamFixture, ABatchOfFramesSharesOneTimeStamp) {
    auto stream = Make();
    ASSERT_NE(stream, nullptr);
    const auto pcm = Pcm(0.1);
    // All three frames, 13824 bytes, are queued before Run, so one cycle takes them and delivers
    // one buffer whose frames all carry 0 to 240000.
    source->Add(std::vector<uint8_t>(pcm.begin(), pcm.begin() + 3 * 4608));
    stream->Run();
    ASSERT_TRUE(handler.WaitFor(1));
    stream->Pause();
    const auto frames = SplitSound(handler.Deliveries()[0].buffer);
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& f : frames) {
        EXPECT_EQ(f.start, 0u);
        EXPECT_EQ(f.stop, 240000u);
    }
}

TEST_F(AudioStreamFixture, EmptyCycleWritesItsCountAndDeliversNothing) {
    auto stream = Make();
    ASSERT_NE(stream, nullptr);
    testing::internal::CaptureStdout();
    // A cycle that finds no PCM still writes its byte count, 0, and never calls the handler.
    stream->CaptureOnce();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GetCaptureBuffer = 0\n");
    EXPECT_TRUE(handler.Deliveries().empty());
}

TEST_F(AudioStreamFixture, WithATraceSinkTheCountsGoThereAndNotToStandardOutput) {
    auto stream = Make();
    ASSERT_NE(stream, nullptr);
    // While the recorder lives it is the sink. The first cycle takes the 4608 bytes, the second
    // finds none, and each count arrives as its own line.
    capture_test::CaptureTraceRecorder recorder;
    testing::internal::CaptureStdout();
    source->Add(Pcm(0.024));
    stream->CaptureOnce();
    stream->CaptureOnce();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(recorder.Take(),
              (std::vector<std::string>{"GetCaptureBuffer = 4608\n", "GetCaptureBuffer = 0\n"}));
}

TEST_F(AudioStreamFixture, RefusedDeliveryLosesTheBatchButTheTimesGoOn) {
    auto stream = Make();
    ASSERT_NE(stream, nullptr);
    handler.accept = false;
    stream->Run();
    source->Add(Pcm(0.024));
    ASSERT_TRUE(handler.WaitFor(1));
    handler.accept = true;
    source->Add(Pcm(0.024));
    ASSERT_TRUE(handler.WaitFor(2));
    stream->Pause();
    // The refused first buffer still used the 0 to 240000 slot, so the next accepted buffer starts
    // at 240000.
    EXPECT_EQ(SplitSound(handler.Deliveries()[1].buffer)[0].start, 240000u);
}

TEST_F(AudioStreamFixture, PausedStreamConsumesTimesWithoutDelivering) {
    auto stream = Make();
    ASSERT_NE(stream, nullptr);
    CAudioPushStream2::MP2Handler packager(*stream);
    const std::vector<std::vector<uint8_t>> frames = {std::vector<uint8_t>(384, 0xFF)};
    // On a paused stream the packager reports success but delivers nothing. Its times still move
    // on to the next slot, 240000 to 480000.
    EXPECT_TRUE(packager.HandleFrames(frames));
    EXPECT_TRUE(handler.Deliveries().empty());
    EXPECT_EQ(packager.Times().start, 240000u);
    EXPECT_EQ(packager.Times().stop, 480000u);
}

TEST_F(AudioStreamFixture, RunWhileRunningReplacesThePackagerSafely) {
    auto stream = Make();
    ASSERT_NE(stream, nullptr);
    stream->Run();
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        const auto pcm = Pcm(0.05);
        while (!done) {
            // Each 2000-byte chunk is less than one 4608-byte frame, so frames span chunks while
            // Run is called again and again.
            source->Add(std::vector<uint8_t>(pcm.begin(), pcm.begin() + 2000));
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int i = 0; i < 50; ++i) {
        stream->Run();
        std::this_thread::sleep_for(2ms);
    }
    done = true;
    feeder.join();
    stream->Pause();
    for (const auto& d : handler.Deliveries()) {
        for (const auto& f : SplitSound(d.buffer)) {
            // However Run interleaves with the capture, every frame must sit on a 240000 boundary
            // and stop exactly one step later.
            EXPECT_EQ(f.start % 240000, 0u);
            EXPECT_EQ(f.stop, f.start + 240000);
        }
    }
}

TEST_F(AudioStreamFixture, DestroyingTheStreamEndsItsThread) {
    const int before = soundtest::ThreadCount();
    for (int i = 0; i < 2; ++i) {
        auto stream = Make();
        ASSERT_NE(stream, nullptr);
        stream->Run();
        stream->Pause();
    }
    // After two rounds of create, run, pause and destroy, the thread count must be back to the
    // count taken before any stream existed.
    EXPECT_EQ(soundtest::ThreadCountOnceAtMost(before), before);
}
