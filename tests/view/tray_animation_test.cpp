// The minimise animation: the grid effect's frames and fixed-point arithmetic as tables, the
// drawing order on a recording canvas, and the real drawing on a private X display's root.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>

#include "tests/support/XvfbServer.h"
#include "view/TrayAnimation.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace tavex::pathwick::view {
namespace {

TEST(TrayAnimationMath, MulDivRoundsHalvesAwayFromZeroAndFailsWithMinusOne) {
    struct Case {
        std::int32_t number, numerator, denominator, expected;
    };
    const Case cases[] = {
        {1, 1, 2, 1},
        {-1, 1, 2, -1},
        {3, 1, 2, 2},
        {-3, 1, 2, -2},
        {5, 1, 3, 2},
        {-5, 1, 3, -2},
        {7, 7, -2, -25},
        {-225, 192239, 65536, -660},
        {112, 192239, 65536, 329},
        {65536, 88, 30, 192239},
        {65536, 0, 30, 0},
        {5, 3, 0, -1},
        {0x7FFFFFFF, 2, 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " x " << c.numerator << " / " << c.denominator;
    }
}

// The rows check which factor of MultiplyMatrix acts first. Translating by 10 and then doubling x
// sends the origin to 20, while doubling first and then translating sends it to 10.
// ScalingAboutMatrix, with x doubled and y halved about (100, 50), keeps that point and moves
// (110, 60), which is 10 and 10 away, to (120, 55).
TEST(TrayAnimationMath, MatricesApplyTheLeftOneFirst) {
    struct Case {
        const char* name;
        FixedMatrix matrix;
        AnimationPoint in, out;
    };
    const Case cases[] = {
        {"identity", IdentityMatrix(), {17, -4}, {17, -4}},
        {"identity x translation",
         MultiplyMatrix(IdentityMatrix(), TranslationMatrix(3, 4)),
         {1, 1},
         {4, 5}},
        {"translate then scale",
         MultiplyMatrix(TranslationMatrix(10, 0), ScalingMatrix(2 * kFixedOne, kFixedOne)),
         {0, 0},
         {20, 0}},
        {"scale then translate",
         MultiplyMatrix(ScalingMatrix(2 * kFixedOne, kFixedOne), TranslationMatrix(10, 0)),
         {0, 0},
         {10, 0}},
        {"scaling keeps its point",
         ScalingAboutMatrix(2 * kFixedOne, kFixedOne / 2, 100, 50),
         {100, 50},
         {100, 50}},
        {"scaling about a point",
         ScalingAboutMatrix(2 * kFixedOne, kFixedOne / 2, 100, 50),
         {110, 60},
         {120, 55}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TransformPoint(c.matrix, c.in), c.out) << c.name;
        // Indices 2, 5 and 8 are the third column of the nine entries; every product and scaling
        // built here must keep it at 0, 0, 1.
        EXPECT_EQ(c.matrix[2], 0) << c.name;
        EXPECT_EQ(c.matrix[5], 0) << c.name;
        EXPECT_EQ(c.matrix[8], 1) << c.name;
    }
}

TEST(TrayAnimationMath, MinimizeDestinationAt96DpiIs600By300AroundTheCornerBelow) {
    // The tool window's future corner on a 1366 x 768 desktop: (1366 - 78, 768 - 100 - 62).
    const AnimationRect destination = MinimizeDestination(1288, 606, 1.0);
    EXPECT_EQ(destination, (AnimationRect{988, 506, 1588, 806}));
    // The step's centre is the rectangle's middle, (1288, 656), and its half width is 300; the
    // half height is stored negative, as -150.
    const AnimationStep step = MakeAnimationStep(destination);
    EXPECT_EQ(step.cx, 1288);
    EXPECT_EQ(step.cy, 656);
    EXPECT_EQ(step.hw, 300);
    EXPECT_EQ(step.hh, -150);
    // Each length scaled and truncated toward zero.
    EXPECT_EQ(MinimizeDestination(0, 0, 1.25), (AnimationRect{-375, -125, 375, 250}));
    // At 1.5 the lengths become 450, 150 and 300, so a centre of 10 gives -440 to 460 across and
    // -140 to 310 down.
    EXPECT_EQ(MinimizeDestination(10, 10, 1.5), (AnimationRect{-440, -140, 460, 310}));
}

// The step comes from the 96 DPI destination, with 30 frames and c = 4. Frame 15 gives 15 x 300 /
// 120 = 37.5 and 15 x -150 / 120 = -18.75, truncated to 37 and -18, and frame 29 gives 72 and -36.
// Each outline is a closed rectangle of five points, with the first point repeated last.
TEST(TrayAnimationMath, GridFramesFollowTheFormulas) {
    const AnimationStep step = MakeAnimationStep({988, 506, 1588, 806});
    struct Case {
        int frame;
        size_t cell;  // column x 4 + row
        AnimationPoint centre;
        std::int32_t m, o;
    };
    // m = b hw / (N c), o = b hh / (N c); centre = cell centre x MulDiv(65536, 3N - 2b, N)
    // + (cx, cy).
    const Case cases[] = {
        {1, 0, {628, 985}, 2, -1},
        {15, 15, {1738, 432}, 37, -18},
        {29, 6, {1208, 617}, 72, -36},
        {29, 0, {1048, 775}, 72, -36},
    };
    for (const Case& c : cases) {
        const auto outlines = GridEffectFrame(step, c.frame, 30, 4);
        // The grid is 4 by 4, so each non-empty frame has 16 outlines.
        ASSERT_EQ(outlines.size(), 16u) << c.frame;
        const AnimationPoint p = c.centre;
        const AnimationOutline expected = {{{p.x - c.m, p.y - c.o},
                                            {p.x - c.m, p.y + c.o},
                                            {p.x + c.m, p.y + c.o},
                                            {p.x + c.m, p.y - c.o},
                                            {p.x - c.m, p.y - c.o}}};
        EXPECT_EQ(outlines[c.cell], expected) << "frame " << c.frame << " cell " << c.cell;
    }
    EXPECT_TRUE(GridEffectFrame(step, 0, 30, 4).empty());  // both half sizes 0
    // A destination too small for any half size draws nothing in the early frames.
    EXPECT_TRUE(GridEffectFrame(MakeAnimationStep({0, 0, 8, 8}), 5, 30, 4).empty());
}

// Records what is drawn, frame by frame.
class RecordingCanvas : public IAnimationCanvas {
public:
    // Keeps a copy of each outline list in call order; an erasure shows up as a second draw of the
    // same frame.
    void DrawOutlines(const std::vector<AnimationOutline>& outlines) override {
        draws.push_back(outlines);
    }
    void Flush() override { ++flushes; }
    std::vector<std::vector<AnimationOutline>> draws;
    int flushes = 0;
};

// The record takes ownership of the canvas, so the test keeps a raw pointer to read it after play.
// A delay of 0 keeps the 45 steps from waiting. With 30 frames and a trail of 15 there are 30
// draws and 30 erasures, and 60 flushes in all.
TEST(TrayAnimationPlay, EveryFrameIsDrawnTwiceTrailFramesApart) {
    auto owned = std::make_unique<RecordingCanvas>();
    RecordingCanvas* canvas = owned.get();
    TrayAnimationRecord record;
    record.canvas = std::move(owned);
    record.delay = std::chrono::milliseconds(0);
    const AnimationRect destination{988, 506, 1588, 806};
    const AnimationStep step = MakeAnimationStep(destination);
    std::vector<size_t> drawsAtStep;
    PlayTrayAnimation(record, destination,
                      [&](int) { drawsAtStep.push_back(canvas->draws.size()); });
    ASSERT_EQ(drawsAtStep.size(), 45u);  // N + T steps
    ASSERT_EQ(canvas->draws.size(), 60u);
    EXPECT_EQ(canvas->flushes, 60);
    // Step i draws frame i (i < N), then erases frame i - T (i >= T).
    size_t at = 0;
    for (int i = 0; i < 45; ++i) {
        if (i < 30) {
            EXPECT_EQ(canvas->draws[at++], GridEffectFrame(step, i, 30, 4)) << "step " << i;
        }
        if (i >= 15) {
            EXPECT_EQ(canvas->draws[at++], GridEffectFrame(step, i - 15, 30, 4)) << "step " << i;
        }
        EXPECT_EQ(drawsAtStep[i], at);
    }
    // ReleaseTrayAnimation gives the canvas up and leaves the record's pointer null.
    ReleaseTrayAnimation(record);
    EXPECT_EQ(record.canvas, nullptr);
}

// Neither call may run a step. The first record has no canvas; the second has a canvas but effect
// 1, which PlayTrayAnimation does not play.
TEST(TrayAnimationPlay, NothingWithoutCanvasOrForAnotherEffect) {
    TrayAnimationRecord record;
    int steps = 0;
    PlayTrayAnimation(record, {0, 0, 600, 300}, [&](int) { ++steps; });
    auto owned = std::make_unique<RecordingCanvas>();
    RecordingCanvas* canvas = owned.get();
    record.canvas = std::move(owned);
    record.effect = 1;
    PlayTrayAnimation(record, {0, 0, 600, 300}, [&](int) { ++steps; });
    EXPECT_EQ(steps, 0);
    EXPECT_TRUE(canvas->draws.empty());
}

// The root window of a private Xvfb, read back through Xlib.
class RootScreenTest : public ::testing::Test {
protected:
    // Each test starts its own Xvfb at 1366 x 768 with 24-bit colour and points this process at
    // it, so XOpenDisplay(nullptr) opens that server.
    void SetUp() override {
        server = std::make_unique<skvtest::XvfbServer>("1366x768x24");
        server->UseInThisProcess();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }
    // The display is closed before the server goes, and DISPLAY is cleared so later tests do not
    // reach a server that has ended.
    void TearDown() override {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        server.reset();
        unsetenv("DISPLAY");
    }
    // A white window on the root where the effect ends: lines cross it (IncludeInferiors).
    void MapWhiteWindow(int x, int y, int w, int h) {
        const int screen = DefaultScreen(display);
        XSetWindowAttributes attributes{};
        // override_redirect keeps any window manager from moving or framing the window, so it lies
        // exactly at x, y.
        attributes.override_redirect = True;
        attributes.background_pixel = WhitePixel(display, screen);
        const Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, w, h, 0,
                                            CopyFromParent, InputOutput, CopyFromParent,
                                            CWOverrideRedirect | CWBackPixel, &attributes);
        XMapWindow(display, window);
        // XSync makes sure the window is mapped before the next grab.
        XSync(display, False);
    }
    // The whole screen through ImageMagick's import, saved to the screenshot folder.
    QImage Grab(const std::string& name) {
        std::filesystem::create_directories(VIEW_SCREENSHOT_DIR);
        const std::string file = std::string(VIEW_SCREENSHOT_DIR) + "/" + name;
        const std::string command = "import -window root '" + file + "' 2>/dev/null";
        // A failed import gives a null image, which the tests check with ASSERT_FALSE.
        if (std::system(command.c_str()) != 0) {
            return {};
        }
        // Converting to RGB32 gives every grab the same pixel format for the equality checks.
        return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
    }
    std::unique_ptr<skvtest::XvfbServer> server;
    Display* display = nullptr;
};

// The window covers 900 to 1366 across and 450 to 768 down, the corner where the effect ends. At
// step 29, frames 15 to 29 are on screen. Cell 0 of frame 29 is centred at (1048, 775) with m 72
// and o -36, so its second point is (976, 739), inside the window. That pixel is white before and
// black midway, and after the release the whole screen must match the screen before.
TEST_F(RootScreenTest, TheScreenChangesDuringTheEffectAndEndsAsItBegan) {
    MapWhiteWindow(900, 450, 466, 318);
    const QImage before = Grab("animation-before.png");
    ASSERT_FALSE(before.isNull());
    TrayAnimationRecord record;
    record.canvas = OpenRootCanvas();
    ASSERT_NE(record.canvas, nullptr);
    const AnimationRect destination = MinimizeDestination(1288, 606, 1.0);
    const AnimationStep step = MakeAnimationStep(destination);
    QImage middle;
    QPoint corner;
    PlayTrayAnimation(record, destination, [&](int i) {
        if (i == 29) {  // frames 15 to 29 shown
            middle = Grab("animation-middle.png");
            const AnimationOutline outline = GridEffectFrame(step, 29, 30, 4)[0];
            corner = QPoint(outline[1].x, outline[1].y);
        }
    });
    ReleaseTrayAnimation(record);
    const QImage after = Grab("animation-after.png");
    ASSERT_FALSE(middle.isNull());
    EXPECT_NE(middle, before);
    EXPECT_EQ(after, before);
    // A line over the white window shows black there.
    EXPECT_EQ(before.pixel(corner) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(middle.pixel(corner) & 0xFFFFFF, 0u);
}

// Spawns xcompmgr and polls up to 200 times at 25 ms, about five seconds, for an owner of this
// screen's _NET_WM_CM_S selection, which a compositing manager takes. With that selection owned,
// OpenRootCanvas must refuse to draw.
TEST_F(RootScreenTest, WithACompositorNothingIsDrawn) {
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>("xcompmgr"), nullptr};
    ASSERT_EQ(posix_spawnp(&pid, "xcompmgr", nullptr, nullptr, argv, environ), 0);
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    for (int i = 0; i < 200 && XGetSelectionOwner(display, selection) == None; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(OpenRootCanvas(), nullptr);
    // The compositor is stopped and reaped so it does not outlive the test's Xvfb.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

TEST(TrayAnimationNoDisplay, WithoutADisplayThereIsNoCanvas) {
    // With DISPLAY unset there is no server to open, and OpenRootCanvas must return null.
    unsetenv("DISPLAY");
    EXPECT_EQ(OpenRootCanvas(), nullptr);
}

}  // namespace
}  // namespace tavex::pathwick::view
