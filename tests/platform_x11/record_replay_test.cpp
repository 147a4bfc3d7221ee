// The record and replay tools under Xvfb: a window moves while the screen is recorded; every
// recorded JPEG decodes with djpeg and the replayed final picture matches the screen. The
// test waits on the recording itself, so a busy machine only makes it slower.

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
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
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

// The whole KWPF frames at the start of a file being written: each begins with its length (4
// bytes, big endian) and "kwpf". Their count, and where they end.
int WholeFrames(const std::string& data, size_t& end) {
    int frames = 0;
    end = 0;
    while (data.size() - end >= 8 && data.compare(end + 4, 4, "kwpf") == 0) {
        const auto* p = reinterpret_cast<const uint8_t*>(data.data() + end);
        const size_t length =
            (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
        if (length < 8 || length > data.size() - end) {
            break;
        }
        end += length;
        ++frames;
    }
    return frames;
}

// The replayed final picture of a KWPF file against a screen shot (rgb24, 1366x768): its
// PSNR, or -1 when the file cannot be replayed or the picture is not of the screen's size.
double ReplayedPsnr(const std::filesystem::path& kwpf, const std::filesystem::path& folder,
                    const std::string& shot, const std::filesystem::path& extract = {}) {
    std::vector<std::string> args{KWPF_REPLAY_PATH, kwpf.string(), "--out",
                                  (folder / "final.ppm").string()};
    if (!extract.empty()) {
        args.insert(args.end(), {"--extract", extract.string()});
    }
    if (capture_test::Run(args, folder, folder / "replay.out", folder / "replay.err") != 0) {
        return -1;
    }
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    if (!capture_test::ReadPpm(capture_test::ReadFile(folder / "final.ppm"), width, height, rgb) ||
        width != 1376 || height != 768) {
        return -1;
    }
    std::vector<uint8_t> screenArea;
    for (int y = 0; y < 768; ++y) {
        const uint8_t* row = &rgb[static_cast<size_t>(y) * width * 3];
        screenArea.insert(screenArea.end(), row, row + 1366 * 3);
    }
    if (shot.size() != screenArea.size()) {
        return -1;
    }
    return skvtest::Psnr(screenArea, std::vector<uint8_t>(shot.begin(), shot.end()));
}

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
    // Recorded until the test has seen what it checks; the time is only a backstop.
    Child record({KWPF_RECORD_PATH, "--display", xvfb.Display(), "--seconds", "600", "--max",
                  "1400x900", "--out", kwpf.string()},
                 dir.path() / "record.log");
    // Moves until the recording holds many pictures (a busy machine starts the recorder late
    // and grabs less often), for two minutes at most; then stays still.
    const auto start = std::chrono::steady_clock::now();
    size_t end = 0;
    while (WholeFrames(capture_test::ReadFile(kwpf), end) <= 10 &&
           std::chrono::steady_clock::now() - start < 120s) {
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        XMoveWindow(client.Get(), window, static_cast<int>(480 + 450 * std::sin(t * 3)),
                    static_cast<int>(250 + 240 * std::cos(t * 2)));
        XSync(client.Get(), False);
        std::this_thread::sleep_for(15ms);
    }

    const auto screen = dir.path() / "screen.raw";
    ASSERT_EQ(
        capture_test::Run({"ffmpeg", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0",
                           "-video_size", "1366x768", "-i", xvfb.Display() + "+0,0", "-frames:v",
                           "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", screen.string()},
                          dir.path(), dir.path() / "ffmpeg.out", dir.path() / "ffmpeg.err"),
        0);
    const std::string shot = capture_test::ReadFile(screen);

    // The recording catches up with the still screen: what it holds so far replays to it.
    const auto sofar = dir.path() / "sofar";
    std::filesystem::create_directories(sofar);
    const auto stillSince = std::chrono::steady_clock::now();
    for (;;) {
        const std::string data = capture_test::ReadFile(kwpf);
        WholeFrames(data, end);
        capture_test::WriteFile(sofar / "part.kwpf", data.substr(0, end));
        if (ReplayedPsnr(sofar / "part.kwpf", sofar, shot) > 28.0 ||
            std::chrono::steady_clock::now() - stillSince > 60s) {
            break;
        }
        std::this_thread::sleep_for(200ms);
    }
    record.Stop();
    ASSERT_EQ(record.Wait(), 0) << capture_test::ReadFile(dir.path() / "record.log");

    const auto jpegs = dir.path() / "jpeg";
    const double psnr = ReplayedPsnr(kwpf, dir.path(), shot, jpegs);
    ASSERT_GE(psnr, 0) << capture_test::ReadFile(dir.path() / "replay.err");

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

    std::fprintf(stderr, "\nreplayed final picture against the screen: PSNR %.2f dB\n", psnr);
    EXPECT_GT(psnr, 28.0);  // JPEG at quality 70 gives 32-34 dB here
}

}  // namespace

#endif
