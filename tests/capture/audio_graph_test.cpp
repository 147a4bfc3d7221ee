/*
 * Tests AudioCaptureGraph with fake graph and sample objects, driving the grabber callback by
 * hand. The fixture's FakeGraph writes the callback it is connected to into the fixture's callback
 * field, so tests can call SampleCB directly. Recorder plays the capture handler and keeps every
 * buffer delivered, whose 64-bit big-endian timestamps the tests read back with Be64. Run, Stop
 * and Destroy are checked by their error messages, and a last test checks the filter admission
 * callback against a fake registry lookup.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "capture/AudioCaptureGraph.h"
#include "tests/capture/audio_test_util.h"

namespace {

// Stores a copy of every buffer and answers with accept, so a test can make deliveries be refused.
class Recorder : public ScreenCaptureHandler {
public:
    bool PrepareCaptureConfig() override { return true; }
    void OnStopCapture() override {}
    bool ProcessCaptureData(std::vector<uint8_t>& buffer, CaptureDataType kind) override {
        EXPECT_EQ(kind, eSound);
        buffers.push_back(buffer);
        return accept;
    }
    bool TakeIOnlyRequest() override { return false; }
    std::vector<std::vector<uint8_t>> buffers;
    bool accept = true;
};

// Serves a fixed PCM buffer and start time; the stop time is start plus one, and GetTime returns
// kGraphNoStopTime unless changed.
class FakeSample : public IGraphMediaSample {
public:
    FakeSample(std::vector<uint8_t> pcm, int64_t start) : m_pcm(std::move(pcm)), m_start(start) {}
    int GetPointer(const uint8_t** data) override {
        *data = m_pcm.data();
        return pointerResult;
    }
    long GetActualDataLength() override { return static_cast<long>(m_pcm.size()); }
    int GetTime(int64_t* start, int64_t* stop) override {
        *start = m_start;
        *stop = m_start + 1;
        return timeResult;
    }
    int pointerResult = kGraphOk;
    int timeResult = kGraphNoStopTime;

private:
    std::vector<uint8_t> m_pcm;
    int64_t m_start;
};

class FakeGraph : public ISoundGraph {
public:
    // BuildSource throws sourceError when one is set, otherwise returns rate; a rate of 96000
    // makes Create fail.
    int BuildSource() override {
        if (!sourceError.empty())
            throw std::runtime_error(sourceError);
        return rate;
    }
    void ConnectGrabber(CSampleGrabberCallback& cb) override { *callback = &cb; }
    int Run() override { return runResult; }
    int Stop() override { return runResult; }
    void WaitForCompletion() override {}

    std::string sourceError;
    int rate = 48000;
    int runResult = kGraphOk;
    // Must point at storage before Create runs, because ConnectGrabber writes through it.
    CSampleGrabberCallback** callback;
};

// Reads eight bytes as a big-endian number, e.g. bytes ending 03 A9 80 give 240000.
uint64_t Be64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The tone lasts n * 1152 / 48000 seconds, i.e. n times 24 ms, the length of n audio frames of
// 1152 samples at 48000 Hz.
std::vector<uint8_t> Frames(int n) {
    return soundtest::ToBytes(soundtest::MakeTone(48000, 1000, n * 1152 / 48000.0, 0.5));
}

struct AudioGraphFixture : ::testing::Test {
    // The raw pointer to the fake is kept before ownership moves into Create, so tests can change
    // runResult later; it stays valid while the returned graph lives.
    std::unique_ptr<AudioCaptureGraph> Make() {
        auto fake = std::make_unique<FakeGraph>();
        fake->callback = &callback;
        graph = fake.get();
        return AudioCaptureGraph::Create(&recorder, std::move(fake));
    }
    Recorder recorder;
    FakeGraph* graph = nullptr;
    CSampleGrabberCallback* callback = nullptr;
};

// Returns the message of an exception thrown by Create, or an empty string when Create succeeds.
std::string CreateError(std::unique_ptr<ISoundGraph> g, ScreenCaptureHandler* h) {
    try {
        AudioCaptureGraph::Create(h, std::move(g));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

// The real system graph fails for lack of a mixer, and a BuildSource failure passes its message
// through. A 96000 rate fails grabber creation, and what it prints to standard output is captured
// only to keep it quiet.
TEST(AudioGraphCreate, ThisSystemHasNoStereoMixSource) {
    Recorder r;
    EXPECT_EQ(CreateError(CreateSystemSoundGraph(), &r), "Mixer is not found.");
    auto noFilter = std::make_unique<FakeGraph>();
    noFilter->sourceError = "Can't find sound capture filter.";
    EXPECT_EQ(CreateError(std::move(noFilter), &r), "Can't find sound capture filter.");
    auto badRate = std::make_unique<FakeGraph>();
    badRate->rate = 96000;
    CSampleGrabberCallback* unused = nullptr;
    badRate->callback = &unused;
    testing::internal::CaptureStdout();
    EXPECT_EQ(CreateError(std::move(badRate), &r), "CreateGrabberCBInstance is failed");
    testing::internal::GetCapturedStdout();
}

TEST_F(AudioGraphFixture, SampleAtTimeZeroRestartsEncoderAndTimes) {
    auto g = Make();
    ASSERT_NE(callback, nullptr);
    testing::internal::CaptureStderr();
    FakeSample first(Frames(2), 0);
    EXPECT_EQ(callback->SampleCB(0.0, &first), kGraphOk);
    // A start time of zero resets the MP2 encoder, which the trace shows as a second line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Audio Stream callback\nreset mp2encoder\n");
    FakeSample later(Frames(1), 480000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(callback->SampleCB(0.048, &later), kGraphOk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Audio Stream callback\n");
    ASSERT_EQ(recorder.buffers.size(), 2u);
    // Each buffer holds 36 header bytes plus 384 bytes per frame, so two frames give 840. 240000
    // is one 24 ms frame in 100 ns units, and the later sample's frame is stamped 240000 rather
    // than its 480000 start.
    EXPECT_EQ(recorder.buffers[0].size(), 2u * (36 + 384));
    EXPECT_EQ(Be64(recorder.buffers[0].data() + 12), 0u);
    EXPECT_EQ(Be64(recorder.buffers[0].data() + 36 + 384 + 20), 240000u);
    EXPECT_EQ(Be64(recorder.buffers[1].data() + 12), 240000u);

    // A restart at 0 begins again with a fresh encoder: the same input, the same bytes.
    FakeSample again(Frames(2), 0);
    testing::internal::CaptureStderr();
    // A second zero start resets again, so the same two frames encode to bytes equal to the first
    // buffer.
    callback->SampleCB(0.0, &again);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(recorder.buffers.size(), 3u);
    EXPECT_EQ(recorder.buffers[2], recorder.buffers[0]);
}

TEST_F(AudioGraphFixture, RefusedDeliveryStillRaisesTheTimes) {
    auto g = Make();
    // The first delivery is refused, yet the next buffer's time still advances to 240000, one
    // frame after zero.
    recorder.accept = false;
    testing::internal::CaptureStderr();
    FakeSample a(Frames(1), 0);
    callback->SampleCB(0.0, &a);
    recorder.accept = true;
    FakeSample b(Frames(1), 240000);
    callback->SampleCB(0.024, &b);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(recorder.buffers.size(), 2u);
    EXPECT_EQ(Be64(recorder.buffers[1].data() + 12), 240000u);
}

TEST_F(AudioGraphFixture, SampleFailuresReturnTheirResult) {
    auto g = Make();
    FakeSample noPointer(Frames(1), 0);
    noPointer.pointerResult = kGraphFail;
    // Failures from GetPointer or GetTime are returned unchanged and nothing is delivered;
    // BufferCB answers kGraphNotImplemented.
    EXPECT_EQ(callback->SampleCB(0.0, &noPointer), kGraphFail);
    FakeSample noTime(Frames(1), 0);
    noTime.timeResult = static_cast<int>(0x80040249);
    EXPECT_EQ(callback->SampleCB(0.0, &noTime), static_cast<int>(0x80040249));
    EXPECT_TRUE(recorder.buffers.empty());
    EXPECT_EQ(callback->BufferCB(0.0, nullptr, 0), kGraphNotImplemented);
}

TEST_F(AudioGraphFixture, RunAndStopAcceptOnlySuccessResults) {
    auto g = Make();
    // Both kGraphOk and kGraphFalse count as success for Run and Stop, while kGraphFail throws.
    // Each catch checks the message and rethrows so EXPECT_THROW still sees the type.
    for (int ok : {kGraphOk, kGraphFalse}) {
        graph->runResult = ok;
        EXPECT_NO_THROW(g->Run());
        EXPECT_NO_THROW(g->Stop());
    }
    graph->runResult = kGraphFail;
    EXPECT_THROW(
        try { g->Run(); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Run() is failed.");
            throw;
        },
        std::runtime_error);
    EXPECT_THROW(
        try { g->Stop(); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Stop() is failed.");
            throw;
        },
        std::runtime_error);
    // After Destroy, Run throws because the graph control pointer is null.
    g->Destroy();
    EXPECT_THROW(
        try { g->Run(); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "this->pGrfControl_ is null.");
            throw;
        },
        std::runtime_error);
}

TEST(AudioGraphFilterAdmission, OnlySystemFiltersOtherThanAviDecompressorAndDraw) {
    const std::map<std::string, std::string> registry = {
        {"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32",
         "C:\\Windows\\System32\\QUARTZ.DLL"},
        {"CLSID\\{11111111-2222-3333-4444-666666666666}\\InprocServer32", "quartz.dll"},
        {"CLSID\\{11111111-2222-3333-4444-777777777777}\\InprocServer32", "C:\\codecs\\other.dll"},
        {"CLSID\\{CF49D4E0-1115-11CE-B03A-0020AF0BA770}\\InprocServer32", "quartz.dll"},
        {"CLSID\\{a888df60-1e90-11cf-ac98-00aa004c0fa9}\\InprocServer32", "quartz.dll"},
    };
    // The lambda stands in for the registry: it yields the InprocServer32 value for a key, or
    // false when the key is unknown.
    CSomeDevelopersMustDieGraphBuilderCallback cb([&](const std::string& key, std::string& value) {
        const auto it = registry.find(key);
        if (it == registry.end())
            return false;
        value = it->second;
        return true;
    });
    // Only filters whose server is quartz.dll are admitted, with or without a folder and in either
    // letter case, and the two listed CLSIDs are refused even so. Unknown keys and strings that
    // are not CLSIDs fail.
    const std::pair<const char*, int> cases[] = {
        {"{11111111-2222-3333-4444-555555555555}", kGraphOk},
        {"{11111111-2222-3333-4444-666666666666}", kGraphOk},
        {"{11111111-2222-3333-4444-777777777777}", kGraphFail},  // another DLL
        {"{11111111-2222-3333-4444-888888888888}", kGraphFail},  // no value
        {"{CF49D4E0-1115-11CE-B03A-0020AF0BA770}", kGraphFail},  // AVI decompressor
        {"{a888df60-1e90-11cf-ac98-00aa004c0fa9}", kGraphFail},  // AVI draw
        {"not a clsid", kGraphFail},
    };
    for (const auto& [clsid, expected] : cases) {
        EXPECT_EQ(cb.SelectedFilter(clsid), expected) << clsid;
    }
    // CreatedFilter answers kGraphOk.
    EXPECT_EQ(cb.CreatedFilter(), kGraphOk);
}
