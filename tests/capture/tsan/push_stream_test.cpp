// The picture pump with a scripted fake screen and a fake clock: the order of full, partial
// and small pictures, pacing and time stamps, delivery only while running, and I-only.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "capture/JpegPushStream.h"
#include "platform/x11/FakeScreenSource.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/capture/CaptureTraceRecorder.h"

using platform::x11::FakeScreenSource;

namespace {

using namespace std::chrono_literals;

// Time moves only through SleepMs, so the pump's pacing costs no real time and time stamps come
// out exact. The yield lets other threads run between cycles.
class FakeClock : public CaptureClock {
public:
    uint32_t NowMs() override { return m_now.load(); }
    void SleepMs(uint32_t ms) override {
        m_now += ms;
        std::this_thread::yield();
    }

private:
    std::atomic<uint32_t> m_now{1000};
};

// A fake screen that runs a script before each grab; grabs are numbered from 1.
class ScriptedScreen : public FakeScreenSource {
public:
    using Script = std::function<void(int grab, ScriptedScreen& screen)>;
    ScriptedScreen(int w, int h, Script script)
        : FakeScreenSource(w, h), m_script(std::move(script)) {}
    // The count rises before the script runs, so the script sees the number of the grab it is
    // about to change, and its changes land in that same picture.
    void Grab(const platform::x11::ImageView& dst) override {
        const int n = ++m_count;
        if (m_script) {
            m_script(n, *this);
        }
        FakeScreenSource::Grab(dst);
    }
    int Count() const { return m_count; }

private:
    Script m_script;
    std::atomic<int> m_count{0};
};

// The buffer must hold `at + bytes` bytes; the most significant byte comes first.
uint64_t Be(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = (v << 8) | b[at + i];
    }
    return v;
}

struct Delivery {
    int grab;  // the cycle that made it
    CaptureDataType kind;
    uint32_t headerLength;
    uint64_t start, stop;
    CaptureRect rect;  // from the header; the whole picture for a normal frame
    std::vector<uint8_t> jpeg;
};

class RecordingHandler : public ScreenCaptureHandler {
public:
    explicit RecordingHandler(const ScriptedScreen& screen) : m_screen(screen) {}
    bool PrepareCaptureConfig() override { return true; }
    void OnStopCapture() override {}
    // The screen's grab count at delivery is taken as the cycle that made this delivery. The
    // header holds the total length at 0, start and stop at 12 and 20, and the header length at
    // 32.
    bool ProcessCaptureData(std::vector<uint8_t>& buffer, CaptureDataType kind) override {
        Delivery d{m_screen.Count(),
                   kind,
                   static_cast<uint32_t>(Be(buffer, 32, 4)),
                   Be(buffer, 12, 8),
                   Be(buffer, 20, 8),
                   {},
                   {}};
        EXPECT_EQ(Be(buffer, 0, 4), buffer.size());
        // A 44-byte header carries top, left, width and height as 16-bit values at 36 to 43. They
        // become an inclusive rectangle: top 32, left 16 and 16 by 16 give {16, 32, 31, 47}.
        if (d.headerLength == 44) {
            const int top = static_cast<int>(Be(buffer, 36, 2));
            const int left = static_cast<int>(Be(buffer, 38, 2));
            d.rect = {left, top, left + static_cast<int>(Be(buffer, 40, 2)) - 1,
                      top + static_cast<int>(Be(buffer, 42, 2)) - 1};
        }
        d.jpeg.assign(buffer.begin() + d.headerLength, buffer.end());
        std::lock_guard lock(m_mutex);
        m_deliveries.push_back(std::move(d));
        // The delivery is recorded either way. With `refuse` unset, every delivery is accepted.
        return !refuse || !refuse(m_screen.Count());
    }
    // Records the grab at each question; with no iOnlyAnswer set, the answer is false.
    bool TakeIOnlyRequest() override {
        std::lock_guard lock(m_mutex);
        m_iOnlyAsked.push_back(m_screen.Count());
        return iOnlyAnswer && iOnlyAnswer(m_screen.Count());
    }
    std::vector<Delivery> Deliveries() {
        std::lock_guard lock(m_mutex);
        return m_deliveries;
    }
    std::vector<int> IOnlyAsked() {
        std::lock_guard lock(m_mutex);
        return m_iOnlyAsked;
    }

    std::function<bool(int grab)> refuse;       // set before the stream runs
    std::function<bool(int grab)> iOnlyAnswer;  // set before the stream runs

private:
    const ScriptedScreen& m_screen;
    std::mutex m_mutex;
    std::vector<Delivery> m_deliveries;
    std::vector<int> m_iOnlyAsked;
};

class PushStreamTest : public testing::Test {
protected:
    // The handler keeps a reference to the screen, so the screen must outlive it. The stream reads
    // the fake clock and runs without a separate grab thread.
    void MakeStream(int w, int h, ScriptedScreen::Script script, bool waitBefore = true) {
        m_screen = std::make_shared<ScriptedScreen>(w, h, std::move(script));
        m_handler = std::make_unique<RecordingHandler>(*m_screen);
        m_env.source = m_screen;
        m_env.clock = &m_clock;
        m_env.waitBeforeFillBuffer = waitBefore;
        m_env.useGrabThread = false;
    }
    void Create() {
        // m_stream is declared after m_handler and m_screen, so it is destroyed before them;
        // TearDown resets it even earlier.
        m_stream =
            CJpegPushStream2::Create(m_handler.get(), 45, 0, 70, false, 1024, 768, false, m_env);
    }
    // Waits (real time) until the screen has been grabbed `count` times.
    bool WaitForGrabs(int count) {
        // This limit is real time, polled every millisecond; the fake clock plays no part here.
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (m_screen->Count() < count) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    void TearDown() override { m_stream.reset(); }

    FakeClock m_clock;
    std::shared_ptr<ScriptedScreen> m_screen;
    std::unique_ptr<RecordingHandler> m_handler;
    CJpegPushStream2::Environment m_env;
    std::unique_ptr<CJpegPushStream2> m_stream;
};

TEST_F(PushStreamTest, FullThenPartialThenSmallFramesThenSkips) {
    MakeStream(64, 48, [](int grab, ScriptedScreen& s) {
        if (grab == 2) {
            s.SetPixel(17, 33, 0xff0000);
        }
        if (grab == 319) {
            s.SetPixel(40, 40, 0x00ff00);
        }
    });
    Create();
    m_stream->Run();
    ASSERT_TRUE(WaitForGrabs(340));
    m_stream->Pause();

    std::map<int, Delivery> byGrab;
    for (auto& d : m_handler->Deliveries()) {
        byGrab.emplace(d.grab, d);
    }
    const CaptureRect small{0, 0, 15, 15};
    for (int grab = 1; grab <= 336; ++grab) {
        SCOPED_TRACE("cycle " + std::to_string(grab));
        // The test expects grabs 1 to 17 to deliver and the 300 unchanged cycles 18 to 317 to be
        // skipped. Deliveries resume at 318, one cycle before the change at 319, and last until
        // 334.
        const bool sent = grab <= 17 || (grab >= 318 && grab <= 334);
        ASSERT_EQ(byGrab.count(grab), sent ? 1u : 0u);
        if (!sent) {
            continue;
        }
        const Delivery& d = byGrab.at(grab);
        // Starts follow the grab number, not the delivery count. After 300 skipped cycles, grab
        // 318 still starts at 317 * 460000 = 145820000.
        EXPECT_EQ(d.start, static_cast<uint64_t>(grab - 1) * 460000);  // 46 ms apart
        EXPECT_EQ(d.stop, d.start + 450000);
        if (grab == 1) {
            EXPECT_EQ(d.kind, eFullPicture);
            EXPECT_EQ(d.headerLength, 36u);
        } else {
            EXPECT_EQ(d.kind, ePartialPicture);
            EXPECT_EQ(d.headerLength, 44u);
            // A changed pixel yields the 16 by 16 block that holds it: (17, 33) lies in the block
            // from 16, 32 to 31, 47. The other partial deliveries carry the top-left block.
            const CaptureRect expected = grab == 2     ? CaptureRect{16, 32, 31, 47}
                                         : grab == 319 ? CaptureRect{32, 32, 47, 47}
                                                       : small;
            EXPECT_EQ(d.rect, expected);
        }
    }
    // The JPEG of the changed area decodes to the rectangle's size.
    const auto report = capture_test::Djpeg(byGrab.at(2).jpeg.data(), byGrab.at(2).jpeg.size());
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.width, 16);
    EXPECT_EQ(report.height, 16);
}

TEST_F(PushStreamTest, WithATraceSinkEachCycleMakesOneLineThereAndNoneOnStandardOutput) {
    MakeStream(64, 48, [](int grab, ScriptedScreen& s) {
        if (grab == 2) {
            s.SetPixel(17, 33, 0xff0000);
        }
    });
    capture_test::CaptureTraceRecorder recorder;
    testing::internal::CaptureStdout();
    Create();
    m_stream->Run();
    ASSERT_TRUE(WaitForGrabs(40));
    m_stream->Pause();
    // The stream is destroyed before standard output and the lines are read, so no cycle can still
    // be writing.
    m_stream.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Grab, difference and encoding times of one cycle, then what became of a small frame.
    const std::regex cycle(
        "((B:[ 0-9]{4}|D:[ 0-9]{3}|J:[ 0-9]{3})\\[ms\\],)+"
        "((Skipped|Send) tiny screen capture *: nTinySkipCount=[0-9]+\n)?\n?");
    const auto lines = recorder.Take();
    int grabs = 0, encoded = 0, skipped = 0;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(std::regex_match(line, cycle));
        // The only newline is the last character.
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        // At most one cycle a line: the line of a cycle that sends a small frame ends there.
        EXPECT_EQ(line.find("B:", 1), std::string::npos);
        grabs += line.find("B:") != std::string::npos;
        encoded += line.find("J:") != std::string::npos;
        skipped += line.find("Skipped") != std::string::npos;
    }
    // Cycles 1 to 17 encode a picture; from cycle 18 on the unchanged screen is skipped.
    EXPECT_GE(grabs, 40);
    EXPECT_GE(encoded, 17);
    EXPECT_GE(skipped, 20);
}

TEST_F(PushStreamTest, DeliversOnlyWhileRunning) {
    std::atomic<bool> inThirdGrab{false};
    // The pointer is atomic because the script reads it on the pump's thread. It is set before
    // Run, and the script reads it only at grab 3.
    std::atomic<CJpegPushStream2*> stream{nullptr};
    MakeStream(64, 48, [&](int grab, ScriptedScreen& s) {
        s.SetPixel(grab % 64, 5, 0xffffff - grab);  // every picture has something new
        // Grab 3 blocks until Pause has been requested, or 10 seconds pass, so Pause arrives in
        // the middle of the third cycle.
        if (grab == 3) {
            inThirdGrab = true;
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (stream.load()->GetRequestedState() != RunStateSync::ePaused &&
                   std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(1ms);
            }
        }
    });
    Create();
    stream = m_stream.get();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(m_screen->Count(), 0);  // created paused

    m_stream->Run();
    while (!inThirdGrab) {
        std::this_thread::sleep_for(1ms);
    }
    m_stream->Pause();  // returns once the pump has ended the cycle in progress
    const int grabsAtPause = m_screen->Count();
    // The third picture never reaches the handler: the cycle in progress at Pause ends without
    // delivering.
    EXPECT_EQ(grabsAtPause, 3);
    std::vector<int> grabs;
    for (auto& d : m_handler->Deliveries()) {
        grabs.push_back(d.grab);
    }
    EXPECT_EQ(grabs, (std::vector<int>{1, 2}));
    std::this_thread::sleep_for(50ms);
    // No grabs happen while paused.
    EXPECT_EQ(m_screen->Count(), grabsAtPause);

    m_stream->Run();
    ASSERT_TRUE(WaitForGrabs(5));
    m_stream->Pause();
    const auto deliveries = m_handler->Deliveries();
    ASSERT_GE(deliveries.size(), 3u);
    // After the second Run, the next delivery comes from a new cycle, grab 4, not from the
    // interrupted third.
    EXPECT_EQ(deliveries[2].grab, 4);
}

class IOnlyTest : public PushStreamTest, public testing::WithParamInterface<bool> {};

TEST_P(IOnlyTest, TakenAfterASuccessfulDeliveryAndKeptForGood) {
    const bool waitBefore = GetParam();
    MakeStream(
        64, 48, [](int grab, ScriptedScreen& s) { s.SetPixel(grab % 64, 20, 0x0000ff + grab); },
        waitBefore);
    // Grab 2's delivery is refused, and the I-only question is answered yes at grab 4.
    m_handler->refuse = [](int grab) { return grab == 2; };
    m_handler->iOnlyAnswer = [](int grab) { return grab == 4; };
    Create();
    m_stream->Run();
    ASSERT_TRUE(WaitForGrabs(9));
    m_stream->Pause();

    const auto asked = m_handler->IOnlyAsked();
    ASSERT_GE(asked.size(), 7u);
    // The handler is asked after grab 1, not after the refused grab 2, then after grabs 3, 4 and
    // 5.
    EXPECT_EQ(std::vector<int>(asked.begin(), asked.begin() + 4), (std::vector<int>{1, 3, 4, 5}));
    for (const Delivery& d : m_handler->Deliveries()) {
        if (d.grab > 8) {
            break;
        }
        SCOPED_TRACE("cycle " + std::to_string(d.grab));
        // With the wait-before strategy every picture from grab 5 on is full after the yes at grab
        // 4; with wait-after, grabs 2 to 8 stay partial.
        const bool full = d.grab == 1 || (waitBefore && d.grab >= 5);
        EXPECT_EQ(d.kind, full ? eFullPicture : ePartialPicture);
    }
}

INSTANTIATE_TEST_SUITE_P(Strategies, IOnlyTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             // Names the two instances after the waitBeforeFillBuffer value they
                             // use.
                             return info.param ? "WaitBefore" : "WaitAfter";
                         });

TEST_F(PushStreamTest, ChangesWhileRunning) {
    // Noise that changes every cycle: large pictures.
    MakeStream(256, 256, [](int grab, ScriptedScreen& s) {
        // Each pixel depends on x, y and the grab number, so every cycle changes the whole
        // picture.
        s.Paint([grab](int x, int y) {
            return static_cast<uint32_t>((x * 2654435761u) ^ (y * 40503u) ^ (grab * 977u)) &
                   0xffffff;
        });
    });
    // A 16 x 16 maximum reserves 16 * 16 * 4 + 65536 bytes, less than one full noise picture.
    m_stream = CJpegPushStream2::Create(m_handler.get(), 45, 0, 100, false, 16, 16, false, m_env);
    m_stream->Run();
    ASSERT_TRUE(WaitForGrabs(3));
    // The size changes while the pump is cycling; changedAt is read only afterwards.
    m_stream->ChangeSize(256, 256);
    const int changedAt = m_screen->Count();
    ASSERT_TRUE(WaitForGrabs(changedAt + 3));
    m_stream->ChangeParameter(100, 0, 100);
    const int pacedAt = m_screen->Count();
    ASSERT_TRUE(WaitForGrabs(pacedAt + 4));
    m_stream->Pause();

    const auto deliveries = m_handler->Deliveries();
    const Delivery* firstLarge = nullptr;
    for (const Delivery& d : deliveries) {
        // Takes the first delivery after grab changedAt + 1, leaving one cycle of margin for a
        // cycle already under way at the change.
        if (d.grab > changedAt + 1 && firstLarge == nullptr) {
            firstLarge = &d;
        }
    }
    ASSERT_NE(firstLarge, nullptr);
    EXPECT_EQ(firstLarge->kind, eFullPicture);
    // The full picture must exceed 16 * 16 * 4 + 65536 = 66560 bytes, the amount reserved at
    // creation, and still arrive whole.
    EXPECT_GT(firstLarge->jpeg.size(), 16u * 16 * 4 + 65536);
    const auto report = capture_test::Djpeg(firstLarge->jpeg.data(), firstLarge->jpeg.size());
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.width, 256);
    EXPECT_EQ(report.height, 256);

    // The new pace (101 ms apart) with stop times still 45 ms after the start.
    const Delivery& last = deliveries.back();
    const Delivery& before = deliveries[deliveries.size() - 2];
    // The last two deliveries must come from consecutive grabs, so their starts differ by exactly
    // one step: 101 ms, or 1010000.
    ASSERT_EQ(last.grab, before.grab + 1);
    EXPECT_EQ(last.start - before.start, 1010000u);
    EXPECT_EQ(last.stop - last.start, 450000u);
}

}  // namespace
