// The grabber with the X server's damage reports: a screen nobody drew on is not read, a
// change right after a quiet spell reaches the next picture, and the pictures are those of a
// grabber that reads the screen every tick.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

#include "capture/ScreenGrabber.h"
#include "platform/x11/X11ScreenSource.h"
#include "tests/platform_x11/XTestClient.h"
#include "tests/support/XvfbServer.h"

using platform::x11::X11ScreenSource;

namespace {

// A 0xRRGGBB value as DrawRectangle takes it.
constexpr unsigned long kRed = 0xff0000;

// Red ramps across 400 columns and green down 300 rows. Blue alternates 8x8 squares between 200
// and 20, so a shifted or missing block changes the bytes. For example, (0, 0) gives blue 20 and
// (8, 0) gives blue 200.
uint32_t DamagePattern(int x, int y) {
    return static_cast<uint32_t>((x * 255 / 400) << 16 | (y * 255 / 300) << 8 |
                                 ((x / 8 + y / 8) % 2 ? 200 : 20));
}

// One GrabFrame result. A length of 0 means the cycle sent nothing, and bytes is cut to length so
// pictures compare only what was written.
struct Picture {
    size_t length = 0;
    CaptureRect rect;
    bool full = false;
    std::vector<uint8_t> bytes;
};

class X11DamageTest : public testing::Test {
protected:
    // Puts the pointer at (500, 400) and a 400 x 300 window at (100, 80). It then builds the
    // source with damage tracking requested. When the server lacks DAMAGE, GTEST_SKIP here skips
    // the test body.
    void SetUp() override {
        m_xvfb = std::make_unique<skvtest::XvfbServer>("1024x768x24");
        m_client = std::make_unique<skvtest::XTestClient>(m_xvfb->Display());
        m_client->SetPointer(true, 0, 0xffff, 0);  // green 8 x 8, hot spot (4, 4)
        m_client->WarpPointer(500, 400);
        m_window = m_client->ShowWindow(100, 80, 400, 300, DamagePattern);
        m_damage = std::make_shared<X11ScreenSource>(m_xvfb->Display(), true);
        if (!m_damage->TracksDamage()) {
            GTEST_SKIP() << "the X server offers no DAMAGE";
        }
    }

    // The buffer holds a whole 1024x768 image at 4 bytes per pixel plus 65536 bytes of headroom.
    // It is shrunk to the returned length afterwards.
    static Picture Grab(ScreenGrabber& grabber) {
        Picture p;
        p.bytes.resize(1024 * 768 * 4 + 65536);
        p.length = grabber.GrabFrame(p.bytes.data(), p.bytes.size(), p.rect, 70, 0, false, p.full);
        p.bytes.resize(p.length);
        return p;
    }

    std::unique_ptr<skvtest::XvfbServer> m_xvfb;
    std::unique_ptr<skvtest::XTestClient> m_client;
    Window m_window = 0;
    std::shared_ptr<X11ScreenSource> m_damage;
};

// A named change and the rectangle expected in the next picture. PrintTo makes gtest show the name
// instead of the raw bytes of the struct.
struct QuietChange {
    const char* name;
    std::function<void(skvtest::XTestClient&, Window)> draw;
    CaptureRect expected;
    friend void PrintTo(const QuietChange& change, std::ostream* os) { *os << change.name; }
};

class X11QuietChangeTest : public X11DamageTest, public testing::WithParamInterface<QuietChange> {};

TEST_P(X11QuietChangeTest, ReachesTheNextPicture) {
    auto grabber = ScreenGrabber::Create(1024, 768, false, {m_damage, false});
    const auto fullGrab = std::chrono::steady_clock::now();
    // The first picture from a new grabber is full.
    ASSERT_TRUE(Grab(*grabber).full);
    // A quiet spell: the small frames, then cycles that send nothing; the screen is not read.
    for (int i = 0; i < 20; ++i) {
        const Picture quiet = Grab(*grabber);
        // A quiet picture is either empty or covers only the top-left 16x16 block.
        EXPECT_TRUE(quiet.length == 0 || quiet.rect == (CaptureRect{0, 0, 15, 15}));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The screen is read at least once a second; on a loaded machine the spell may last that
    // long, and the read is then due.
    const bool read = grabber->Blit();
    // The check stays 100 ms below the one-second read, so a slow quiet spell does not fail the
    // test.
    if (std::chrono::steady_clock::now() - fullGrab < std::chrono::milliseconds(900)) {
        EXPECT_FALSE(read);
    }

    // The change is grabbed right away: it has to reach the very next picture, as a partial one
    // with exactly the expected rectangle.
    GetParam().draw(*m_client, m_window);
    const Picture next = Grab(*grabber);
    ASSERT_GT(next.length, 0u);
    EXPECT_FALSE(next.full);
    EXPECT_EQ(next.rect, GetParam().expected);
}

// Each expected rectangle is the changed pixels widened to 16-pixel blocks. The filled case covers
// screen (150, 140) to (179, 159). Rounded out to blocks that is (144, 128) to (191, 159). For the
// pointer move, the old square (496..503, 396..403) and the new one (596..603, 446..453) together
// widen to (496, 384, 607, 463).
INSTANTIATE_TEST_SUITE_P(
    Changes, X11QuietChangeTest,
    testing::Values(
        // Window (50, 60) is screen (150, 140); 30 x 20 pixels.
        QuietChange{"FilledInAWindow",
                    [](auto& c, Window w) { c.DrawRectangle(w, 50, 60, 30, 20, kRed); },
                    {144, 128, 191, 159}},
        // An outline covers (x, y) to (x + w, y + h).
        QuietChange{
            "OutlineOnTheRoot",
            [](auto& c, Window) { c.DrawRectangle(c.Root(), 700, 600, 40, 30, kRed, false); },
            {688, 592, 751, 639}},
        QuietChange{"WindowMoved",
                    [](auto& c, Window w) {
                        XMoveWindow(c.Get(), w, 116, 80);
                        XSync(c.Get(), False);
                    },
                    {96, 80, 527, 383}},
        // Nothing is drawn on the screen: only the pointer moves, from (500, 400).
        QuietChange{
            "PointerMoved", [](auto& c, Window) { c.WarpPointer(600, 450); }, {496, 384, 607, 463}},
        QuietChange{"PointerRecoloured",
                    [](auto& c, Window) { c.SetPointer(true, 0xffff, 0, 0); },
                    {496, 384, 511, 415}}),
    [](const testing::TestParamInfo<QuietChange>& info) { return info.param.name; });

// Both sources read the same server. The one built with false must not track damage, so it reads
// every tick, and the damage grabber's output has to equal it byte for byte.
TEST_F(X11DamageTest, PicturesOfAScriptedSequenceMatchReadingEveryTick) {
    auto everyTick = std::make_shared<X11ScreenSource>(m_xvfb->Display(), false);
    ASSERT_FALSE(everyTick->TracksDamage());
    std::unique_ptr<ScreenGrabber> grabbers[2] = {
        ScreenGrabber::Create(1024, 768, false, {everyTick, false}),
        ScreenGrabber::Create(1024, 768, false, {m_damage, false})};
    Window second = 0;
    // Each step applies its change once and then grabs for the given number of ticks. The long
    // filled and quiet steps run the grabbers through spells with nothing new on screen.
    struct Step {
        const char* name;
        std::function<void()> change;
        int ticks;
    };
    skvtest::XTestClient& c = *m_client;
    const std::vector<Step> steps = {
        {"start", [] {}, 3},
        {"filled", [&] { c.DrawRectangle(m_window, 10, 10, 50, 40, kRed); }, 20},
        {"outline on the root",
         [&] { c.DrawRectangle(c.Root(), 600, 500, 80, 60, 0x00ff00, false); }, 3},
        {"pointer moved", [&] { c.WarpPointer(520, 410); }, 3},
        {"pointer hidden", [&] { c.SetPointer(false, 0, 0, 0); }, 3},
        {"pointer shown", [&] { c.SetPointer(true, 0, 0, 0xffff, 12); }, 3},
        {"second window",
         [&] {
             // The window is kept in a captured variable because the later "second window gone"
             // step unmaps it. The steps run in order, so it is set by then.
             second =
                 c.ShowWindow(300, 300, 200, 100, [](int x, int y) { return DamagePattern(y, x); });
         },
         3},
        {"window moved",
         [&] {
             XMoveWindow(c.Get(), m_window, 140, 90);
             XSync(c.Get(), False);
         },
         3},
        {"quiet", [] {}, 25},
        {"second window gone",
         [&] {
             XUnmapWindow(c.Get(), second);
             XSync(c.Get(), False);
         },
         3},
        {"screen shrunk", [&] { c.ShrinkScreen(800, 600); }, 3},
        {"drawn after the shrink", [&] { c.DrawRectangle(m_window, 0, 0, 20, 20, kRed); }, 3},
    };
    int pictures = 0;
    for (const Step& step : steps) {
        step.change();
        for (int tick = 0; tick < step.ticks; ++tick) {
            // Both grabs happen in the same tick with nothing drawn between them. Any difference
            // therefore comes from which parts the damage grabber chose to read.
            const Picture everyTickPicture = Grab(*grabbers[0]);
            const Picture damagePicture = Grab(*grabbers[1]);
            SCOPED_TRACE(testing::Message() << step.name << ", tick " << tick);
            EXPECT_EQ(damagePicture.rect, everyTickPicture.rect);
            EXPECT_EQ(damagePicture.full, everyTickPicture.full);
            EXPECT_TRUE(damagePicture.bytes == everyTickPicture.bytes);
            // Adds 1 for each non-empty picture.
            pictures += everyTickPicture.length > 0;
        }
    }
    // More than 20 non-empty pictures ensure the comparisons were not mostly of empty cycles.
    EXPECT_GT(pictures, 20);
}

}  // namespace
