// One X connection used from several threads at once, and the picture stream with its grab
// thread on a real X server, while the screen changes size.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "capture/JpegPushStream.h"
#include "platform/x11/X11ScreenSource.h"
#include "tests/platform_x11/XTestClient.h"
#include "tests/support/XvfbServer.h"

namespace {

using namespace std::chrono_literals;

// Waits (up to 30 s: sanitizer builds are slow) until the condition holds.
template <class Fn>
bool WaitFor(Fn condition) {
    // The deadline is fixed once before the first check. A condition that already holds returns
    // true at once. Otherwise the condition is polled every 5 ms, and false is returned only when
    // the deadline has passed with the condition still false.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Three threads call GetScreenSize, GetCursor and Grab on one X11ScreenSource at the same time
// while the main thread shrinks the screen. The sizer accepts either width because it may read
// before or after the shrink.
TEST(X11ThreadsTest, OneSourceFromThreeThreadsWhileTheScreenShrinks) {
    skvtest::XvfbServer xvfb("1366x768x24");
    skvtest::XTestClient client(xvfb.Display());
    client.ShowWindow(50, 50, 300, 200, [](int x, int y) { return uint32_t(x * 7 + y * 1000); });
    platform::x11::X11ScreenSource source(xvfb.Display());
    std::atomic<bool> stop{false};
    // The counters are atomic because the worker threads write them while the main thread reads
    // them inside WaitFor.
    std::atomic<int> grabs{0}, failures{0}, sizes{0}, cursors{0};
    std::thread sizer([&] {
        while (!stop) {
            const auto size = source.GetScreenSize();
            EXPECT_TRUE(size.width == 1366 || size.width == 1024);
            ++sizes;
            std::this_thread::sleep_for(1ms);  // a plain mutex is not fair: let the others in
        }
    });
    std::thread pointer([&] {
        while (!stop) {
            if (source.GetCursor()) {
                ++cursors;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    std::thread grabber([&] {
        // The buffer fits the original 1366x768 screen at 4 bytes per pixel. Once the screen has
        // shrunk, a grab of that size throws and is counted as a failure instead of ending the
        // thread.
        std::vector<uint8_t> image(1366 * 768 * 4);
        while (!stop) {
            try {
                source.Grab({image.data(), 1366, 768, 1366 * 4});
                ++grabs;
            } catch (const std::runtime_error&) {
                ++failures;  // the screen is smaller now
            }
        }
    });
    // Each thread must have succeeded three times before the shrink, so all three are shown
    // running together on the old size.
    EXPECT_TRUE(WaitFor([&] { return grabs >= 3 && sizes >= 3 && cursors >= 3; }));
    client.ShrinkScreen(1024, 768);
    // Three failures after the shrink show that the grabber keeps calling the source after X
    // errors.
    EXPECT_TRUE(WaitFor([&] { return failures >= 3; }));
    // Every loop checks stop on each pass, so the joins below end. The grabber has no sleep and
    // notices it after at most one more grab.
    stop = true;
    sizer.join();
    pointer.join();
    grabber.join();
    EXPECT_GT(grabs.load(), 0);
    EXPECT_GT(failures.load(), 0);
    EXPECT_GT(sizes.load(), 0);
    EXPECT_GT(cursors.load(), 0);
    // With the threads gone, the source reports the size set by ShrinkScreen.
    EXPECT_EQ(source.GetScreenSize(), (platform::x11::ScreenSize{1024, 768}));
}

// Counts the full and partial pictures the stream hands over. The counters are atomic because the
// test reads them while the stream is delivering.
class CountingHandler : public ScreenCaptureHandler {
public:
    bool PrepareCaptureConfig() override { return true; }
    void OnStopCapture() override {}
    bool ProcessCaptureData(std::vector<uint8_t>& buffer, CaptureDataType kind) override {
        EXPECT_EQ(buffer[35], kind == eFullPicture ? 36 : 44);  // header length
        ++(kind == eFullPicture ? full : partial);
        return true;
    }
    bool TakeIOnlyRequest() override { return false; }
    std::atomic<int> full{0}, partial{0};
};

TEST(X11ThreadsTest, StreamWithGrabThreadKeepsDeliveringAcrossAScreenChange) {
    skvtest::XvfbServer xvfb("1366x768x24");
    skvtest::XTestClient client(xvfb.Display());
    const Window window = client.ShowWindow(
        50, 50, 300, 200, [](int x, int y) { return uint32_t(x * 7 + y * 1000); });
    CountingHandler handler;
    CJpegPushStream2::Environment env;
    env.source = std::make_shared<platform::x11::X11ScreenSource>(xvfb.Display());
    env.clock = &CaptureClock::System();
    env.useGrabThread = true;
    auto stream = CJpegPushStream2::Create(&handler, 20, 0, 70, false, 1400, 900, false, env);
    stream->Run();
    for (int i = 0; i < 10; ++i) {
        XMoveWindow(client.Get(), window, 50 + 20 * i, 50);
        XSync(client.Get(), False);
        // The count is taken before waiting, so only a picture that arrives after this move
        // satisfies the wait.
        const int seen = handler.partial;
        EXPECT_TRUE(WaitFor([&] { return handler.partial > seen; }));
    }
    // Ten window moves give partial pictures only: the single full picture is the first one.
    EXPECT_EQ(handler.full.load(), 1);
    client.ShrinkScreen(1024, 768);
    // The shrink must cause exactly one more full picture.
    EXPECT_TRUE(WaitFor([&] { return handler.full == 2; }));  // one full picture of the new size
    const int seen = handler.partial;
    XMoveWindow(client.Get(), window, 10, 10);
    XSync(client.Get(), False);
    EXPECT_TRUE(WaitFor([&] { return handler.partial > seen; }));
    // After Pause the full count is still 2, so the later move produced only a partial picture.
    stream->Pause();
    EXPECT_EQ(handler.full.load(), 2);
}

}  // namespace
