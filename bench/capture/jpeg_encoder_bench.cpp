// JpegEncoder::Encode against libjpeg-turbo reading the same bottom-up pixels through its
// own JCS_EXT_BGRX input, with the same settings (quality, tables, Huffman optimisation).
// The encoder's per-picture timing line goes to /dev/null; results are printed on standard
// error, followed by our time relative to the library's (target: at most 1.5).

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/DebugSettings.h"
#include "capture/JpegEncoder.h"
#include "tools/kwpf/TestPicture.h"

namespace {

// One benchmark case, shared by both encoders. The rect's edges are inclusive: {96, 112, 351, 175}
// is the 256x64 case. In LibraryEncode, a tableType of 2 selects the custom tables and any other
// value selects the library's standard ones.
struct Scene {
    const char* name;
    CaptureRect rect;
    int quality;
    int tableType;
};

// A function-local static, so it is built once on first use. Both benchmarks encode these same
// pixels.
const TestPicture& Desktop() {
    static const TestPicture picture = MakeDesktopPicture(1280, 800);
    return picture;
}

// 256x64 of the desktop's window text, and the whole desktop at the two capture settings.
const Scene kScenes[] = {
    {"desktop1280x800/q70", {0, 0, 1279, 799}, 70, 0},
    {"desktop1280x800/q35_type2", {0, 0, 1279, 799}, 35, 2},
    {"rect256x64/q70", {96, 112, 351, 175}, 70, 0},
};

// A single buffer shared by every run. It holds 1280*800*4 + 65536 = 4,161,536 bytes, which is the
// raw desktop plus 64 KiB. LibraryEncode throws if its output does not fit.
std::vector<uint8_t>& OutputBuffer() {
    static std::vector<uint8_t> out(1280 * 800 * 4 + 65536);
    return out;
}

// kIsRate divides the counter by the run's time. The full desktop is 1,024,000 pixels, so 100
// iterations in 1 s reads 102.4 MP/s. The "bytes" counter is the output size of the last iteration
// only.
void SetRate(benchmark::State& state, const CaptureRect& rect, size_t bytes) {
    const double pixels = static_cast<double>(rect.Width()) * rect.Height();
    state.counters["MP/s"] = benchmark::Counter(
        pixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The encoder is created before the loop, so only Encode is timed.
void Ours(benchmark::State& state, Scene scene) {
    const TestPicture& p = Desktop();
    const DebugSettings defaults;  // Huffman optimisation on, as without debug.ini
    const auto encoder = JpegEncoder::Create(defaults);
    auto& out = OutputBuffer();
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = encoder->Encode(p.bits.data(), p.width, p.height, scene.rect, out.data(),
                                out.size(), scene.quality, scene.tableType);
        benchmark::DoNotOptimize(bytes);
    }
    SetRate(state, scene.rect, bytes);
}

// The library alone: rows handed over in place, colour conversion from BGRX in the library.
size_t LibraryEncode(const TestPicture& p, const Scene& scene, std::vector<uint8_t>& out) {
    // Each call sets up and tears down a complete compressor, so the library's setup cost is
    // inside the timed loop.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = out.data();
    unsigned long size = out.size();
    // If the output outgrows `size`, jpeg_mem_dest makes the library allocate new memory and
    // repoint `buffer`. The check after jpeg_finish_compress relies on this.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(scene.rect.Width());
    cinfo.image_height = static_cast<JDIMENSION>(scene.rect.Height());
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    // Type 2 sets luma sampling to 2x1 and installs the two custom tables, scaled as
    // jpeg_set_quality would scale them. The TRUE argument limits table entries to baseline
    // values.
    if (scene.tableType == 2) {
        cinfo.comp_info[0].h_samp_factor = 2;
        cinfo.comp_info[0].v_samp_factor = 1;
        static const unsigned int kLuminanceB[64] = {
            2, 1,  1,  2,  2, 4, 5, 6, 1,  1,  1,  2,  3, 6, 6, 8,  1,  1,  2,  2, 4, 6,
            7, 9,  1,  2,  2, 3, 5, 6, 8,  10, 2,  2,  4, 6, 7, 11, 10, 11, 2,  4, 6, 6,
            8, 10, 11, 10, 5, 6, 7, 9, 10, 12, 12, 10, 6, 8, 9, 10, 11, 10, 10, 10};
        static const unsigned int kChrominanceB[64] = {
            2, 2, 2, 4, 6, 6, 7, 8, 2, 2, 2, 5, 6, 7, 8, 8, 2, 2, 4, 7, 7, 8,
            8, 8, 4, 5, 7, 7, 8, 8, 8, 8, 6, 6, 7, 8, 8, 8, 8, 8, 6, 7, 8, 8,
            8, 8, 8, 8, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
        const int scale = jpeg_quality_scaling(scene.quality);
        jpeg_add_quant_table(&cinfo, 0, kLuminanceB, scale, TRUE);
        jpeg_add_quant_table(&cinfo, 1, kChrominanceB, scale, TRUE);
    } else {
        jpeg_set_quality(&cinfo, scene.quality, TRUE);
    }
    // Huffman optimisation is turned on to match the DebugSettings defaults that Ours uses.
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(p.width) * 4;
    // Each row pointer points into the picture in place, so nothing is copied. The picture is
    // stored bottom-up, so rect row r is picture row height-1-(top+r). For the 256x64 case, r = 0
    // is row 800-1-112 = 687, at byte 96*4 = 384 within that row.
    std::vector<JSAMPROW> rows(static_cast<size_t>(scene.rect.Height()));
    for (int r = 0; r < scene.rect.Height(); ++r) {
        rows[static_cast<size_t>(r)] = const_cast<JSAMPROW>(
            p.bits.data() + static_cast<size_t>(p.height - 1 - (scene.rect.top + r)) * stride +
            static_cast<size_t>(scene.rect.left) * 4);
    }
    // jpeg_write_scanlines may take fewer rows than offered, so the loop resumes from
    // next_scanline.
    while (cinfo.next_scanline < cinfo.image_height) {
        jpeg_write_scanlines(&cinfo, rows.data() + cinfo.next_scanline,
                             cinfo.image_height - cinfo.next_scanline);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // A changed pointer means the library allocated its own buffer. That memory is freed, and the
    // run fails instead of reporting the size.
    if (buffer != out.data()) {
        std::free(buffer);
        throw std::runtime_error("reference output did not fit");
    }
    return size;
}

// LibraryEncode runs inside the loop, so each iteration pays for a full compressor setup.
void Library(benchmark::State& state, Scene scene) {
    const TestPicture& p = Desktop();
    auto& out = OutputBuffer();
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = LibraryEncode(p, scene, out);
        benchmark::DoNotOptimize(bytes);
    }
    SetRate(state, scene.rect, bytes);
}

// Console output plus, at the end, ours / library time per scene, each the fastest of its
// repetitions (the least disturbed by other work on the machine).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Cutting the "/repeats:N" suffix lets every repetition of a benchmark share one key. Only the
    // fastest per-iteration real time is kept. Aggregate rows and rows with no iterations are
    // skipped.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0) {
                continue;
            }
            std::string name = run.benchmark_name();
            name = name.substr(0, name.find("/repeats:"));
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            const auto [it, added] = m_seconds.emplace(name, seconds);
            if (!added && seconds < it->second) {
                it->second = seconds;
            }
        }
    }
    // The keys looked up here must match the names registered in main. A scene is skipped when
    // either of its benchmarks did not run, for example when excluded by a filter. MP/s is pixels
    // / seconds / 1e6.
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Scene& scene : kScenes) {
            const auto ours = m_seconds.find(std::string("Encode/ours/") + scene.name);
            const auto library = m_seconds.find(std::string("Encode/libjpeg_bgrx/") + scene.name);
            if (ours == m_seconds.end() || library == m_seconds.end()) {
                continue;
            }
            const double pixels = static_cast<double>(scene.rect.Width()) * scene.rect.Height();
            const double ratio = ours->second / library->second;
            GetOutputStream() << scene.name << ": ours " << pixels / ours->second / 1e6
                              << " MP/s, libjpeg-turbo BGRX " << pixels / library->second / 1e6
                              << " MP/s, time ratio " << ratio
                              << (ratio <= 1.5 ? " (within 1.5)" : " (OVER 1.5)") << "\n";
        }
    }

private:
    std::map<std::string, double> m_seconds;
};

}  // namespace

// Standard output goes to /dev/null before anything runs. If that fails, main exits with 1.
int main(int argc, char** argv) {
    // JpegEncoder writes a timing line per picture to standard output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    // Each scene is registered twice, under the names Finalize looks up. Each registration runs
    // five repetitions, which the reporter reduces to their minimum.
    for (const Scene& scene : kScenes) {
        benchmark::RegisterBenchmark((std::string("Encode/ours/") + scene.name).c_str(), Ours,
                                     scene)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5);
        benchmark::RegisterBenchmark((std::string("Encode/libjpeg_bgrx/") + scene.name).c_str(),
                                     Library, scene)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Both streams go to standard error, because standard output now points to /dev/null.
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
