// Screen grabber on the fake screen: capture size, changed rectangles, pointer, scaling and
// the full / partial / small picture decisions.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

#include "capture/AreaScaler.h"
#include "capture/ScreenGrabber.h"
#include "platform/x11/FakeScreenSource.h"
#include "tools/kwpf/TestPicture.h"

using platform::x11::CursorImage;
using platform::x11::FakeScreenSource;
using platform::x11::ImageView;

namespace {

// Colours as 0x00RRGGBB, the form PixelAt returns and the fake screen is painted with.
constexpr uint32_t kRed = 0x00ff0000;
constexpr uint32_t kBlue = 0x000000ff;

// Pixel (x, y) of a bottom-up image as 0x00RRGGBB.
uint32_t PixelAt(const std::vector<uint8_t>& image, int width, int height, int x, int y) {
    // Rows are stored bottom-up at 4 bytes per pixel in blue, green, red order, so screen row y
    // sits in stored row height - 1 - y and the fourth byte is ignored. For example, (0, 0) of a
    // 64 x 48 image starts at byte 47 * 64 * 4.
    const uint8_t* p = &image[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

std::unique_ptr<ScreenGrabber> MakeGrabber(std::shared_ptr<FakeScreenSource> screen, int maxW,
                                           int maxH, bool padding = false,
                                           bool grabThread = false) {
    // The screen and the grab-thread flag go to Create together as one braced argument; padding
    // and grabThread default to off.
    return ScreenGrabber::Create(maxW, maxH, padding, {std::move(screen), grabThread});
}

// Screen size and maximum in; expected capture width, height and scaling flag out.
struct SizeCase {
    int screenW, screenH, maxW, maxH;
    CaptureSize expected;
};

class CaptureSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(CaptureSizeTest, FollowsTheScreenAndTheMaximum) {
    const SizeCase& c = GetParam();
    // ComputeCaptureSize is checked on its own and then against a grabber built with the same
    // sizes, whose image must already hold width * 4 * height bytes.
    EXPECT_EQ(ComputeCaptureSize(c.screenW, c.screenH, c.maxW, c.maxH), c.expected);
    auto grabber =
        MakeGrabber(std::make_shared<FakeScreenSource>(c.screenW, c.screenH), c.maxW, c.maxH);
    EXPECT_EQ(grabber->CaptureWidth(), c.expected.width);
    EXPECT_EQ(grabber->CaptureHeight(), c.expected.height);
    EXPECT_EQ(grabber->IsScaling(), c.expected.scaling);
    EXPECT_EQ(grabber->CurrentImage().size(),
              static_cast<size_t>(c.expected.width) * 4 * c.expected.height);
}

// Expected sizes keep the screen's aspect and round each side up to a multiple of 16. 1280 x 800
// under 1024 x 768 scales to 1024 x 800*1024/1280 = 640, a 1366-wide screen that fits rounds up to
// 1376, and 1280 x 1024 under 800 rows gives 1280*800/1024 = 1000 columns, rounded up to 1008.
INSTANTIATE_TEST_SUITE_P(
    Examples, CaptureSizeTest,
    testing::Values(SizeCase{1280, 800, 1024, 768, {1024, 640, true}},
                    SizeCase{1366, 768, 1280, 800, {1280, 720, true}},
                    SizeCase{1024, 768, 1280, 800, {1024, 768, false}},
                    SizeCase{1366, 768, 1400, 900, {1376, 768, false}},  // 10 columns undrawn
                    SizeCase{1280, 1024, 1280, 800, {1008, 800, true}},  // taller than wide
                    SizeCase{1024, 768, 1024, 768, {1024, 768, false}}));

// A picture size, the pixels to alter, whether any change should be found, and the expected
// inclusive rectangle.
struct RectCase {
    const char* name;
    int width, height;
    std::vector<std::pair<int, int>> changed;
    bool any;
    CaptureRect expected;
};

class ChangedRectTest : public testing::TestWithParam<RectCase> {};

TEST_P(ChangedRectTest, CoversTheChangedBlocks) {
    const RectCase& c = GetParam();
    TestPicture before(c.width, c.height);
    TestPicture after(c.width, c.height);
    for (auto [x, y] : c.changed) {
        after.At(x, y)[3] = 1;  // any byte of the pixel counts
    }
    // FindChangedRect compares after against before and widens what it finds to whole 16 x 16
    // blocks, given as inclusive left, top, right and bottom and cut at the picture's edge.
    CaptureRect rect;
    ASSERT_EQ(FindChangedRect(after.bits.data(), before.bits.data(), c.width, c.height, &rect),
              c.any);
    if (c.any) {
        EXPECT_EQ(rect, c.expected);
    }
}

// (17, 33) lies in the block spanning 16..31 by 32..47. At width 1000 the last block starts at 992
// and is cut at column 999. Changes at 40 and 700 in one row give a single rectangle from block 32
// to 703, the end of block 688.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedRectTest,
    testing::Values(
        RectCase{"OnePixel", 1024, 768, {{17, 33}}, true, {16, 32, 31, 47}},
        RectCase{"TopLeft", 1024, 768, {{0, 0}}, true, {0, 0, 15, 15}},
        RectCase{"LastColumnOddWidth", 1000, 768, {{999, 400}}, true, {992, 400, 999, 415}},
        RectCase{"LastRowOddHeight", 1024, 770, {{5, 769}}, true, {0, 768, 15, 769}},
        RectCase{"TwoCorners", 1024, 768, {{0, 767}, {1023, 0}}, true, {0, 0, 1023, 767}},
        RectCase{"TwoInOneRow", 1024, 768, {{40, 100}, {700, 100}}, true, {32, 96, 703, 111}},
        RectCase{"Nothing", 1024, 768, {}, false, {}}),
    [](const testing::TestParamInfo<RectCase>& info) { return info.param.name; });

TEST(ChangedRectTest, NoRectangleThrows) {
    TestPicture a(16, 16);
    // A null rectangle pointer raises std::runtime_error even when both pictures are the same
    // buffer and nothing changed.
    EXPECT_THROW(FindChangedRect(a.bits.data(), a.bits.data(), 16, 16, nullptr),
                 std::runtime_error);
}

struct BlendCase {
    uint32_t cursor;  // premultiplied ARGB
    // under and expected are 0x00RRGGBB.
    uint32_t under;
    uint32_t expected;
};

class CursorBlendTest : public testing::TestWithParam<BlendCase> {};

TEST_P(CursorBlendTest, BlendsPremultipliedAlpha) {
    const BlendCase& c = GetParam();
    // Puts the background colour into one pixel in the blue, green, red, unused byte order the
    // images use.
    std::vector<uint8_t> pixel = {static_cast<uint8_t>(c.under), static_cast<uint8_t>(c.under >> 8),
                                  static_cast<uint8_t>(c.under >> 16), 0};
    // A 1 x 1 view with a 4-byte stride and a 1 x 1 pointer at (0, 0), so exactly one pixel is
    // blended.
    platform::x11::DrawCursorImage({pixel.data(), 1, 1, 4}, CursorImage{0, 0, 1, 1, {c.cursor}});
    EXPECT_EQ(static_cast<uint32_t>(pixel[0] | (pixel[1] << 8) | (pixel[2] << 16)), c.expected);
}

// Premultiplied blending adds the pointer colour to the background scaled by 255 - alpha. An
// opaque pointer replaces the pixel and alpha 0 leaves it alone. Alpha 0x80 red over blue gives
// red 0x80 and blue 255*127/255 = 0x7f.
INSTANTIATE_TEST_SUITE_P(Cases, CursorBlendTest,
                         testing::Values(BlendCase{0xff102030, 0x00ffffff, 0x00102030},
                                         BlendCase{0x00000000, 0x00123456, 0x00123456},
                                         BlendCase{0x80800000, 0x000000ff, 0x0080007f}));

TEST(ScreenGrabberTest, DrawsThePointerWithItsHotSpotOnThePointerPosition) {
    auto screen = std::make_shared<FakeScreenSource>(64, 48);
    // A 5 x 5 pointer whose hot spot (2, 3) is red, the rest blue; the pointer is at (20, 10).
    CursorImage cursor{20 - 2, 10 - 3, 5, 5, std::vector<uint32_t>(25, 0xff000000 | kBlue)};
    cursor.argb[3 * 5 + 2] = 0xff000000 | kRed;
    screen->SetCursor(cursor);
    auto grabber = MakeGrabber(screen, 1024, 768);
    grabber->Blit();
    grabber->WaitForGrab(false);
    const auto& image = grabber->CurrentImage();
    // (18, 7) is the pointer's top-left corner and (17, 7) is the first screen pixel to its left,
    // still the screen's black.
    EXPECT_EQ(PixelAt(image, 64, 48, 20, 10), kRed);
    EXPECT_EQ(PixelAt(image, 64, 48, 18, 7), kBlue);
    EXPECT_EQ(PixelAt(image, 64, 48, 17, 7), 0u);

    screen->SetCursor(std::nullopt);  // hidden
    grabber->Blit();
    grabber->WaitForGrab(false);
    // The pointer is drawn into the grabbed image, not onto the fake screen, so hiding it brings
    // back the black underneath.
    EXPECT_EQ(PixelAt(grabber->CurrentImage(), 64, 48, 20, 10), 0u);
}

// Reference area average in floating point.
uint8_t ReferenceArea(const std::vector<uint8_t>& src, int sw, int sh, int dw, int dh, int ox,
                      int oy, int channel) {
    // Each output pixel covers the source span from ox*sw/dw to (ox+1)*sw/dw, and likewise in y.
    // Every source pixel touching that span is weighted by its overlap in each direction, and the
    // sum is divided by the span's area. For 1366 to 1280 a span is about 1.067 columns wide, so
    // pixels at its edges count only in part.
    double sum = 0;
    const double x0 = static_cast<double>(ox) * sw / dw, x1 = static_cast<double>(ox + 1) * sw / dw;
    const double y0 = static_cast<double>(oy) * sh / dh, y1 = static_cast<double>(oy + 1) * sh / dh;
    for (int y = static_cast<int>(y0); y < sh && y < y1; ++y) {
        for (int x = static_cast<int>(x0); x < sw && x < x1; ++x) {
            const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
            const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
            sum += wx * wy * src[(static_cast<size_t>(y) * sw + x) * 4 + channel];
        }
    }
    return static_cast<uint8_t>(std::lround(sum / ((x1 - x0) * (y1 - y0))));
}

TEST(AreaScalerTest, MatchesTheExactAreaAverage) {
    for (auto [sw, sh, dw, dh] : {std::array{64, 32, 32, 16}, std::array{1366, 768, 1280, 720},
                                  std::array{30, 20, 20, 13}}) {
        std::vector<uint8_t> src(static_cast<size_t>(sw) * sh * 4);
        for (size_t i = 0; i < src.size(); ++i) {
            // A fixed multiplicative mix of the byte index fills the source with varied values, so
            // averaging errors cannot hide in flat areas.
            src[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
        }
        std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh * 4);
        AreaScaler scaler;
        // Both views are given as pointer, width, height and row stride in bytes.
        scaler.Scale({src.data(), sw, sh, sw * 4}, {dst.data(), dw, dh, dw * 4});
        int worst = 0;
        for (int y = 0; y < dh; ++y) {
            for (int x = 0; x < dw; ++x) {
                for (int ch = 0; ch < 3; ++ch) {
                    const int got = dst[(static_cast<size_t>(y) * dw + x) * 4 + ch];
                    worst = std::max(worst,
                                     std::abs(got - ReferenceArea(src, sw, sh, dw, dh, x, y, ch)));
                }
            }
        }
        // Rounding may leave the scaler one level off the exact average on any of the three colour
        // channels; the fourth byte is not compared.
        EXPECT_LE(worst, 1) << sw << "x" << sh << " -> " << dw << "x" << dh;
    }
}

TEST(ScreenGrabberTest, ScaledGrabAveragesTheScreen) {
    auto screen = std::make_shared<FakeScreenSource>(1280, 800);
    // Vertical stripes one pixel wide: red and blue average to purple when halved.
    screen->Paint([](int x, int) { return x % 2 ? kRed : kBlue; });
    auto grabber = MakeGrabber(screen, 640, 480);
    // 1280 x 800 fitted into 640 x 480 is exactly halved to 640 x 400, so each output pixel
    // averages one blue and one red column: (255 + 0) / 2 rounds to 0x80 in both red and blue.
    ASSERT_EQ(grabber->CaptureWidth(), 640);
    ASSERT_EQ(grabber->CaptureHeight(), 400);
    grabber->Blit();
    grabber->WaitForGrab(false);
    EXPECT_EQ(PixelAt(grabber->CurrentImage(), 640, 400, 0, 0), 0x00800080u);
    EXPECT_EQ(PixelAt(grabber->CurrentImage(), 640, 400, 639, 399), 0x00800080u);
}

// Reads the JPEG's frame size from its SOF0 marker.
std::pair<int, int> JpegSize(const uint8_t* jpeg, size_t length) {
    // Starts after the 2-byte start-of-image marker and looks for FF C0. After the marker come a
    // 2-byte segment length and a precision byte, then the big-endian height at +5 and width at
    // +7, returned as width, height. Returns 0, 0 when there is no such marker.
    for (size_t i = 2; i + 8 < length; ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
            return {(jpeg[i + 7] << 8) | jpeg[i + 8], (jpeg[i + 5] << 8) | jpeg[i + 6]};
        }
    }
    return {0, 0};
}

// With and without the grab thread; with damage tracking the fake screen knows when it was
// drawn on, so unchanged screens are not read.
struct GrabMode {
    bool grabThread;
    bool damage;
    // Gives each parameter a readable description in gtest's output.
    friend void PrintTo(const GrabMode& mode, std::ostream* os) {
        *os << (mode.grabThread ? "grab thread" : "no grab thread")
            << (mode.damage ? ", damage tracked" : ", read every tick");
    }
};

// Runs each picture test in all four combinations of grab thread and damage tracking; Screen
// builds fake screens that report drawing only when the parameter asks for it.
class GrabFrameTest : public testing::TestWithParam<GrabMode> {
protected:
    bool GrabThread() const { return GetParam().grabThread; }
    std::shared_ptr<FakeScreenSource> Screen(int width, int height) const {
        auto screen = std::make_shared<FakeScreenSource>(width, height);
        screen->SetTracksDamage(GetParam().damage);
        return screen;
    }

    struct Picture {
        size_t length;
        bool full;
        CaptureRect rect;
        std::pair<int, int> size;
    };
    Picture Grab(ScreenGrabber& grabber, bool iOnly = false) {
        Picture p{};
        // GrabFrame writes a JPEG into the buffer and returns its length, or 0 when no picture was
        // made. Through rect and full it reports which area the picture covers and whether it is
        // the whole capture.
        p.length =
            grabber.GrabFrame(m_buffer.data(), m_buffer.size(), p.rect, 70, 0, iOnly, p.full);
        p.size = JpegSize(m_buffer.data(), p.length);
        return p;
    }
    // The first picture after a change. The grab thread takes the grab for a picture as soon
    // as the one before is finished, so a change made in between may come a picture later;
    // the picture before it is then the small frame of the unchanged screen.
    Picture GrabChange(ScreenGrabber& grabber) {
        Picture p = Grab(grabber);
        // A non-full picture of {0, 0, 15, 15} is what an unchanged screen's small frame looks
        // like.
        if (GrabThread() && !p.full && p.rect == CaptureRect{0, 0, 15, 15}) {
            p = Grab(grabber);
        }
        return p;
    }
    // 4 MiB shared by every Grab call of a test, so each picture overwrites the one before.
    std::vector<uint8_t> m_buffer = std::vector<uint8_t>(1 << 22);
};

TEST_P(GrabFrameTest, FullThenChangedAreaThenSmallFrames) {
    auto screen = Screen(100, 60);  // capture 112 x 64
    auto grabber = MakeGrabber(screen, 1024, 768, false, GrabThread());
    // The first picture is full and covers the whole rounded-up capture, 112 x 64 for a 100 x 60
    // screen.
    Picture first = Grab(*grabber);
    ASSERT_GT(first.length, 0u);
    EXPECT_TRUE(first.full);
    EXPECT_EQ(first.rect, (CaptureRect{0, 0, 111, 63}));
    EXPECT_EQ(first.size, std::make_pair(112, 64));

    screen->SetPixel(17, 33, kRed);
    Picture changed = GrabChange(*grabber);
    ASSERT_GT(changed.length, 0u);  // a second picture is made (no wait for a grab thread)
    EXPECT_FALSE(changed.full);
    EXPECT_EQ(changed.rect, (CaptureRect{16, 32, 31, 47}));
    EXPECT_EQ(changed.size, std::make_pair(16, 16));

    // With nothing changed the grabber still sends a picture: the 16 x 16 block at the top left.
    Picture same = Grab(*grabber);
    ASSERT_GT(same.length, 0u);
    EXPECT_FALSE(same.full);
    EXPECT_EQ(same.rect, (CaptureRect{0, 0, 15, 15}));

    screen->Fill(kBlue);
    // A change covering every block yields a full picture instead of a rectangle.
    Picture whole = GrabChange(*grabber);
    EXPECT_TRUE(whole.full);
    EXPECT_EQ(whole.rect, (CaptureRect{0, 0, 111, 63}));

    // iOnly forces a full picture even though nothing has changed since the last one.
    Picture iOnly = Grab(*grabber, true);
    EXPECT_TRUE(iOnly.full);
}

TEST_P(GrabFrameTest, ShrunkScreenGivesAFullPictureOfTheNewSize) {
    // 200 x 100 captures as 208 x 112. After the screen shrinks to 120 x 80 the capture becomes
    // 128 x 80; the first picture at that size is full and the next one is not.
    auto screen = Screen(200, 100);
    auto grabber = MakeGrabber(screen, 1024, 768, false, GrabThread());
    ASSERT_TRUE(Grab(*grabber).full);
    ASSERT_GT(Grab(*grabber).length, 0u);
    screen->Resize(120, 80);  // a grab of the old size would now fail
    Picture after = Grab(*grabber);
    ASSERT_GT(after.length, 0u);
    EXPECT_TRUE(after.full);
    EXPECT_EQ(after.size, std::make_pair(128, 80));
    EXPECT_EQ(grabber->CaptureWidth(), 128);
    Picture next = Grab(*grabber);
    EXPECT_GT(next.length, 0u);
    EXPECT_FALSE(next.full);
}

TEST_P(GrabFrameTest, PaddingFillsChangedAreaPicturesOnly) {
    // The length the projector expects, written out: not the grabber's own constant.
    constexpr std::size_t kPadded = 16368;
    auto screen = Screen(64, 48);
    auto grabber = MakeGrabber(screen, 1024, 768, true, GrabThread());
    // The first full picture is not padded, while small-frame pictures are filled with zero bytes
    // up to exactly kPadded.
    Picture first = Grab(*grabber);
    EXPECT_TRUE(first.full);
    EXPECT_LT(first.length, kPadded);
    Picture small = Grab(*grabber);
    EXPECT_EQ(small.length, kPadded);
    EXPECT_EQ(m_buffer[kPadded - 1], 0);
    screen->Fill(kRed);
    Picture whole = GrabChange(*grabber);
    EXPECT_TRUE(whole.full);
    EXPECT_EQ(whole.length, kPadded);  // the changed path pads even when full
}

TEST_P(GrabFrameTest, FailedGrabsSendNothingAndRecover) {
    auto screen = Screen(64, 48);
    auto grabber = MakeGrabber(screen, 1024, 768, false, GrabThread());
    ASSERT_GT(Grab(*grabber).length, 0u);
    // A pixel changes while grabs fail. After recovery the change must still come out as block
    // 32..47, so the failed grab did not lose it.
    screen->SetFailGrabs(true);
    screen->SetPixel(40, 40, kRed);
    if (!GrabThread()) {  // with the grab thread a failure costs a 5 s wait; skip that here
        EXPECT_EQ(Grab(*grabber).length, 0u);
    }
    screen->SetFailGrabs(false);
    Picture p = GrabChange(*grabber);
    ASSERT_GT(p.length, 0u);
    EXPECT_EQ(p.rect, (CaptureRect{32, 32, 47, 47}));
}

TEST_P(GrabFrameTest, NewMaximumMakesTheNextPictureFull) {
    // 1280 x 800 under a 1024 x 768 maximum is scaled to 1024 x 640. Raising the maximum to the
    // screen's size ends scaling, and the new capture size forces a full 1280 x 800 picture.
    auto screen = Screen(1280, 800);
    auto grabber = MakeGrabber(screen, 1024, 768, false, GrabThread());
    ASSERT_TRUE(Grab(*grabber).full);
    ASSERT_FALSE(Grab(*grabber).full);
    grabber->SetMaximumSize(1280, 800);
    Picture p = Grab(*grabber);
    EXPECT_TRUE(p.full);
    EXPECT_EQ(p.size, std::make_pair(1280, 800));
}

INSTANTIATE_TEST_SUITE_P(Modes, GrabFrameTest,
                         testing::Values(GrabMode{false, false}, GrabMode{true, false},
                                         GrabMode{false, true}, GrabMode{true, true}),
                         [](const testing::TestParamInfo<GrabMode>& info) {
                             // Test names join the two settings, e.g. GrabThreadDamage or
                             // NoGrabThreadEveryTick.
                             return std::string(info.param.grabThread ? "GrabThread"
                                                                      : "NoGrabThread") +
                                    (info.param.damage ? "Damage" : "EveryTick");
                         });

// The grab thread's grab taken before a change: the next picture still shows the screen as
// it was, the one after shows the change, whether or not the screen reports drawing.
class GrabThreadTest : public testing::TestWithParam<bool> {};

TEST_P(GrabThreadTest, AChangeAfterTheGrabAheadComesOnePictureLater) {
    auto screen = std::make_shared<FakeScreenSource>(64, 48);
    screen->SetTracksDamage(GetParam());
    auto grabber = MakeGrabber(screen, 1024, 768, false, true);
    std::vector<uint8_t> buffer(1 << 20);
    CaptureRect rect;
    bool full = false;
    ASSERT_GT(grabber->GrabFrame(buffer.data(), buffer.size(), rect, 70, 0, false, full), 0u);
    ASSERT_TRUE(full);
    // The grab ahead for the next picture has either read the screen or found it undrawn.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits until the grab thread has taken its grab ahead, seen as a second read of the screen
    // or, with damage tracking, a second unchanged answer. Only then is the pixel changed, so the
    // change must miss the next picture.
    while (screen->GrabCount() < 2 && screen->UnchangedAnswers() < 2) {
        ASSERT_TRUE(std::chrono::steady_clock::now() < deadline) << "no grab ahead";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    screen->SetPixel(40, 40, kRed);
    ASSERT_GT(grabber->GrabFrame(buffer.data(), buffer.size(), rect, 70, 0, false, full), 0u);
    // This picture comes from the grab taken before the change: the small frame of the unchanged
    // screen.
    EXPECT_EQ(rect, (CaptureRect{0, 0, 15, 15}));
    ASSERT_GT(grabber->GrabFrame(buffer.data(), buffer.size(), rect, 70, 0, false, full), 0u);
    // The change arrives one picture later, as a partial picture of its block.
    EXPECT_EQ(rect, (CaptureRect{32, 32, 47, 47}));
    EXPECT_FALSE(full);
}

INSTANTIATE_TEST_SUITE_P(Modes, GrabThreadTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Damage" : "EveryTick");
                         });

// Two fake screens given the same changes, one reporting what was drawn on it: every
// picture of the two grabbers is the same, while the reporting one is read far less.
TEST(DamageTrackingTest, PicturesMatchReadingEveryTickWithFewerReads) {
    // One scripted change applied to a screen or its grabber, then grabbed for ticks pictures;
    // iOnly asks for full pictures only.
    struct Step {
        const char* name;
        std::function<void(FakeScreenSource&, ScreenGrabber&)> change;
        int ticks;
        bool iOnly = false;
    };
    // A 4 x 4 opaque red pointer; moved shifts it one column and recoloured keeps that place in
    // blue.
    const CursorImage pointer{30, 20, 4, 4, std::vector<uint32_t>(16, 0xff000000 | kRed)};
    CursorImage moved = pointer;
    moved.left = 31;
    CursorImage recoloured = moved;
    recoloured.argb.assign(16, 0xff000000 | kBlue);
    // Covers pixels, the pointer shown, moved, recoloured and hidden, a whole-screen fill,
    // full-only pictures, a new maximum, a resize and a long quiet stretch.
    const std::vector<Step> steps = {
        {"pattern",
         [](auto& s, auto&) { s.Paint([](int x, int y) { return uint32_t(x * 3 + y * 700); }); },
         3},
        {"pixel", [](auto& s, auto&) { s.SetPixel(17, 33, kRed); }, 20},
        {"pointer shown", [&](auto& s, auto&) { s.SetCursor(pointer); }, 3},
        {"pointer moved", [&](auto& s, auto&) { s.SetCursor(moved); }, 3},
        {"pointer recoloured", [&](auto& s, auto&) { s.SetCursor(recoloured); }, 3},
        {"pointer hidden", [](auto& s, auto&) { s.SetCursor(std::nullopt); }, 3},
        {"filled", [](auto& s, auto&) { s.Fill(kBlue); }, 3},
        {"full pictures only", [](auto&, auto&) {}, 3, true},
        {"smaller maximum", [](auto&, auto& g) { g.SetMaximumSize(64, 48); }, 3},
        {"screen resized", [](auto& s, auto&) { s.Resize(80, 50); }, 3},
        {"long quiet", [](auto& s, auto&) { s.SetPixel(79, 49, kRed); }, 320},
        {"corner", [](auto& s, auto&) { s.SetPixel(0, 0, kRed); }, 2},
    };
    std::shared_ptr<FakeScreenSource> screens[2] = {std::make_shared<FakeScreenSource>(100, 60),
                                                    std::make_shared<FakeScreenSource>(100, 60)};
    // Only the second screen reports drawing; the first is read on every tick.
    screens[1]->SetTracksDamage(true);
    std::unique_ptr<ScreenGrabber> grabbers[2] = {MakeGrabber(screens[0], 1024, 768),
                                                  MakeGrabber(screens[1], 1024, 768)};
    std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(1 << 20),
                                       std::vector<uint8_t>(1 << 20)};
    int ticks = 0;
    for (const Step& step : steps) {
        for (int i = 0; i < 2; ++i) {
            // Each change is made to both screens before either grabber runs, so both grabbers see
            // identical screens.
            step.change(*screens[i], *grabbers[i]);
        }
        for (int tick = 0; tick < step.ticks; ++tick, ++ticks) {
            size_t lengths[2];
            CaptureRect rects[2];
            bool full[2] = {false, false};
            for (int i = 0; i < 2; ++i) {
                lengths[i] = grabbers[i]->GrabFrame(buffers[i].data(), buffers[i].size(), rects[i],
                                                    70, 0, step.iOnly, full[i]);
            }
            SCOPED_TRACE(testing::Message() << step.name << ", tick " << tick);
            ASSERT_EQ(lengths[0], lengths[1]);
            EXPECT_EQ(rects[0], rects[1]);
            EXPECT_EQ(full[0], full[1]);
            // Compares the JPEG bytes themselves, not just their lengths and rectangles.
            EXPECT_EQ(0, std::memcmp(buffers[0].data(), buffers[1].data(), lengths[0]));
        }
    }
    // The steps add up to 369 ticks. The untracked screen is read once per tick; the tracked one
    // must be read fewer than 369 / 4 = 92 times.
    EXPECT_EQ(screens[0]->GrabCount(), ticks);
    EXPECT_LT(screens[1]->GrabCount(), ticks / 4);
}

TEST(DamageTrackingTest, AMissedReportDelaysAChangeByAtMostASecond) {
    auto screen = std::make_shared<FakeScreenSource>(64, 48);
    screen->SetTracksDamage(true);
    auto grabber = MakeGrabber(screen, 1024, 768);
    std::vector<uint8_t> buffer(1 << 20);
    CaptureRect rect;
    bool full = false;
    ASSERT_GT(grabber->GrabFrame(buffer.data(), buffer.size(), rect, 70, 0, false, full), 0u);
    // The pixel changes with no damage report, so the next picture treats the screen as unchanged.
    screen->SetPixelUnreported(40, 40, kRed);
    ASSERT_GT(grabber->GrabFrame(buffer.data(), buffer.size(), rect, 70, 0, false, full), 0u);
    EXPECT_EQ(rect, (CaptureRect{0, 0, 15, 15}));  // not read: still the small frame
    // After more than a second the grabber reads the screen anyway, and the missed change appears
    // as block 32..47.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_GT(grabber->GrabFrame(buffer.data(), buffer.size(), rect, 70, 0, false, full), 0u);
    EXPECT_EQ(rect, (CaptureRect{32, 32, 47, 47}));
}

}  // namespace
