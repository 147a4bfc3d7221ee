// The capture tuning file debug.ini, and the JPEG encoder run with what it sets.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "capture/DebugSettings.h"
#include "capture/JpegEncoder.h"
#include "fuzz/FuzzSupport.h"

namespace {

using skv_fuzz::Check;

// Side of the square test picture; at 4 bytes a pixel it holds 16 * 16 * 4 = 1024 bytes.
constexpr int kSide = 16;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The encoder prints its timing to standard output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        skv_fuzz::Fail("cannot silence standard output");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = skv_fuzz::RunFolder() / "debug.ini";
    skv_fuzz::WriteBytes(file, data, size);
    DebugSettings settings;
    settings.Load(file);

    // Starting values that the file's overrides may replace; the checks below bound what they
    // become.
    std::uint32_t intervalMs = 45;
    int quality = 70;
    int tableType = 0;
    settings.ApplyVideoOverrides(intervalMs, quality, tableType);
    Check(intervalMs <= 1000, "a frame interval longer than one frame a second");
    const int dct = settings.GetDCTMethod();
    Check(dct >= 0 && dct <= 2, "DCT method out of range");
    // Their results are not checked; the calls only run these readers over the loaded settings.
    settings.GetChange16bpp();
    settings.GetUseCaptureThread();
    settings.GetWaitBeforeFillBuffer();
    settings.GetIOnly();

    std::vector<std::uint8_t> picture(kSide * kSide * 4);
    // A fixed byte pattern, truncated to 8 bits: index 40 gives 280, stored as 24.
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> output(64 * 1024);
    // The encoder is built from the same settings, so their values reach encoding.
    const auto encoder = JpegEncoder::Create(settings);
    try {
        const std::size_t written =
            encoder->Encode(picture.data(), kSide, kSide, CaptureRect{0, 0, kSide - 1, kSide - 1},
                            output.data(), output.size(), quality, tableType);
        Check(written > 4 && written <= output.size(), "an encoded picture of no sensible size");
    } catch (const std::runtime_error&) {
        skv_fuzz::Fail("a small picture did not encode with the file's settings");
    }
    return 0;
}
