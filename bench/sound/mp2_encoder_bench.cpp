// 60 s of 48 kHz stereo PCM at 128 kbit/s: our encoder against libtwolame. The counter
// "audio_s_per_s" is seconds of sound encoded per second.
#include <benchmark/benchmark.h>
#include <twolame.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "capture/Mp2Encoder.h"

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 60;

const std::vector<int16_t>& Pcm() {
    static const std::vector<int16_t> pcm = [] {
        std::vector<int16_t> v(static_cast<std::size_t>(kRate) * kSeconds * 2);
        uint32_t noise = 1;
        for (std::size_t i = 0; i < v.size() / 2; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double t = static_cast<double>(i) / kRate;
            const double s = 0.3 * std::sin(2 * std::numbers::pi * 440 * t) +
                             0.2 * std::sin(2 * std::numbers::pi * 3000 * t) +
                             0.05 * (static_cast<int32_t>(noise >> 16) - 32768) / 32768.0;
            v[2 * i] = static_cast<int16_t>(s * 32767);
            v[2 * i + 1] = static_cast<int16_t>(-s * 32767);
        }
        return v;
    }();
    return pcm;
}

class Discard : public MP2EncoderHandler {
public:
    bool HandleFrames(const std::vector<std::vector<uint8_t>>& frames) override {
        bytes += frames.size();
        return true;
    }
    std::size_t bytes = 0;
};

void BM_Mp2Encoder(benchmark::State& state) {
    const auto& pcm = Pcm();
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
    const std::size_t total = pcm.size() * 2;
    for (auto _ : state) {
        auto enc = Mp2Encoder::Create(kRate);
        Discard sink;
        for (std::size_t pos = 0; pos < total; pos += 4608 * 8) {
            enc->Encode(&sink, bytes + pos, std::min<std::size_t>(4608 * 8, total - pos));
        }
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(
        static_cast<double>(kSeconds) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Twolame(benchmark::State& state) {
    const auto& pcm = Pcm();
    std::vector<unsigned char> out(1 << 20);
    for (auto _ : state) {
        twolame_options* opts = twolame_init();
        twolame_set_num_channels(opts, 2);
        twolame_set_in_samplerate(opts, kRate);
        twolame_set_out_samplerate(opts, kRate);
        twolame_set_bitrate(opts, 128);
        twolame_set_mode(opts, TWOLAME_STEREO);
        twolame_init_params(opts);
        const int frames = static_cast<int>(pcm.size() / 2);
        for (int pos = 0; pos < frames; pos += 1152 * 8) {
            const int n = std::min(1152 * 8, frames - pos);
            benchmark::DoNotOptimize(
                twolame_encode_buffer_interleaved(opts, const_cast<short*>(pcm.data() + 2 * pos), n,
                                                  out.data(), static_cast<int>(out.size())));
        }
        twolame_close(&opts);
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(
        static_cast<double>(kSeconds) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Mp2Encoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Twolame)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
