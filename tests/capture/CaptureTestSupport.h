#pragma once

// Helpers of the capture tests: a throw-away folder, running a program, and reading what
// djpeg makes of our JPEG output.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/CaptureRect.h"
#include "tests/support/TempFiles.h"
#include "tools/kwpf/TestPicture.h"

extern char** environ;

namespace capture_test {

using TempDir = skvtest::TempFolder;

inline void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs argv[0] from PATH in `folder`, standard output and error into the given files.
// Returns the exit status, or -1 when the program did not end normally.
inline int Run(const std::vector<std::string>& args, const std::filesystem::path& folder,
               const std::filesystem::path& out, const std::filesystem::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// What djpeg reports of one JPEG and the picture it decodes.
struct DjpegReport {
    int status = -1;
    std::string trace;                            // -verbose -verbose output
    std::map<int, std::vector<int>> quantTables;  // table number -> 64 values, row-major
    std::vector<std::string> sampling;            // "2hx2v" per component
    std::vector<std::vector<int>> huffmanBits;    // 16 counts per table, in file order
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // decoded, top-down
};

inline void ParseTrace(DjpegReport& r) {
    std::istringstream lines(r.trace);
    std::string line;
    int quantTable = -1;
    bool inHuffman = false;
    while (std::getline(lines, line)) {
        int n = 0;
        char samp[32] = {};
        if (std::sscanf(line.c_str(), "Define Quantization Table %d", &n) == 1) {
            quantTable = n;
            inHuffman = false;
            r.quantTables[n].clear();
            continue;
        }
        if (line.rfind("Define Huffman Table", 0) == 0) {
            quantTable = -1;
            inHuffman = true;
            r.huffmanBits.emplace_back();
            continue;
        }
        if (std::sscanf(line.c_str(), " Component %d: %31s q=", &n, samp) == 2 &&
            line.find(" q=") != std::string::npos) {
            r.sampling.push_back(samp);
            continue;
        }
        std::istringstream numbers(line);
        std::vector<int> values;
        int v = 0;
        while (numbers >> v) {
            values.push_back(v);
        }
        if (values.size() == 8 && quantTable >= 0) {
            auto& table = r.quantTables[quantTable];
            table.insert(table.end(), values.begin(), values.end());
        } else if (values.size() == 8 && inHuffman && r.huffmanBits.back().size() < 16) {
            auto& bits = r.huffmanBits.back();
            bits.insert(bits.end(), values.begin(), values.end());
        } else {
            quantTable = -1;
            inHuffman = false;
        }
    }
}

// Reads a binary PPM (P6, maxval 255).
inline bool ReadPpm(const std::string& data, int& width, int& height, std::vector<uint8_t>& rgb) {
    std::istringstream in(data);
    std::string magic;
    int maxval = 0;
    if (!(in >> magic >> width >> height >> maxval) || magic != "P6" || maxval != 255) {
        return false;
    }
    in.get();
    rgb.resize(static_cast<size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return static_cast<size_t>(in.gcount()) == rgb.size();
}

inline DjpegReport Djpeg(const uint8_t* jpeg, size_t length) {
    TempDir dir;
    const auto in = dir.path() / "in.jpg";
    const auto ppm = dir.path() / "out.ppm";
    WriteFile(in, std::string(reinterpret_cast<const char*>(jpeg), length));
    DjpegReport r;
    r.status = Run({"djpeg", "-verbose", "-verbose", "-ppm", "-outfile", ppm.string(), in.string()},
                   dir.path(), dir.path() / "stdout", dir.path() / "stderr");
    r.trace = ReadFile(dir.path() / "stderr");
    ParseTrace(r);
    if (r.status == 0 && !ReadPpm(ReadFile(ppm), r.width, r.height, r.rgb)) {
        r.status = -2;
    }
    return r;
}

// The rectangle of a picture as top-down red, green, blue bytes.
inline std::vector<uint8_t> RectRgb(const TestPicture& p, const CaptureRect& rect) {
    std::vector<uint8_t> rgb;
    for (int y = rect.top; y <= rect.bottom; ++y) {
        for (int x = rect.left; x <= rect.right; ++x) {
            const uint8_t* px = p.At(x, y);
            rgb.insert(rgb.end(), {px[2], px[1], px[0]});
        }
    }
    return rgb;
}

// PSNR of the luminance of two top-down RGB pictures of the same size. Luminance keeps the
// comparison free of the chrominance subsampling every table type uses.
inline double LumaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (size_t i = 0; i + 2 < a.size(); i += 3) {
        const double ya = 0.299 * a[i] + 0.587 * a[i + 1] + 0.114 * a[i + 2];
        const double yb = 0.299 * b[i] + 0.587 * b[i + 1] + 0.114 * b[i + 2];
        sum += (ya - yb) * (ya - yb);
    }
    const double mse = sum / static_cast<double>(a.size() / 3);
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace capture_test
