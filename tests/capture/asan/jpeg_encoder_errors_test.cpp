// Failures of the JPEG encoder: each one must come back as an exception from Encode, with
// the compressor destroyed (LeakSanitizer checks under the asan preset) and nothing written
// outside the caller's buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/DebugSettings.h"
#include "capture/JpegEncoder.h"
#include "tools/kwpf/TestPicture.h"

namespace {

// The guard value fills the bytes just past the declared capacity, so any write beyond it shows up
// as a changed byte.
constexpr uint8_t kGuard = 0xEE;
constexpr size_t kGuardBytes = 64;

// Each encoder is built from a default-constructed DebugSettings.
std::unique_ptr<JpegEncoder> MakeEncoder() {
    const DebugSettings noFile;
    return JpegEncoder::Create(noFile);
}

// Returns the message of a runtime_error thrown by f, or "no error" when f returns; other
// exception types propagate and fail the test.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(JpegEncoderErrors, UndersizedOutputFailsCleanly) {
    const TestPicture p = MakeDesktopPicture(256, 64);
    const CaptureRect rect{0, 0, 255, 63};
    const auto encoder = MakeEncoder();
    std::vector<uint8_t> roomy(1 << 20);
    // A first encode into 1 MiB at quality 70 measures the JPEG's size and keeps its bytes as the
    // reference.
    const size_t needed =
        encoder->Encode(p.bits.data(), p.width, p.height, rect, roomy.data(), roomy.size(), 70, 0);
    ASSERT_GT(needed, 600u);
    const std::vector<uint8_t> expected(roomy.begin(), roomy.begin() + static_cast<long>(needed));

    // Every capacity from zero up to one byte short of the real size must fail with the same
    // message.
    for (size_t capacity : {size_t{0}, size_t{1}, size_t{100}, size_t{600}, needed - 1}) {
        // Exactly `capacity` bytes on the heap, then guard bytes.
        std::vector<uint8_t> out(capacity + kGuardBytes, kGuard);
        EXPECT_EQ(ErrorOf([&] {
                      encoder->Encode(p.bits.data(), p.width, p.height, rect, out.data(), capacity,
                                      70, 0);
                  }),
                  "Insufficient jpeg memory.")
            << "capacity " << capacity;
        for (size_t i = capacity; i < out.size(); ++i) {
            ASSERT_EQ(out[i], kGuard) << "written past the capacity " << capacity;
        }
    }

    // The encoder stays usable, and a buffer of exactly the JPEG's size is enough.
    std::vector<uint8_t> exact(needed);
    // After the failures, the same encoder given exactly the needed bytes must produce identical
    // output, so the failed calls left no state behind.
    EXPECT_EQ(
        encoder->Encode(p.bits.data(), p.width, p.height, rect, exact.data(), exact.size(), 70, 0),
        needed);
    EXPECT_EQ(exact, expected);
}

TEST(JpegEncoderErrors, LibraryErrorIsThrownNotExit) {
    // Wider than the library's largest image (65500 pixels).
    const TestPicture p(65501, 1);
    const auto encoder = MakeEncoder();
    std::vector<uint8_t> out(1 << 20);
    const std::string error = ErrorOf([&] {
        encoder->Encode(p.bits.data(), p.width, p.height, {0, 0, 65500, 0}, out.data(), out.size(),
                        70, 0);
    });
    // Only the limit has to appear in the message; the rest of its wording is left open.
    EXPECT_NE(error.find("65500"), std::string::npos) << error;
    // Still alive and still encoding.
    EXPECT_GT(encoder->Encode(p.bits.data(), p.width, p.height, {0, 0, 99, 0}, out.data(),
                              out.size(), 70, 0),
              0u);
}

TEST(JpegEncoderErrors, RectangleOutsideTheImageIsRefused) {
    const TestPicture p = MakePatternPicture(64, 32);
    const auto encoder = MakeEncoder();
    std::vector<uint8_t> out(1 << 16);
    // Rectangles are inclusive, so right 64 or bottom 32 lies one past a 64 by 32 image, and
    // negative edges fall off the other side. Left above right or top above bottom gives an
    // inverted rectangle.
    const CaptureRect bad[] = {{-1, 0, 15, 15}, {0, -1, 15, 15}, {0, 0, 64, 15},
                               {0, 0, 15, 32},  {10, 0, 9, 15},  {0, 10, 15, 9}};
    for (const CaptureRect& rect : bad) {
        EXPECT_EQ(ErrorOf([&] {
                      encoder->Encode(p.bits.data(), p.width, p.height, rect, out.data(),
                                      out.size(), 70, 0);
                  }),
                  "Invalid parameter.")
            << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;
    }
    // A null pixel pointer is refused with the same message.
    EXPECT_EQ(ErrorOf([&] {
                  encoder->Encode(nullptr, p.width, p.height, {0, 0, 15, 15}, out.data(),
                                  out.size(), 70, 0);
              }),
              "Invalid parameter.");
}

}  // namespace
