/*
 * Helpers for the sound tests, used in the order tone, WAV file, external tool, raw output,
 * channel, analysis. Run starts a program found on PATH with no shell and stdin from /dev/null,
 * sends its stdout and stderr to files in the temp folder, and reads them back. MakeTone, ToBytes
 * and WriteWav build little-endian 16-bit interleaved stereo PCM and wrap it in a 44-byte WAV
 * header. ReadS16 and Channel turn raw output back into samples and pick one channel scaled to
 * about [-1, 1). ToneFrequency and ToneSnrDb measure a tone's frequency and its signal-to-noise
 * ratio.
 */
#pragma once

// Helpers for the sound tests: temporary folders, running other people's tools with an
// argument vector, tones, WAV files and tone analysis.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempFiles.h"
#include "tests/support/ThreadCount.h"

// Declared here so that Run can hand the test process's own environment to the child.
extern char** environ;

namespace soundtest {

using TempDir = skvtest::TempFolder;

using skvtest::ReadText;

struct RunResult {
    // Stays -1 as well when the spawn itself fails, because waitpid is never reached.
    int status = -1;  // exit code, or -1 when the program did not end normally
    std::string out;
    std::string err;
};

// Runs a program found on PATH with the given arguments, without a shell.
inline RunResult Run(const std::vector<std::string>& args, const TempDir& dir) {
    // The names are fixed, so every Run on the same folder truncates and overwrites the previous
    // run's files.
    const std::string outPath = dir.File(".run.out");
    const std::string errPath = dir.File(".run.err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With stdin on /dev/null, a tool that reads input sees end of file at once instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The pointers point into the strings of args, which must outlive the spawn. The const_cast
    // only satisfies the posix_spawnp signature, which takes char* arguments.
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    RunResult result;
    // posix_spawnp searches PATH for argv[0]. The file actions apply in the child only, so the
    // parent's own streams are left alone.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // waitpid is retried when a signal interrupts it, so status is always read from the
        // finished child.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A child killed by a signal reports -1, the same as a spawn failure.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadText(outPath);
    result.err = ReadText(errPath);
    return result;
}

// Interleaved stereo tone, both channels alike.
inline std::vector<int16_t> MakeTone(int rate, double frequency, double seconds, double amplitude) {
    // The frame count is truncated. For example, rate 48000 and 0.5 s give 24000 frames and 48000
    // samples.
    const std::size_t frames = static_cast<std::size_t>(rate * seconds);
    std::vector<int16_t> pcm(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double v =
            amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * frequency * i / rate);
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(std::lround(v));
    }
    return pcm;
}

inline std::vector<uint8_t> ToBytes(const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> bytes(pcm.size() * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        // The cast to uint16 keeps the two's-complement bits, so -2 becomes 0xFFFE and is written
        // as FE FF, low byte first.
        const auto v = static_cast<uint16_t>(pcm[i]);
        bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return bytes;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline void WriteWav(const std::string& path, int rate, const std::vector<int16_t>& pcm) {
    // This is the byte count of the data chunk: two bytes per sample, for both channels together.
    const uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
    std::vector<uint8_t> h;
    h.reserve(44 + data);
    auto put32 = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&h](uint16_t v) {
        h.push_back(static_cast<uint8_t>(v));
        h.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto tag = [&h](const char* t) {
        for (int i = 0; i < 4; ++i)
            h.push_back(static_cast<uint8_t>(t[i]));
    };
    // The RIFF size is the file length minus its first 8 bytes, 36 + data. The fmt chunk is 16
    // bytes: format 1 (PCM), 2 channels, the rate, a byte rate of rate × 4 (192000 at 48000 Hz),
    // block align 4 and 16 bits.
    tag("RIFF");
    put32(36 + data);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(2);
    put32(static_cast<uint32_t>(rate));
    put32(static_cast<uint32_t>(rate) * 4);
    put16(4);
    put16(16);
    tag("data");
    put32(data);
    const auto body = ToBytes(pcm);
    h.insert(h.end(), body.begin(), body.end());
    WriteFile(path, h);
}

inline std::vector<int16_t> ReadS16(const std::string& path) {
    const std::string raw = ReadText(path);
    // An odd trailing byte is dropped. Each pair is read back little-endian, the reverse of
    // ToBytes.
    std::vector<int16_t> pcm(raw.size() / 2);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) |
                                      (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
    }
    return pcm;
}

// One channel of interleaved stereo, without the first and last `skip` frames.
inline std::vector<double> Channel(const std::vector<int16_t>& pcm, int channel, std::size_t skip) {
    std::vector<double> x;
    const std::size_t frames = pcm.size() / 2;
    // Writing the test as i + skip < frames avoids unsigned underflow. For example, 10 frames with
    // skip 3 keep frames 3 to 6, and a skip of at least half the frames gives an empty result.
    for (std::size_t i = skip; i + skip < frames; ++i) {
        // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.
        x.push_back(pcm[2 * i + channel] / 32768.0);
    }
    return x;
}

// Frequency from the count and spacing of rising zero crossings.
inline double ToneFrequency(const std::vector<double>& x, int rate) {
    // first and last are fractional sample positions, and -1 means no crossing has been seen yet.
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0 && x[i] >= 0.0) {
            // Linear interpolation finds where the line crosses zero. For example, -0.5 then 0.5
            // gives t = (i - 1) + 0.5.
            const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) {
                first = t;
            } else {
                // The first crossing only marks the start, so crossings counts whole periods
                // between the first and the last crossing.
                ++crossings;
            }
            last = t;
        }
    }
    // The result is periods × rate / samples spanned. For example, 100 periods over 4800 samples
    // at 48000 Hz give 1000 Hz. With fewer than two crossings it returns 0.
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

// Signal-to-noise ratio of a tone of known frequency: least-squares fit of the tone, the
// rest counts as noise.
inline double ToneSnrDb(const std::vector<double>& x, int rate, double frequency) {
    // These sums form the 2x2 normal equations for fitting a·sin + b·cos at the given frequency,
    // so the tone's phase does not matter.
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2.0 * std::numbers::pi * frequency * i / rate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    // Cramer's rule solves for the sine and cosine amplitudes a and b.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2.0 * std::numbers::pi * frequency * i / rate;
        const double y = a * std::sin(w) + b * std::cos(w);
        signal += y * y;
        noise += (x[i] - y) * (x[i] - y);
    }
    // The 1e-30 floor keeps a perfect fit finite. For example, a signal energy of 100 with zero
    // noise gives 320 dB.
    return 10.0 * std::log10(signal / std::max(noise, 1e-30));
}

using skvtest::ThreadCount;
using skvtest::ThreadCountOnceAtMost;

}  // namespace soundtest
