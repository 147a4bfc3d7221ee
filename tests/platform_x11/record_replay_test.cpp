// The record and replay tools under Xvfb: a window moves while the screen is recorded; every
// recorded JPEG decodes with djpeg and the replayed final picture matches the screen.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "tests/capture/CaptureTestSupport.h"
#include "tests/platform_x11/ImageCompare.h"
#include "tests/platform_x11/XTestClient.h"
#include "tests/support/XvfbServer.h"

#if defined(KWPF_RECORD_PATH) && defined(KWPF_REPLAY_PATH)

namespace {

using namespace std::chrono_literals;

// Starts a program and waits for it on demand.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::filesystem::path& out) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait();
        }
    }
    int Wait() {
        int status = 0;
        if (m_pid <= 0 || waitpid(m_pid, &status, 0) != m_pid) {
            return -1;
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
};

TEST(RecordReplayTest, ReplayOfAMovingWindowMatchesTheFinalScreen) {
    skvtest::XvfbServer xvfb("1366x768x24");
    skvtest::XTestClient client(xvfb.Display());
    client.SetPointer(false, 0, 0, 0);
    const Window window = client.ShowWindow(10, 10, 400, 260, [](int x, int y) {
        return static_cast<uint32_t>(((x * 255 / 400) << 16) | ((y * 255 / 260) << 8) |
                                     (((x / 16 + y / 16) % 2) ? 220 : 30));
    });
    capture_test::TempDir dir;
    const auto kwpf = dir.path() / "capture.kwpf";
    Child record({KWPF_RECORD_PATH, "--display", xvfb.Display(), "--seconds", "3", "--max",
                  "1400x900", "--out", kwpf.string()},
                 dir.path() / "record.log");
    // Moves for about 1.5 s, then stays still so the last pictures catch up.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 1500ms) {
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        XMoveWindow(client.Get(), window, static_cast<int>(480 + 450 * std::sin(t * 3)),
                    static_cast<int>(250 + 240 * std::cos(t * 2)));
        XSync(client.Get(), False);
        std::this_thread::sleep_for(15ms);
    }
    ASSERT_EQ(record.Wait(), 0) << capture_test::ReadFile(dir.path() / "record.log");

    const auto screen = dir.path() / "screen.raw";
    ASSERT_EQ(
        capture_test::Run({"ffmpeg", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0",
                           "-video_size", "1366x768", "-i", xvfb.Display() + "+0,0", "-frames:v",
                           "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", screen.string()},
                          dir.path(), dir.path() / "ffmpeg.out", dir.path() / "ffmpeg.err"),
        0);
    const std::string shot = capture_test::ReadFile(screen);

    const auto jpegs = dir.path() / "jpeg";
    ASSERT_EQ(capture_test::Run({KWPF_REPLAY_PATH, kwpf.string(), "--out",
                                 (dir.path() / "final.ppm").string(), "--extract", jpegs.string()},
                                dir.path(), dir.path() / "replay.out", dir.path() / "replay.err"),
              0)
        << capture_test::ReadFile(dir.path() / "replay.err");

    int pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(jpegs)) {
        ++pictures;
        EXPECT_EQ(capture_test::Run({"djpeg", "-outfile", (dir.path() / "one.ppm").string(),
                                     entry.path().string()},
                                    dir.path(), dir.path() / "djpeg.out", dir.path() / "djpeg.err"),
                  0)
            << entry.path();
    }
    EXPECT_GT(pictures, 10);  // the moving window made many partial pictures

    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(capture_test::ReadPpm(capture_test::ReadFile(dir.path() / "final.ppm"), width,
                                      height, rgb));
    ASSERT_EQ(width, 1376);
    ASSERT_EQ(height, 768);
    std::vector<uint8_t> screenArea;
    for (int y = 0; y < 768; ++y) {
        const uint8_t* row = &rgb[static_cast<size_t>(y) * width * 3];
        screenArea.insert(screenArea.end(), row, row + 1366 * 3);
    }
    ASSERT_EQ(shot.size(), screenArea.size());
    const double psnr = skvtest::Psnr(screenArea, std::vector<uint8_t>(shot.begin(), shot.end()));
    std::fprintf(stderr, "\nreplayed final picture against the screen: PSNR %.2f dB\n", psnr);
    EXPECT_GT(psnr, 28.0);  // JPEG at quality 70 gives 32-34 dB here
}

}  // namespace

#endif
