// Capture interface and capture controller on a fake capture system.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/DebugSettings.h"
#include "capture/ScreenCaptureInterface.h"
#include "tests/support/TempFiles.h"

namespace {

// Every fake appends to this one record, so tests can compare the exact order of calls.
// livePictureStreams is constructions minus destructions. soundSources counts every attempt to
// make a sound stream or graph, including failed ones.
struct Journal {
    std::vector<std::string> events;
    std::vector<PictureStreamSettings> pictureStreams;
    int livePictureStreams = 0;
    int soundSources = 0;
};

class FakePicture : public ICapturePictureStream {
public:
    explicit FakePicture(Journal& j) : m_j(j) { ++m_j.livePictureStreams; }
    ~FakePicture() override {
        --m_j.livePictureStreams;
        m_j.events.push_back("picture deleted");
    }
    void Run() override { m_j.events.push_back("picture run"); }
    void Pause() override { m_j.events.push_back("picture pause"); }
    // The event text has the order interval/table/quality. A call ChangeCaptureParameter(100, 50,
    // 1) shows up as "parameter 100/1/50", so the interface reorders its arguments before reaching
    // the stream.
    bool ChangeParameter(uint32_t interval, int table, int quality) override {
        m_j.events.push_back("parameter " + std::to_string(interval) + "/" + std::to_string(table) +
                             "/" + std::to_string(quality));
        return true;
    }
    void ChangeSize(int w, int h) override {
        m_j.events.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    }

private:
    Journal& m_j;
};

class FakeSound : public ICaptureSoundStream {
public:
    explicit FakeSound(Journal& j) : m_j(j) {}
    ~FakeSound() override { m_j.events.push_back("sound deleted"); }
    void Run() override { m_j.events.push_back("sound run"); }
    void Pause() override { m_j.events.push_back("sound pause"); }

private:
    Journal& m_j;
};

class FakeCaptureGraph : public ICaptureSoundGraph {
public:
    FakeCaptureGraph(Journal& j, bool failRun) : m_j(j), m_failRun(failRun) {}
    // failRun lets a test drive the path where running the sound graph throws during start.
    void Run() override {
        if (m_failRun) {
            throw std::runtime_error("Run() is failed.");
        }
        m_j.events.push_back("graph run");
    }
    void Stop() override { m_j.events.push_back("graph stop"); }
    void WaitForCompletion() override { m_j.events.push_back("graph complete"); }

private:
    Journal& m_j;
    bool m_failRun;
};

// Tests set these public knobs before StartCapture. They choose the sound source, the failures and
// the reported display depth.
class FakeSystem : public ICaptureSystem {
public:
    Journal journal;
    DebugSettings settings;
    bool loopback = true;
    bool soundFails = false;
    bool graphRunFails = false;
    int depth = 32;
    bool depthUnreadable = false;
    std::vector<int> depthChanges;

    std::unique_ptr<ICapturePictureStream> CreatePictureStream(
        ScreenCaptureHandler* handler, const PictureStreamSettings& s) override {
        // A null handler throws here, just as a real system would reject it.
        if (handler == nullptr) {
            throw std::runtime_error("Invalid Parameter.");
        }
        journal.pictureStreams.push_back(s);
        journal.events.push_back("picture made");
        return std::make_unique<FakePicture>(journal);
    }
    // Failure here returns nullptr, while CreateSoundGraph throws instead. This covers both styles
    // of sound failure.
    std::unique_ptr<ICaptureSoundStream> CreateSoundStream(ScreenCaptureHandler*) override {
        ++journal.soundSources;
        return soundFails ? nullptr : std::make_unique<FakeSound>(journal);
    }
    std::unique_ptr<ICaptureSoundGraph> CreateSoundGraph(ScreenCaptureHandler*) override {
        ++journal.soundSources;
        if (soundFails) {
            throw std::runtime_error("Mixer is not found.");
        }
        return std::make_unique<FakeCaptureGraph>(journal, graphRunFails);
    }
    // When this is false, the tests expect the sound graph path rather than the sound stream.
    bool HasLoopbackSound() override { return loopback; }
    int GetDisplayBitsPerPixel() override {
        if (depthUnreadable) {
            throw std::runtime_error("EnumDisplaySettings is failed.");
        }
        return depth;
    }
    // Each change is recorded and also applied, so a later GetDisplayBitsPerPixel sees the new
    // depth.
    void SetDisplayBitsPerPixel(int bits) override {
        depthChanges.push_back(bits);
        depth = bits;
    }
    const DebugSettings& Settings() override { return settings; }
};

class FakeHandler : public ScreenCaptureHandler {
public:
    bool prepareAnswer = true;
    int prepared = 0;
    int stopped = 0;
    // A false answer lets tests check that a refused start touches neither the display nor the
    // streams.
    bool PrepareCaptureConfig() override {
        ++prepared;
        return prepareAnswer;
    }
    void OnStopCapture() override { ++stopped; }
    bool ProcessCaptureData(std::vector<uint8_t>&, CaptureDataType) override { return true; }
    bool TakeIOnlyRequest() override { return false; }
};

class CaptureInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests call SetUp again between cases. Replacing capture deletes the previous interface,
        // and a new FakeSystem resets the journal and the knobs.
        system = std::make_shared<FakeSystem>();
        capture = ScreenCaptureInterface::Create(system);
        ASSERT_NE(capture, nullptr);
    }
    // Loads debug.ini text into the fake system's settings.
    void Tuning(const std::string& text) {
        // The folder lives only for this call, so the settings must keep what Load read.
        const skvtest::TempFolder folder("skv-debugini");
        const std::filesystem::path file = folder / "debug.ini";
        std::ofstream(file) << text;
        system->settings.Load(file);
    }
    static CaptureParameters Params(int modelType, int mode, bool sound = true) {
        CaptureParameters p;
        p.maxWidth = 1280;
        p.maxHeight = 800;
        p.mode = mode;
        p.withSound = sound;
        p.modelType = modelType;
        return p;
    }
    Journal& J() { return system->journal; }

    std::shared_ptr<FakeSystem> system;
    // Declared before the interface: deleting a running interface still tells its handler.
    FakeHandler handler;
    std::unique_ptr<ScreenCaptureInterface> capture;
};

// Model type 3 in mode 1 gets a 34 ms interval, types 0 to 2 get 45 ms, and mode 0 gets 59 ms,
// quality 35 and table 2. Only model type 0 pads.
TEST_F(CaptureInterfaceTest, DefaultsByModelTypeAndMode) {
    struct Case {
        int modelType;
        int mode;
        uint32_t interval;
        int quality;
        int table;
        bool padding;
    };
    const Case cases[] = {
        {3, 1, 34, 70, 0, false}, {2, 1, 45, 70, 0, false}, {1, 1, 45, 70, 0, false},
        {0, 1, 45, 70, 0, true},  {3, 0, 59, 35, 2, false}, {0, 0, 59, 35, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("model type " + std::to_string(c.modelType) + " mode " +
                     std::to_string(c.mode));
        ASSERT_TRUE(capture->StartCapture(&handler, Params(c.modelType, c.mode)));
        const PictureStreamSettings& s = J().pictureStreams.back();
        EXPECT_EQ(s.intervalMs, c.interval);
        EXPECT_EQ(s.quality, c.quality);
        EXPECT_EQ(s.tableType, c.table);
        EXPECT_EQ(s.padding, c.padding);
        EXPECT_FALSE(s.iOnly);
        EXPECT_EQ(s.maxWidth, 1280);
        EXPECT_EQ(s.maxHeight, 800);
        // Stopping between cases means each start begins without a controller.
        capture->StopCapture();
    }
}

TEST_F(CaptureInterfaceTest, TuningFileOverridesTheDefaults) {
    // FrameRate=10 becomes a 100 ms interval and CustomQT=1 becomes table type 1. Both replace the
    // model-type defaults.
    Tuning("[Video]\nFrameRate=10\nVideoQuality=90\nCustomQT=1\nI-Only=1\n");
    ASSERT_TRUE(capture->StartCapture(&handler, Params(3, 1)));
    const PictureStreamSettings& s = J().pictureStreams.back();
    EXPECT_EQ(s.intervalMs, 100u);
    EXPECT_EQ(s.quality, 90);
    EXPECT_EQ(s.tableType, 1);
    EXPECT_TRUE(s.iOnly);
}

// A second start keeps the controller and its sound source: one sound source is made and sound
// runs again. It makes the new picture stream before deleting the old one, so only one stays
// alive.
TEST_F(CaptureInterfaceTest, TwoStartsKeepOneControllerAndReplaceThePictureStream) {
    ASSERT_TRUE(capture->StartCapture(&handler, Params(3, 1)));
    ASSERT_TRUE(capture->StartCapture(&handler, Params(3, 1)));
    EXPECT_EQ(J().soundSources, 1);
    EXPECT_EQ(J().livePictureStreams, 1);
    EXPECT_EQ(J().events,
              (std::vector<std::string>{"picture made", "picture run", "sound run", "picture made",
                                        "picture deleted", "picture run", "sound run"}));
    J().events.clear();
    // Pauses appear twice: once from StopCapture and once from deleting the controller. Then the
    // sound stream is deleted before the picture stream.
    EXPECT_TRUE(capture->StopCapture());
    // Deleting the controller stops it once more (a paused stream returns at once).
    EXPECT_EQ(J().events,
              (std::vector<std::string>{"sound pause", "picture pause", "sound pause",
                                        "picture pause", "sound deleted", "picture deleted"}));
    EXPECT_FALSE(capture->HasController());
    EXPECT_EQ(handler.stopped, 1);
    // The handler is asked to prepare on each start but told only once when the capture stops.
    EXPECT_EQ(handler.prepared, 2);
}

// A refused start still remembers the handler, so the next stop tells it once and then forgets it.
// A stop with no earlier start tells nobody.
TEST_F(CaptureInterfaceTest, StopWithoutARunningCaptureStillTellsTheLastHandler) {
    EXPECT_TRUE(capture->StopCapture());
    EXPECT_EQ(handler.stopped, 0);
    handler.prepareAnswer = false;
    EXPECT_FALSE(capture->StartCapture(&handler, Params(3, 1)));
    EXPECT_TRUE(J().pictureStreams.empty());
    EXPECT_TRUE(capture->StopCapture());
    EXPECT_EQ(handler.stopped, 1);
    EXPECT_TRUE(capture->StopCapture());  // the handler was forgotten
    EXPECT_EQ(handler.stopped, 1);
}

// A refused start returns before the depth change and before any stream is made. A null handler is
// refused too.
TEST_F(CaptureInterfaceTest, RefusedStartLeavesDisplayAndStreamsAlone) {
    Tuning("[Video]\nChange16bpp=1\n");
    handler.prepareAnswer = false;
    EXPECT_FALSE(capture->StartCapture(&handler, Params(3, 1)));
    EXPECT_TRUE(J().pictureStreams.empty());
    EXPECT_TRUE(system->depthChanges.empty());
    EXPECT_FALSE(capture->StartCapture(nullptr, Params(3, 1)));
}

TEST_F(CaptureInterfaceTest, SixteenBitChangeWhileTheCaptureRuns) {
    struct Case {
        int depth;
        std::vector<int> duringRun;
        std::vector<int> afterStop;
    };
    // With Change16bpp on, a depth other than 16 is switched to 16 during the run and restored at
    // stop. A display already at 16 is never touched.
    const Case cases[] = {{32, {16}, {16, 32}}, {24, {16}, {16, 24}}, {16, {}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        // Calling SetUp again gives each case a fresh system and interface, so depthChanges starts
        // empty.
        SetUp();
        Tuning("[Video]\nChange16bpp=1\n");
        system->depth = c.depth;
        ASSERT_TRUE(capture->StartCapture(&handler, Params(3, 1)));
        EXPECT_EQ(system->depthChanges, c.duringRun);
        capture->StopCapture();
        EXPECT_EQ(system->depthChanges, c.afterStop);
        EXPECT_EQ(system->depth, c.depth);
    }
}

// The second start first restores the saved 32 and then switches to 16 again, giving 16, 32, 16.
// Stop leaves the display at 32.
TEST_F(CaptureInterfaceTest, SecondStartPutsTheSavedDepthBackFirst) {
    Tuning("[Video]\nChange16bpp=1\n");
    ASSERT_TRUE(capture->StartCapture(&handler, Params(3, 1)));
    ASSERT_TRUE(capture->StartCapture(&handler, Params(3, 1)));
    EXPECT_EQ(system->depthChanges, (std::vector<int>{16, 32, 16}));
    capture->StopCapture();
    EXPECT_EQ(system->depth, 32);
}

// If the depth cannot be read, the start still succeeds, no depth is saved and stop restores
// nothing.
TEST_F(CaptureInterfaceTest, UnreadableDepthSavesNothing) {
    Tuning("[Video]\nChange16bpp=1\n");
    system->depthUnreadable = true;
    EXPECT_TRUE(capture->StartCapture(&handler, Params(3, 1)));
    EXPECT_TRUE(capture->StopCapture());
    EXPECT_FALSE(capture->HasController());
    EXPECT_TRUE(system->depthChanges.empty());
}

TEST_F(CaptureInterfaceTest, SoundSourceChoiceAndFailures) {
    {
        SCOPED_TRACE("without sound nothing of the sound source runs");
        ASSERT_TRUE(capture->StartCapture(&handler, Params(3, 1, false)));
        EXPECT_EQ(J().events, (std::vector<std::string>{"picture made", "picture run"}));
        capture->StopCapture();
    }
    {
        SCOPED_TRACE("no loopback: the sound graph runs and is waited for");
        SetUp();
        system->loopback = false;
        ASSERT_TRUE(capture->StartCapture(&handler, Params(3, 1)));
        // The graph's run is the last step of a start that succeeds.
        EXPECT_EQ(J().events.back(), "graph run");
        J().events.clear();
        capture->StopCapture();
        // Stop halts the graph before waiting for it to complete.
        EXPECT_EQ(J().events[0], "graph stop");
        EXPECT_EQ(J().events[1], "graph complete");
    }
    {
        SCOPED_TRACE("a sound source that cannot be made leaves the capture silent");
        for (bool loopback : {true, false}) {
            SetUp();
            system->loopback = loopback;
            system->soundFails = true;
            // A missing sound source does not fail the start: only the picture stream is made and
            // run.
            EXPECT_TRUE(capture->StartCapture(&handler, Params(3, 1)));
            EXPECT_EQ(J().events, (std::vector<std::string>{"picture made", "picture run"}));
        }
    }
    {
        SCOPED_TRACE("a failing graph run fails the start and keeps the controller");
        SetUp();
        system->loopback = false;
        system->graphRunFails = true;
        // A graph whose run throws makes StartCapture return false, yet the controller remains
        // until StopCapture removes it.
        EXPECT_FALSE(capture->StartCapture(&handler, Params(3, 1)));
        EXPECT_TRUE(capture->HasController());
        EXPECT_TRUE(capture->StopCapture());
        EXPECT_FALSE(capture->HasController());
    }
}

TEST_F(CaptureInterfaceTest, ParameterChangesReachTheRunningStreamOnly) {
    // Before any start, a parameter change reports false while a size change still reports true.
    EXPECT_FALSE(capture->ChangeCaptureParameter(100, 50, 1));
    EXPECT_TRUE(capture->ChangeCaptureSize(800, 600));
    ASSERT_TRUE(capture->StartCapture(&handler, Params(3, 1)));
    J().events.clear();
    EXPECT_TRUE(capture->ChangeCaptureParameter(100, 50, 1));
    EXPECT_TRUE(capture->ChangeCaptureSize(800, 600));
    EXPECT_EQ(J().events, (std::vector<std::string>{"parameter 100/1/50", "size 800x600"}));
}

TEST_F(CaptureInterfaceTest, DestroyStopsTheCapture) {
    ASSERT_TRUE(capture->StartCapture(&handler, Params(3, 1)));
    // Destroy stops a running capture: the handler is told once and the picture stream is deleted.
    ScreenCaptureInterface::Destroy(std::move(capture));
    EXPECT_EQ(handler.stopped, 1);
    EXPECT_EQ(J().livePictureStreams, 0);
}

}  // namespace
