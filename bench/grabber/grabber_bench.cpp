// The grabber's speed: the changed-rectangle search beside a plain memcmp of the same two
// 1280x800 frames (the memory-bandwidth floor), a 1280x800 grab through XShm under Xvfb,
// and the picture stream's CPU use, in this process and in the X server, at 45 ms pacing:
// 30 s of a still screen and 15 s of a moving window, each with the X server's damage
// reports and without them (every tick grabbed and compared), and the floor under a still
// screen: waking at the same pace to read the pointer. Ratios use the median of the
// repetitions (--benchmark_repetitions). The library's timing lines go to /dev/null;
// results are printed on standard error.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "capture/AreaScaler.h"
#include "capture/JpegPushStream.h"
#include "capture/ScreenGrabber.h"
#include "platform/x11/X11ScreenSource.h"
#include "tests/platform_x11/XTestClient.h"
#include "tests/support/XvfbServer.h"

namespace {

constexpr int kW = 1280;
constexpr int kH = 800;

struct Frames {
    std::vector<uint8_t> a, b;
};

// Two desktop-like frames; `diff` says where they differ.
Frames MakeFrames(const std::string& diff) {
    Frames f;
    f.a.resize(static_cast<size_t>(kW) * kH * 4);
    for (size_t i = 0; i < f.a.size(); ++i) {
        f.a[i] = static_cast<uint8_t>((i / 4 % kW) / 40 * 7 + (i / 4 / kW) / 25 * 3);
    }
    f.b = f.a;
    if (diff == "pixel") {
        f.b[f.b.size() / 2 + 400] ^= 1;  // one pixel in the middle
    } else if (diff == "window") {
        for (int y = 300; y < 500; ++y) {
            for (int x = 200; x < 600; ++x) {
                f.b[(static_cast<size_t>(y) * kW + x) * 4] ^= 0x55;
            }
        }
    } else if (diff == "all") {
        for (auto& v : f.b) {
            v ^= 0x0f;
        }
    }
    return f;
}

void BM_FindChangedRect(benchmark::State& state, const std::string& diff) {
    const Frames f = MakeFrames(diff);
    CaptureRect rect;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindChangedRect(f.a.data(), f.b.data(), kW, kH, &rect));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.a.size()) * 2);
}

void BM_Memcmp(benchmark::State& state) {
    const Frames f = MakeFrames("none");
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memcmp(f.a.data(), f.b.data(), f.a.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.a.size()) * 2);
}

BENCHMARK_CAPTURE(BM_FindChangedRect, identical, std::string("none"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FindChangedRect, one_pixel, std::string("pixel"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FindChangedRect, window_400x200, std::string("window"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FindChangedRect, all_changed, std::string("all"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcmp)->Unit(benchmark::kMicrosecond);

// The scaled path's area averaging alone: 1366x768 onto 1280x720.
void BM_AreaScale1366x768To1280x720(benchmark::State& state) {
    std::vector<uint8_t> src(1366 * 768 * 4), dst(1280 * 720 * 4);
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<uint8_t>(i * 31 / 7);
    }
    AreaScaler scaler;
    for (auto _ : state) {
        scaler.Scale({src.data(), 1366, 768, 1366 * 4}, {dst.data(), 1280, 720, 1280 * 4});
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AreaScale1366x768To1280x720)->Unit(benchmark::kMillisecond);

// A private X server with a window drawn on it, made once per geometry.
struct Screen {
    explicit Screen(const std::string& geometry) : xvfb(geometry), client(xvfb.Display()) {
        client.ShowWindow(100, 100, 600, 400, [](int x, int y) {
            return static_cast<uint32_t>((x * 255 / 600) << 16 | (y * 255 / 400) << 8 |
                                         ((x / 8 + y / 8) % 2 ? 200 : 20));
        });
    }
    skvtest::XvfbServer xvfb;
    skvtest::XTestClient client;
};

Screen& ScreenOf(const std::string& geometry) {
    static std::map<std::string, std::unique_ptr<Screen>> screens;
    auto& s = screens[geometry];
    if (!s) {
        s = std::make_unique<Screen>(geometry);
    }
    return *s;
}

void BM_XShmGrab1280x800(benchmark::State& state) {
    platform::x11::X11ScreenSource source(ScreenOf("1280x800x24").xvfb.Display(), false);
    std::vector<uint8_t> image(static_cast<size_t>(kW) * kH * 4);
    const platform::x11::ImageView view{image.data(), kW, kH, kW * 4};
    for (auto _ : state) {
        source.Grab(view);
    }
    state.counters["shm"] = source.UsesSharedMemory();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_XShmGrab1280x800)->Unit(benchmark::kMillisecond);

// One grab of the grabber: screen, pointer and (when scaling) the area averaging.
void BM_GrabberBlit(benchmark::State& state, const std::string& geometry, int maxW, int maxH) {
    auto source = std::make_shared<platform::x11::X11ScreenSource>(
        ScreenOf(geometry).xvfb.Display(), false);  // every call grabs
    auto grabber = ScreenGrabber::Create(maxW, maxH, false, {source, false});
    for (auto _ : state) {
        grabber->Blit();
    }
}
BENCHMARK_CAPTURE(BM_GrabberBlit, screen1280x800, std::string("1280x800x24"), 1280, 800)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GrabberBlit, scaled1366x768_to_1280x720, std::string("1366x768x24"), 1280, 800)
    ->Unit(benchmark::kMillisecond);

class NullHandler : public ScreenCaptureHandler {
public:
    bool PrepareCaptureConfig() override { return true; }
    void OnStopCapture() override {}
    bool ProcessCaptureData(std::vector<uint8_t>&, CaptureDataType) override {
        ++delivered;
        return true;
    }
    bool TakeIOnlyRequest() override { return false; }
    std::atomic<int> delivered{0};
};

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double ChildCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) {
        fields >> skip;
    }
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Moves a window over the screen from its own connection until stopped; its own CPU time
// is not the stream's.
class WindowMover {
public:
    explicit WindowMover(const std::string& display) : m_client(display) {
        m_window = m_client.ShowWindow(0, 0, 400, 260, [](int x, int y) {
            return static_cast<uint32_t>((x * 255 / 400) << 16 | (y * 255 / 260) << 8 |
                                         ((x / 16 + y / 16) % 2 ? 220 : 30));
        });
        m_thread = std::thread([this] { Run(); });
    }
    ~WindowMover() {
        m_stop = true;
        m_thread.join();
        XDestroyWindow(m_client.Get(), m_window);
        XSync(m_client.Get(), False);
    }
    // CPU time of the moving thread so far.
    double CpuSeconds() {
        clockid_t clock{};
        timespec ts{};
        if (pthread_getcpuclockid(m_thread.native_handle(), &clock) != 0 ||
            clock_gettime(clock, &ts) != 0) {
            return 0;
        }
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }

private:
    void Run() {
        const auto start = std::chrono::steady_clock::now();
        while (!m_stop) {
            const double t =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            XMoveWindow(m_client.Get(), m_window, static_cast<int>(440 + 400 * std::sin(t * 3)),
                        static_cast<int>(270 + 250 * std::cos(t * 2)));
            XSync(m_client.Get(), False);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    }

    skvtest::XTestClient m_client;
    Window m_window = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

enum class Motion { Still, MovingWindow };

// CPU use of the picture stream (this process) and of the X server while the stream runs
// over a 1280x800 screen with the pointer shown, with or without damage reports; measured
// after the first 2 s.
void BM_StreamCpu(benchmark::State& state, Motion motion, bool damage) {
    Screen& screen = ScreenOf("1280x800x24");
    const auto seconds = std::chrono::seconds(motion == Motion::Still ? 30 : 15);
    for (auto _ : state) {
        NullHandler handler;
        CJpegPushStream2::Environment env;
        auto source =
            std::make_shared<platform::x11::X11ScreenSource>(screen.xvfb.Display(), damage);
        if (damage && !source->TracksDamage()) {
            state.SkipWithError("the X server offers no DAMAGE");
            return;
        }
        env.source = source;
        env.clock = &CaptureClock::System();
        auto stream = CJpegPushStream2::Create(&handler, 45, 0, 70, false, 1280, 800, false, env);
        std::unique_ptr<WindowMover> mover;
        if (motion == Motion::MovingWindow) {
            mover = std::make_unique<WindowMover>(screen.xvfb.Display());
        }
        stream->Run();
        // The first full picture and the small frames after it are not the still screen.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double cpu0 = ProcessCpuSeconds();
        const double moves0 = mover ? mover->CpuSeconds() : 0.0;
        const double server0 = ChildCpuSeconds(screen.xvfb.Pid());
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(seconds);
        const double cpu =
            ProcessCpuSeconds() - cpu0 - (mover ? mover->CpuSeconds() - moves0 : 0.0);
        const double server = ChildCpuSeconds(screen.xvfb.Pid()) - server0;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        stream->Pause();
        mover.reset();
        state.counters["process_cpu_percent"] = 100.0 * cpu / wall;
        state.counters["xserver_cpu_percent"] = 100.0 * server / wall;
        state.counters["delivered"] = handler.delivered.load();
        stream.reset();
    }
}
BENCHMARK_CAPTURE(BM_StreamCpu, still_damage, Motion::Still, true)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_StreamCpu, still_every_tick, Motion::Still, false)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_StreamCpu, moving_damage, Motion::MovingWindow, true)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_StreamCpu, moving_every_tick, Motion::MovingWindow, false)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The floor under the still screen: waking at the stream's pace and reading the pointer
// (one round trip), which a still screen still needs every cycle; nothing else.
void BM_PointerReadFloor(benchmark::State& state) {
    Screen& screen = ScreenOf("1280x800x24");
    platform::x11::X11ScreenSource source(screen.xvfb.Display());
    for (auto _ : state) {
        const double cpu0 = ProcessCpuSeconds();
        const double server0 = ChildCpuSeconds(screen.xvfb.Pid());
        const auto wall0 = std::chrono::steady_clock::now();
        for (auto tick = wall0; tick - wall0 < std::chrono::seconds(15);) {
            tick += std::chrono::milliseconds(46);
            std::this_thread::sleep_until(tick);
            benchmark::DoNotOptimize(source.GetCursor());
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.counters["process_cpu_percent"] = 100.0 * (ProcessCpuSeconds() - cpu0) / wall;
        state.counters["xserver_cpu_percent"] =
            100.0 * (ChildCpuSeconds(screen.xvfb.Pid()) - server0) / wall;
    }
}
BENCHMARK(BM_PointerReadFloor)->Iterations(1)->Unit(benchmark::kSecond);

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// After the table: the search against the memcmp floor and the stream's CPU with damage
// reports against every tick, each the median of the repetitions of its benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;  // aggregates (mean, median, stddev, cv) are not times
            }
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) {
                name += "/" + run.run_name.args;
            }
            m_values[name]["time"].push_back(run.GetAdjustedRealTime());
            for (const auto& [counter, value] : run.counters) {
                m_values[name][counter].push_back(value.value);
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double floor = Value("BM_Memcmp", "time");
        for (const auto& [name, values] : m_values) {
            if (floor > 0 && name.rfind("BM_FindChangedRect", 0) == 0) {
                std::cerr << name << " / memcmp = " << Value(name, "time") / floor
                          << " (target: at most 2)\n";
            }
        }
        Compare("still screen", "still",
                {{"process_cpu_percent", 0.5}, {"xserver_cpu_percent", 0.3}});
        for (const char* counter : {"process_cpu_percent", "xserver_cpu_percent"}) {
            if (m_values.count("BM_PointerReadFloor") != 0) {
                std::fprintf(stderr,
                             "floor (a pointer read per cycle, nothing else), %s: %.3f %%\n",
                             counter, Value("BM_PointerReadFloor", counter));
            }
        }
        Compare("moving window", "moving",
                {{"process_cpu_percent", 0}, {"xserver_cpu_percent", 0}});
    }

private:
    // Median of one value of one benchmark; 0 when it did not run.
    double Value(const std::string& name, const std::string& what) {
        const auto found = m_values.find(name);
        if (found == m_values.end()) {
            return 0;
        }
        const auto value = found->second.find(what);
        return value == found->second.end() ? 0 : Median(value->second);
    }

    // Prints the damage path beside every tick; a limit of 0 asks for a ratio of at most 1.
    void Compare(const std::string& title, const std::string& motion,
                 const std::vector<std::pair<std::string, double>>& limits) {
        const std::string damage = "BM_StreamCpu/" + motion + "_damage";
        const std::string everyTick = "BM_StreamCpu/" + motion + "_every_tick";
        if (m_values.count(damage) == 0 || m_values.count(everyTick) == 0) {
            return;
        }
        for (const auto& [counter, limit] : limits) {
            const double ours = Value(damage, counter);
            const double today = Value(everyTick, counter);
            std::fprintf(stderr,
                         "%s, %s: %.3f %% of a core with damage reports, %.3f %% every tick",
                         title.c_str(), counter.c_str(), ours, today);
            if (today > 0) {
                std::fprintf(stderr, ", ratio %.3f", ours / today);
            }
            if (limit > 0) {
                std::fprintf(stderr, " (target: under %.1f %%)\n", limit);
            } else {
                std::fprintf(stderr, " (target: ratio at most 1)\n");
            }
        }
    }

    std::map<std::string, std::map<std::string, std::vector<double>>> m_values;
};

}  // namespace

int main(int argc, char** argv) {
    // The grabber writes a timing line for every grab and search to standard output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
