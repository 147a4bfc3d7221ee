// The grabber's speed: the changed-rectangle search beside a plain memcmp of the same two
// 1280x800 frames (the memory-bandwidth floor), a 1280x800 grab through XShm under Xvfb,
// and the picture pump's CPU use over 10 s of an unchanging screen at 45 ms pacing.
// The library's timing lines go to /dev/null; results are printed on standard error.

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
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
#include "tests/platform_x11/XvfbServer.h"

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
    platform::x11::X11ScreenSource source(ScreenOf("1280x800x24").xvfb.Display());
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
    auto source =
        std::make_shared<platform::x11::X11ScreenSource>(ScreenOf(geometry).xvfb.Display());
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

// CPU use of the pump (this process) and of the X server over 10 s of an unchanging screen.
void BM_PumpCpuUnchangingScreen(benchmark::State& state) {
    Screen& screen = ScreenOf("1280x800x24");
    for (auto _ : state) {
        NullHandler handler;
        CJpegPushStream2::Environment env;
        env.source = std::make_shared<platform::x11::X11ScreenSource>(screen.xvfb.Display());
        env.clock = &CaptureClock::System();
        auto stream = CJpegPushStream2::Create(&handler, 45, 0, 70, false, 1280, 800, false, env);
        const double cpu0 = ProcessCpuSeconds();
        const double server0 = ChildCpuSeconds(screen.xvfb.Pid());
        const auto wall0 = std::chrono::steady_clock::now();
        stream->Run();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        stream->Pause();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.counters["pump_cpu_percent"] = 100.0 * (ProcessCpuSeconds() - cpu0) / wall;
        state.counters["xserver_cpu_percent"] =
            100.0 * (ChildCpuSeconds(screen.xvfb.Pid()) - server0) / wall;
        state.counters["delivered"] = handler.delivered.load();
        stream.reset();
    }
}
BENCHMARK(BM_PumpCpuUnchangingScreen)->Iterations(1)->Unit(benchmark::kSecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double floor = m_times["BM_Memcmp"];
        if (floor > 0) {
            for (const auto& [name, time] : m_times) {
                if (name.rfind("BM_FindChangedRect", 0) == 0) {
                    std::cerr << name << " / memcmp = " << time / floor << " (target: at most 2)\n";
                }
            }
        }
    }

private:
    std::map<std::string, double> m_times;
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
