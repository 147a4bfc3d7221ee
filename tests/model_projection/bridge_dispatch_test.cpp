// Capture bridge with real threads (its dispatch thread, pump threads of a fake capture
// library) and recording listeners.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/CaptureTrace.h"
#include "capture/DebugSettings.h"
#include "common/Result.h"
#include "model/projection/CaptureTraceThrottle.h"
#include "model/projection/ScreenCapture.h"
#include "tests/support/LogCapture.h"

namespace tavex::pathwick::model {

// Holds the bridge's lock, so that buffers can be parked before the dispatch thread runs.
struct CScreenCaptureTestPeer {
    // Hands out the bridge's own synchronizer so a test can hold it from outside and keep the
    // dispatch thread waiting.
    static tavex::common::CSynchronizer& Lock(CScreenCapture& bridge) {
        return *bridge.m_pSynchronizer;
    }
};

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using tavex::pathwick::common::CResult;

// The fake library: every Pause and every deletion of a picture stream lets its pump deliver
// one more buffer first, as a pump in the middle of a cycle does; the pump waits up to 5 s.
class FakeLibrary : public ICaptureSystem {
public:
    // Every pump thread is joined here, including any that outlived the 5 s wait in PumpOnce, so
    // destruction waits for late deliveries.
    ~FakeLibrary() override {
        for (auto& t : pumps) {
            t.join();
        }
    }
    // These are the bytes each pump delivers, as a partial picture.
    Bytes lastWord{9, 9};
    std::atomic<int> pumpDeliveries{0};
    std::atomic<bool> pumpTimedOut{false};
    std::vector<std::thread> pumps;
    // Runs on the stopping thread inside the library's stop, in place of the pump's cycle.
    std::function<void()> onPause;
    bool hooked = false;  // the hook ran: this stop's pump does nothing more
    // This counts CreatePictureStream calls, so a restart shows up as a second stream.
    int pictureStreams = 0;
    DebugSettings settings;

    // Delivers lastWord from a new thread while the calling thread polls the shared flag every
    // millisecond for up to 5 s. If ProcessCaptureData is still blocked after that, pumpTimedOut
    // is set and the thread is left for the destructor to join.
    void PumpOnce(ScreenCaptureHandler* handler) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        pumps.emplace_back([this, handler, done] {
            Bytes buffer = lastWord;
            handler->ProcessCaptureData(buffer, ePartialPicture);
            ++pumpDeliveries;
            *done = true;
        });
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!*done && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(1ms);
        }
        if (!*done) {
            pumpTimedOut = true;
        }
    }

    // A picture stream that pumps one buffer when paused and another when destroyed, unless a hook
    // has already run for this stop.
    class Picture : public ICapturePictureStream {
    public:
        Picture(FakeLibrary& lib, ScreenCaptureHandler* h) : m_lib(lib), m_handler(h) {}
        ~Picture() override {
            if (!m_lib.hooked) {
                m_lib.PumpOnce(m_handler);
            }
        }
        void Run() override {}
        // A set hook runs once in place of the pump: std::exchange clears onPause before the call,
        // and hooked then keeps later Pause calls and the destructor from pumping until a test
        // clears it.
        void Pause() override {
            if (m_lib.onPause) {
                std::exchange(m_lib.onPause, nullptr)();
                m_lib.hooked = true;
            } else if (!m_lib.hooked) {
                m_lib.PumpOnce(m_handler);
            }
        }
        bool ChangeParameter(uint32_t, int, int) override { return true; }
        void ChangeSize(int, int) override {}

    private:
        FakeLibrary& m_lib;
        ScreenCaptureHandler* m_handler;
    };

    std::unique_ptr<ICapturePictureStream> CreatePictureStream(
        ScreenCaptureHandler* handler, const PictureStreamSettings&) override {
        ++pictureStreams;
        return std::make_unique<Picture>(*this, handler);
    }
    // No sound stream or graph is ever created here, so sound buffers in these tests come only
    // from Deliver or from direct ProcessCaptureData calls.
    std::unique_ptr<ICaptureSoundStream> CreateSoundStream(ScreenCaptureHandler*) override {
        return nullptr;
    }
    std::unique_ptr<ICaptureSoundGraph> CreateSoundGraph(ScreenCaptureHandler*) override {
        return nullptr;
    }
    bool HasLoopbackSound() override { return true; }
    int GetDisplayBitsPerPixel() override { return 32; }
    void SetDisplayBitsPerPixel(int) override {}
    const DebugSettings& Settings() override { return settings; }
};

// Records byte-buffer calls in direct and frame-map calls in dispatched, and can add a fixed code
// to the result it is handed.
class RecordingListener : public IScreenCaptureEventListener {
public:
    explicit RecordingListener(std::int32_t answer = 0) : m_answer(answer) {}

    void OnScreenCapturedEvent(const Bytes& buffer, CResult& result) override {
        std::lock_guard lock(m_mutex);
        direct.push_back(buffer);
        Answer(result);
    }
    void OnScreenCapturedEvent(const CapturedFrameMap& data, CResult& result) override {
        std::lock_guard lock(m_mutex);
        dispatched.push_back(data);
        Answer(result);
        // Only the frame-map path notifies, since WaitForDispatches is the only wait.
        m_changed.notify_all();
    }
    // Waits up to 10 s for the total number of dispatches to reach count, counting from
    // construction rather than from the call.
    bool WaitForDispatches(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return dispatched.size() >= count; });
    }
    std::size_t Dispatches() {
        std::lock_guard lock(m_mutex);
        return dispatched.size();
    }

    std::vector<Bytes> direct;
    std::vector<CapturedFrameMap> dispatched;
    std::vector<std::vector<std::int32_t>> codesSeen;

private:
    // Codes are recorded as the listener finds them, before its own answer is added, so a later
    // listener's record shows what the bridge passed on. An answer of 0 adds nothing.
    void Answer(CResult& result) {
        codesSeen.push_back(result.GetCodes());
        if (m_answer != 0) {
            result.AddEntry(m_answer, L"", nullptr);
        }
    }
    std::int32_t m_answer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

class BridgeTest : public ::testing::Test {
protected:
    // The bridge reaches the fake through ScreenCaptureInterface::Create, and every test starts
    // with listener registered once.
    void SetUp() override {
        library = std::make_shared<FakeLibrary>();
        bridge = std::make_unique<CScreenCapture>(ScreenCaptureInterface::Create(library));
        ASSERT_TRUE(bridge->Initiate(nullptr));
        bridge->AddListener(&listener);
    }
    // The bridge is reset here in TearDown, so it is gone before the listener member is destroyed.
    void TearDown() override {
        bridge->StopCapture();
        bridge->Finalize();
        bridge.reset();
        library.reset();
    }
    // As the library's pump would, on a thread of its own.
    void Deliver(Bytes buffer, CaptureDataType kind) {
        // The lambda captures buffer and kind by reference, and both stay alive because the thread
        // is joined before Deliver returns.
        std::thread pump([&] { bridge->ProcessCaptureData(buffer, kind); });
        pump.join();
    }

    std::shared_ptr<FakeLibrary> library;
    std::unique_ptr<CScreenCapture> bridge;
    RecordingListener listener;
};

TEST_F(BridgeTest, WithoutSoundOneBufferPerKindIsParkedAndSentInKindOrder) {
    // With the fourth argument false, no sound is requested, and buffers take the parking and
    // dispatch path.
    ASSERT_TRUE(bridge->StartCapture(1280, 800, false, false, 3));
    auto& lock = CScreenCaptureTestPeer::Lock(*bridge);
    lock.Lock();  // the dispatch thread cannot run until all four are parked
    for (auto [bytes, kind] : {std::pair<Bytes, CaptureDataType>{{1}, eFullPicture},
                               {{2}, eFullPicture},
                               {{3}, eSound},
                               {{4}, ePartialPicture}}) {
        // Two full pictures arrive, and the expected map below keeps the first one, {1}, not {2}.
        bridge->ProcessCaptureData(bytes, kind);
    }
    // Parked buffers that have not yet been sent leave the bridge in ePending.
    EXPECT_EQ(bridge->GetState(), CScreenCapture::ePending);
    EXPECT_FALSE(bridge->StartCapture(1280, 800, false, false, 3));  // buffers pending
    lock.Unlock();
    ASSERT_TRUE(listener.WaitForDispatches(1));
    // Keys follow kind order, so 0 holds the full picture, 1 the partial picture and 2 the sound,
    // all sent together in one map.
    const CapturedFrameMap expected{{0, {1}}, {1, {4}}, {2, {3}}};
    EXPECT_EQ(listener.dispatched[0], expected);
    // Without sound, nothing takes the direct byte-buffer path.
    EXPECT_TRUE(listener.direct.empty());
}

TEST_F(BridgeTest, WithSoundEveryListenerHasTheBufferBeforeTheCallReturns) {
    RecordingListener second;
    bridge->AddListener(&second);
    bridge->AddListener(&listener);  // listed twice: receives twice
    // With sound requested, each listener entry gets the buffer through the direct call before
    // ProcessCaptureData returns.
    ASSERT_TRUE(bridge->StartCapture(1280, 800, false, true, 3));
    Deliver({7, 7}, eSound);
    EXPECT_EQ(listener.direct, (std::vector<Bytes>{{7, 7}, {7, 7}}));
    EXPECT_EQ(second.direct, (std::vector<Bytes>{{7, 7}}));
    bridge->RemoveListener(&listener);  // both entries
    // After the removal only second is listed, so {8} brings second to two direct buffers while
    // listener stays at two.
    Deliver({8}, eFullPicture);
    EXPECT_EQ(listener.direct.size(), 2u);
    EXPECT_EQ(second.direct.size(), 2u);
    // While sound is on, nothing goes through the dispatch path, full pictures included.
    EXPECT_TRUE(listener.dispatched.empty());
    bridge->StopCapture();  // before the local listener goes
}

TEST_F(BridgeTest, RetryCodeGivesOneIOnlyRequestAndAClearedResult) {
    bridge->RemoveListener(&listener);
    // The first listener answers with kRetryProjectionCode, which the bridge takes as a request;
    // the second answers with 51, an ordinary code.
    RecordingListener retrying(CScreenCapture::kRetryProjectionCode);
    RecordingListener failing(51);
    RecordingListener last;
    bridge->AddListener(&retrying);
    bridge->AddListener(&failing);
    bridge->AddListener(&last);
    ASSERT_TRUE(bridge->StartCapture(1280, 800, false, true, 3));
    // No request exists before any buffer has been delivered.
    EXPECT_FALSE(bridge->TakeIOnlyRequest());
    Deliver({1}, eFullPicture);
    // The first Take consumes the request, so the second finds none.
    EXPECT_TRUE(bridge->TakeIOnlyRequest());
    EXPECT_FALSE(bridge->TakeIOnlyRequest());
    // The second listener sees the cleared result; other codes are passed on.
    EXPECT_EQ(failing.codesSeen.back(), std::vector<std::int32_t>{});
    EXPECT_EQ(last.codesSeen.back(), std::vector<std::int32_t>{51});
    bridge->StopCapture();  // before the local listeners go
}

TEST_F(BridgeTest, StopAndRestartCompleteWhileThePumpNeedsTheBridgeLock) {
    ASSERT_TRUE(bridge->StartCapture(1280, 800, false, true, 3));
    // Starting while capturing pauses and destroys the old stream, and each of those steps pumps a
    // buffer back into the bridge.
    ASSERT_TRUE(bridge->StartCapture(1280, 800, false, true, 3));  // replaces the stream
    EXPECT_EQ(library->pictureStreams, 2);
    EXPECT_TRUE(bridge->StopCapture());
    // No pump stayed blocked in ProcessCaptureData for 5 s during the replacement or the stop.
    EXPECT_FALSE(library->pumpTimedOut);
    // A delivery counts only after ProcessCaptureData has returned on the pump thread.
    EXPECT_GE(library->pumpDeliveries.load(), 2);
    EXPECT_EQ(bridge->GetState(), CScreenCapture::eReady);
}

TEST_F(BridgeTest, BuffersParkedDuringTheStopAreNeverSent) {
    ASSERT_TRUE(bridge->StartCapture(1280, 800, false, false, 3));
    auto& lock = CScreenCaptureTestPeer::Lock(*bridge);
    // Inside the library's stop the pump parks one last buffer; the dispatch thread is kept
    // out until the stop has returned.
    library->onPause = [&] {
        // The hook runs on the test thread inside StopCapture, so the lock taken here is released
        // by the same thread below.
        lock.Lock();
        Bytes last{6, 6, 6};
        // This buffer is parked while the stop is in progress and the dispatch thread is kept out.
        bridge->ProcessCaptureData(last, ePartialPicture);
    };
    EXPECT_TRUE(bridge->StopCapture());
    // The hook left hooked set; clearing it lets the next capture's pause and destruction pump
    // again.
    library->hooked = false;
    // The dispatch thread may now run, with the stop already complete.
    lock.Unlock();
    EXPECT_EQ(bridge->GetState(), CScreenCapture::eReady);

    ASSERT_TRUE(bridge->StartCapture(1280, 800, false, false, 3));
    // A fresh buffer forces a dispatch, which must not carry the buffer parked during the stop.
    Deliver({1}, eFullPicture);
    ASSERT_TRUE(listener.WaitForDispatches(1));
    for (const auto& map : listener.dispatched) {
        for (const auto& [kind, bytes] : map) {
            EXPECT_NE(bytes, (Bytes{6, 6, 6}));
        }
    }
}

TEST_F(BridgeTest, NothingIsSentAfterAStop) {
    ASSERT_TRUE(bridge->StartCapture(1280, 800, false, true, 3));
    EXPECT_TRUE(bridge->StopCapture());
    // The count is taken after the stop, so buffers pumped by the stop itself are already
    // included.
    const std::size_t direct = listener.direct.size();
    Deliver({1}, eFullPicture);  // a late buffer
    EXPECT_EQ(listener.direct.size(), direct);
    // The late buffer was not parked and dispatched either.
    EXPECT_EQ(listener.Dispatches(), 0u);
}

TEST(BridgeStateTest, StatesAndArguments) {
    auto library = std::make_shared<FakeLibrary>();
    CScreenCapture bridge(ScreenCaptureInterface::Create(library));
    EXPECT_FALSE(bridge.StopCapture());  // before Initiate
    EXPECT_FALSE(bridge.StartCapture(1280, 800, false, true, 3));
    ASSERT_TRUE(bridge.Initiate(nullptr));
    // A second Initiate is refused.
    EXPECT_FALSE(bridge.Initiate(nullptr));
    EXPECT_TRUE(bridge.StopCapture());  // ready: the library is not called
    // No pump ran, so the stop in the ready state never paused a stream.
    EXPECT_EQ(library->pumpDeliveries.load(), 0);
    // Model type 7 is accepted at start.
    ASSERT_TRUE(bridge.StartCapture(1280, 800, false, true, 7));
    EXPECT_EQ(bridge.GetState(), CScreenCapture::eCapturing);
    EXPECT_TRUE(bridge.StopCapture());
    bridge.Finalize();
    // After Finalize, the bridge refuses to start.
    EXPECT_FALSE(bridge.StartCapture(1280, 800, false, true, 3));
}

TEST(BridgeStateTest, WithoutALibraryStartsFail) {
    // With a null library, Initiate and StopCapture still succeed; only StartCapture needs a
    // library.
    CScreenCapture bridge(nullptr);
    ASSERT_TRUE(bridge.Initiate(nullptr));
    EXPECT_FALSE(bridge.StartCapture(1280, 800, false, true, 3));
    EXPECT_TRUE(bridge.StopCapture());
    bridge.Finalize();
}

// While the bridge lives, what the capture library writes from its threads is a TRACE line of
// the debug log; before and after, the library writes to standard output.
TEST(BridgeTraceTest, CaptureLinesAreTraceLinesOfTheLogWhileTheBridgeLives) {
    // Each write runs on its own thread, joined at once, as a write from a capture library thread
    // would.
    const auto writeFromAPump = [](const char* text) {
        std::thread([text] {
            // %4d pads 3 to four characters, which gives "B:   3[ms],".
            CaptureTrace("B:%4d[ms],", 3);
            CaptureTrace("%s", text);
            // The line is ended only here, and the regex below expects both pieces on one TRACE
            // line.
            CaptureTraceEndLine();
        }).join();
    };
    std::string written;
    {
        skvtest::LogCapture log;
        writeFromAPump("before\n");
        {
            // Only while this bridge exists do capture writes become log lines.
            CScreenCapture bridge(ScreenCaptureInterface::Create(std::make_shared<FakeLibrary>()));
            writeFromAPump("GetCaptureBuffer = 3840\n");
            bridge.Finalize();
        }
        writeFromAPump("after\n");
        written = log.Take();
    }
    const std::regex traced(
        "\\[TRACE [0-9]+ [0-9]+ [0-9/ :.]+\\] ScreenCapture\\.cpp line\\.[0-9]+ "
        "func=[^ ]+ B:   3\\[ms\\],GetCaptureBuffer = 3840\r?\n");
    std::smatch line;
    EXPECT_TRUE(std::regex_search(written, line, traced)) << written;
    // The text appears only once in the captured output, so it was not also written to standard
    // output.
    EXPECT_EQ(written.find("GetCaptureBuffer"), written.rfind("GetCaptureBuffer")) << written;
    EXPECT_NE(written.find("B:   3[ms],before\n"), std::string::npos) << written;
    EXPECT_NE(written.find("B:   3[ms],after\n"), std::string::npos) << written;
}

TEST(CaptureTraceThrottleTest, OneLineOfEachKindAnIntervalAndTheNextSaysHowManyWereHeld) {
    using Clock = CCaptureTraceThrottle::Clock;
    using std::chrono::milliseconds;
    CCaptureTraceThrottle throttle;
    // Each step gives its own time as an offset from this fixed start.
    const Clock::time_point start{};
    struct Step {
        int atMs;
        const char* line;
        const char* passed;  // null: held back
    };
    // At 0 ms the B line and GetCaptureBuffer both pass as the first of their kind.
    // GetCaptureBuffer at 10 and 999 ms and B at 400 and 700 ms are held. At 1000 ms the next
    // GetCaptureBuffer passes with "(+2 like it)" for its two held lines, and B at 1100 ms does
    // the same. "AudioBuffer overflow" is a new kind and passes. B at 2100 ms passes with no
    // count, since none was held after 1100 ms.
    const Step steps[] = {
        {0, "B:  12[ms],D:   3[ms]\n", "B:  12[ms],D:   3[ms]\n"},
        {0, "GetCaptureBuffer = 3840\n", "GetCaptureBuffer = 3840\n"},
        {10, "GetCaptureBuffer = 1920\n", nullptr},
        {400, "B:  11[ms],D:   2[ms]\n", nullptr},
        {700, "B:   9[ms],D:   2[ms]\n", nullptr},
        {999, "GetCaptureBuffer = 3840\n", nullptr},
        {1000, "GetCaptureBuffer = 7680\n", "GetCaptureBuffer = 7680 (+2 like it)\n"},
        {1100, "B:  10[ms],D:   1[ms]\n", "B:  10[ms],D:   1[ms] (+2 like it)\n"},
        {1200, "AudioBuffer overflow.\n", "AudioBuffer overflow.\n"},
        {2100, "B:  10[ms],D:   1[ms]\n", "B:  10[ms],D:   1[ms]\n"},
    };
    for (const Step& step : steps) {
        const auto passed = throttle.Pass(step.line, start + milliseconds(step.atMs));
        if (step.passed == nullptr) {
            EXPECT_FALSE(passed.has_value()) << step.atMs << " ms: " << step.line;
        } else {
            // value_or shows a held line as "(held)" in the failure message.
            EXPECT_EQ(passed.value_or("(held)"), step.passed) << step.atMs << " ms";
        }
    }
    // After Reset, a line passes again.
    throttle.Reset();
    EXPECT_TRUE(throttle.Pass("GetCaptureBuffer = 1\n", start + milliseconds(2101)).has_value());
}

}  // namespace
}  // namespace tavex::pathwick::model
