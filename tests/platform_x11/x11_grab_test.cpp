// The grabber on a real X server (a private Xvfb), checked against ffmpeg's x11grab.

#include <gtest/gtest.h>

#include <memory>

#include "capture/ScreenGrabber.h"
#include "platform/x11/X11ScreenSource.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/platform_x11/ImageCompare.h"
#include "tests/platform_x11/XTestClient.h"
#include "tests/support/XvfbServer.h"

using platform::x11::ImageView;
using platform::x11::X11ScreenSource;

namespace {

// The size Xvfb is started with below.
constexpr int kScreenW = 1366;
constexpr int kScreenH = 768;

// A picture with smooth gradients, hard edges and fine detail.
uint32_t GradientChecks(int x, int y) {
    // Red reaches 255 at x = 700 and green at y = 500. Blue is 230 on alternate 8x8 squares and (x
    // * y) % 97 on the others. For (350, 20): red 127, green 10, and 350/8 + 20/8 = 45 is odd, so
    // blue is 230, giving 0x7f0ae6.
    const uint32_t r = static_cast<uint32_t>(x * 255 / 700);
    const uint32_t g = static_cast<uint32_t>(y * 255 / 500);
    const uint32_t b = ((x / 8 + y / 8) % 2) ? 230 : static_cast<uint32_t>((x * y) % 97);
    return (r << 16) | (g << 8) | b;
}

class X11GrabTest : public testing::Test {
protected:
    // The pointer is hidden, so grabs match ffmpeg run with -draw_mouse 0. The second window shows
    // the pattern transposed and inverted, so the two windows differ.
    void SetUp() override {
        m_xvfb = std::make_unique<skvtest::XvfbServer>("1366x768x24");
        m_client = std::make_unique<skvtest::XTestClient>(m_xvfb->Display());
        m_client->SetPointer(false, 0, 0, 0);
        m_client->ShowWindow(100, 80, 700, 500, GradientChecks);
        m_client->ShowWindow(900, 300, 300, 200,
                             [](int x, int y) { return GradientChecks(y, x) ^ 0xffffff; });
        m_source = std::make_shared<X11ScreenSource>(m_xvfb->Display());
    }

    // One frame of the screen from ffmpeg, as top-down blue, green, red, unused bytes.
    std::vector<uint8_t> FfmpegFrame(const std::string& filter = {}) {
        // A filter is added before the output options, so it applies to this output. A failing
        // ffmpeg is only recorded, and whatever the raw file holds is still returned.
        const auto raw = m_dir.path() / "frame.raw";
        std::vector<std::string> args = {"ffmpeg",
                                         "-loglevel",
                                         "error",
                                         "-f",
                                         "x11grab",
                                         "-draw_mouse",
                                         "0",
                                         "-video_size",
                                         "1366x768",
                                         "-i",
                                         m_xvfb->Display() + "+0,0",
                                         "-frames:v",
                                         "1"};
        if (!filter.empty()) {
            args.insert(args.end(), {"-vf", filter});
        }
        args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "bgr0", "-y", raw.string()});
        EXPECT_EQ(capture_test::Run(args, m_dir.path(), m_dir.path() / "out", m_dir.path() / "err"),
                  0)
            << capture_test::ReadFile(m_dir.path() / "err");
        const std::string data = capture_test::ReadFile(raw);
        return std::vector<uint8_t>(data.begin(), data.end());
    }

    // Blue, green and red of the top-left width x height pixels of a bottom-up image.
    static std::vector<uint8_t> Bgr(const std::vector<uint8_t>& bottomUp, int stridePixels,
                                    int rows, int width, int height) {
        // Output row y comes from stored row rows - 1 - y. Rows are stridePixels * 4 bytes long,
        // and the fourth byte of each pixel is dropped. With stride 1376 and 768 rows, output row
        // 0 starts at byte 767 * 1376 * 4.
        std::vector<uint8_t> out;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = &bottomUp[static_cast<size_t>(rows - 1 - y) * stridePixels * 4];
            for (int x = 0; x < width; ++x) {
                out.insert(out.end(), row + 4 * x, row + 4 * x + 3);
            }
        }
        return out;
    }
    static std::vector<uint8_t> BgrTopDown(const std::vector<uint8_t>& bgr0) {
        std::vector<uint8_t> out;
        // Drops every fourth byte. The condition i + 3 < size leaves out a trailing partial pixel.
        for (size_t i = 0; i + 3 < bgr0.size(); i += 4) {
            out.insert(out.end(), &bgr0[i], &bgr0[i + 3]);
        }
        return out;
    }

    // A fresh grabber with the given maximum size. Blit and WaitForGrab run before the caller
    // reads CurrentImage.
    std::unique_ptr<ScreenGrabber> GrabNow(int maxW, int maxH) {
        auto grabber = ScreenGrabber::Create(maxW, maxH, false, {m_source, false});
        grabber->Blit();
        grabber->WaitForGrab(false);
        return grabber;
    }

    capture_test::TempDir m_dir;
    std::unique_ptr<skvtest::XvfbServer> m_xvfb;
    std::unique_ptr<skvtest::XTestClient> m_client;
    std::shared_ptr<X11ScreenSource> m_source;
};

// The screen is 1366 wide but the captured rows are 1376 pixels, which is 1366 rounded up to 16.
// Bgr therefore takes stride 1376 and keeps only the first 1366 columns.
TEST_F(X11GrabTest, UnscaledGrabEqualsFfmpegFrame) {
    auto grabber = GrabNow(1400, 900);
    ASSERT_FALSE(grabber->IsScaling());
    ASSERT_EQ(grabber->CaptureWidth(), 1376);
    EXPECT_TRUE(m_source->UsesSharedMemory());
    const auto ours = Bgr(grabber->CurrentImage(), 1376, 768, kScreenW, kScreenH);
    const auto theirs = BgrTopDown(FfmpegFrame());
    ASSERT_EQ(theirs.size(), ours.size());
    EXPECT_TRUE(ours == theirs);
    // The window is where it was put.
    const uint8_t* p = &ours[(static_cast<size_t>(80 + 20) * kScreenW + 100 + 350) * 3];
    const uint32_t expected = GradientChecks(350, 20);
    EXPECT_EQ(p[2], (expected >> 16) & 0xff);
    EXPECT_EQ(p[1], (expected >> 8) & 0xff);
    EXPECT_EQ(p[0], expected & 0xff);
}

TEST_F(X11GrabTest, ScaledGrabIsCloseToFfmpegAreaScaling) {
    // A 1280 limit is below the 1366 screen width, so the grabber scales. The height keeps the
    // aspect, 768 * 1280 / 1366 ≈ 719.6, and is asserted as 720.
    auto grabber = GrabNow(1280, 800);
    ASSERT_TRUE(grabber->IsScaling());
    ASSERT_EQ(grabber->CaptureWidth(), 1280);
    ASSERT_EQ(grabber->CaptureHeight(), 720);
    const auto ours = Bgr(grabber->CurrentImage(), 1280, 720, 1280, 720);
    // Scaled pictures are compared by PSNR against ffmpeg's area scaling rather than byte for
    // byte.
    const auto theirs = BgrTopDown(FfmpegFrame("scale=1280:720:flags=area"));
    ASSERT_EQ(theirs.size(), ours.size());
    const double psnr = skvtest::Psnr(ours, theirs);
    std::fprintf(stderr, "\nscaled grab against ffmpeg area scaling: PSNR %.2f dB\n", psnr);
    EXPECT_GT(psnr, 45.0);  // both average areas; they differ only in rounding
}

TEST_F(X11GrabTest, WarpedPointerIsDrawnAtItsPosition) {
    m_client->SetPointer(true, 0, 0xffff, 0);  // green 8 x 8, hot spot (4, 4)
    m_client->WarpPointer(300, 200);
    auto grabber = GrabNow(1400, 900);
    const auto bgr = Bgr(grabber->CurrentImage(), 1376, 768, kScreenW, kScreenH);
    auto at = [&](int x, int y) {
        const uint8_t* p = &bgr[(static_cast<size_t>(y) * kScreenW + x) * 3];
        return (p[2] << 16) | (p[1] << 8) | p[0];
    };
    // With hot spot (4, 4) at (300, 200), the 8x8 square spans x 296..303 and y 196..203. Its
    // corners are checked, then one pixel outside on each side.
    EXPECT_EQ(at(300, 200), 0x00ff00);
    EXPECT_EQ(at(296, 196), 0x00ff00);
    EXPECT_EQ(at(303, 203), 0x00ff00);
    EXPECT_NE(at(295, 196), 0x00ff00);
    EXPECT_NE(at(304, 203), 0x00ff00);
}

// After the server is gone, GrabFrame returns 0 while the source's own calls throw runtime_error.
// Both objects must then be destroyed without ending the process.
TEST(X11LostServerTest, RequestsFailAndTheProcessLives) {
    skvtest::XvfbServer xvfb("640x480x24");
    auto source = std::make_shared<X11ScreenSource>(xvfb.Display());
    auto grabber = ScreenGrabber::Create(1024, 768, false, {source, false});
    std::vector<uint8_t> buffer(1024 * 768 * 4 + 65536);
    CaptureRect rect;
    bool full = false;
    // A first picture proves the setup works before the server is stopped.
    ASSERT_GT(grabber->GrabFrame(buffer.data(), buffer.size(), rect, 70, 0, false, full), 0u);
    xvfb.Stop();
    EXPECT_EQ(grabber->GrabFrame(buffer.data(), buffer.size(), rect, 70, 0, false, full), 0u);
    EXPECT_THROW(source->GetScreenSize(), std::runtime_error);
    std::vector<uint8_t> image(640 * 480 * 4);
    EXPECT_THROW(source->Grab({image.data(), 640, 480, 640 * 4}), std::runtime_error);
    grabber.reset();
    source.reset();  // closing a dead connection must not end the process either
}

// The parameter chooses whether a RandR primary output is set before grabbing.
class X11ResizeTest : public X11GrabTest, public testing::WithParamInterface<bool> {};

TEST_P(X11ResizeTest, ShrinkingTheScreenGivesAFullPictureOfTheNewSize) {
    // Makes the first RandR output primary, so the shrink is run both with a primary output and
    // without one.
    if (GetParam()) {
        Display* d = m_client->Get();
        XRRScreenResources* res = XRRGetScreenResources(d, DefaultRootWindow(d));
        XRRSetOutputPrimary(d, DefaultRootWindow(d), res->outputs[0]);
        XRRFreeScreenResources(res);
        XSync(d, False);
    }
    auto grabber = ScreenGrabber::Create(1400, 900, false, {m_source, false});
    std::vector<uint8_t> buffer(1400 * 900 * 4 + 65536);
    CaptureRect rect;
    bool full = false;
    ASSERT_GT(grabber->GrabFrame(buffer.data(), buffer.size(), rect, 70, 0, false, full), 0u);
    ASSERT_TRUE(full);

    m_client->ShrinkScreen(1024, 768);
    // The new size is visible through the source at once.
    EXPECT_EQ(m_source->GetScreenSize(), (platform::x11::ScreenSize{1024, 768}));
    // Reading the old size now raises an X error; it must come back as an exception.
    std::vector<uint8_t> old(static_cast<size_t>(kScreenW) * kScreenH * 4);
    // A grab at the old 1366x768 size must throw.
    EXPECT_THROW(m_source->Grab({old.data(), kScreenW, kScreenH, kScreenW * 4}),
                 std::runtime_error);

    // Reset first, so the assertion shows that this call set it.
    full = false;
    const size_t length =
        grabber->GrabFrame(buffer.data(), buffer.size(), rect, 70, 0, false, full);
    ASSERT_GT(length, 0u);
    EXPECT_TRUE(full);
    // The rectangle is inclusive: 1024 columns end at 1023.
    EXPECT_EQ(rect, (CaptureRect{0, 0, 1023, 767}));
    // The picture must decode with djpeg at the new width.
    const auto report = capture_test::Djpeg(buffer.data(), length);
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.width, 1024);

    // Smaller again: the next picture is full once more.
    m_client->ShrinkScreen(800, 600);
    ASSERT_GT(grabber->GrabFrame(buffer.data(), buffer.size(), rect, 70, 0, false, full), 0u);
    EXPECT_TRUE(full);
    // The bottom is 607 because the 600 rows are padded to 608, a multiple of 16. The 800 columns
    // already are one, so the right edge is 799.
    EXPECT_EQ(rect, (CaptureRect{0, 0, 799, 607}));
}

INSTANTIATE_TEST_SUITE_P(PrimaryOutput, X11ResizeTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             // Names the two instances after the parameter.
                             return info.param ? "Primary" : "RootWindow";
                         });

}  // namespace
