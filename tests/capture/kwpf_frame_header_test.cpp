/*
 * Checks the KWPF frame header builders byte by byte. A header is big-endian: total length,
 * "kwpf", a FourCC of "jpeg" or "mp2 ", 64-bit start and stop times at 12 and 20, a reserved byte,
 * a type byte, a 16-bit count, and the header length at 32. A displacement header adds top, left,
 * width and height for 44 bytes instead of 36. Times count 10000 per millisecond: KWPFPictureTimes
 * turns tick differences into start and stop, MakePictureFrame and MakeSoundBuffer prepend headers
 * to payloads, and KWPFSoundClock steps sound times one buffer at a time. Rejected input throws
 * std::runtime_error with a fixed message.
 */
#include "capture/KWPFFrameHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Big-endian 16-bit read; U32At and U64At are built from two halves of the next smaller size.
uint32_t U16At(const Bytes& b, size_t at) {
    return (uint32_t{b[at]} << 8) | b[at + 1];
}

uint32_t U32At(const Bytes& b, size_t at) {
    return (U16At(b, at) << 16) | U16At(b, at + 2);
}

uint64_t U64At(const Bytes& b, size_t at) {
    return (uint64_t{U32At(b, at)} << 32) | U32At(b, at + 4);
}

// Four bytes as text, used for the magic and the FourCC.
std::string TextAt(const Bytes& b, size_t at) {
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
}

// Returns the builder's exception message, or an empty string if it accepted the input; the
// rectangle is fixed at 16 by 16.
std::string ErrorOf(KWPFPayloadKind kind, bool displacement, size_t length) {
    try {
        MakeFrameHeader(kind, 0, 1, displacement, length, CaptureRect{0, 0, 15, 15});
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// A full picture of 5000 JPEG bytes, first frame of a run at a 45 ms interval.
TEST(KWPFFrameHeader, FullPictureExampleIsByteExact) {
    // Equal running and frame ticks give start 0, and stop is start plus the 450000 interval.
    const KWPFTimes times = KWPFPictureTimes(1000, 1000, 45 * 10000);
    const Bytes header = MakeFrameHeader(eKWPFJpeg, times.start, times.stop, false, 5000, {});
    // 0x13AC is 5036, the 5000 payload bytes plus the 36-byte header.
    const Bytes expected = {
        0x00, 0x00, 0x13, 0xAC,                          // total 5036
        'k',  'w',  'p',  'f',  'j',  'p',  'e',  'g',   // magic, FourCC
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // start 0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0xDD, 0xD0,  // stop 450000
        0x00, 0x00, 0x00, 0x00,                          // reserved, type, count
        0x00, 0x00, 0x00, 0x24,                          // header length 36
    };
    EXPECT_EQ(header, expected);
}

TEST(KWPFFrameHeader, DisplacementHeaderCarriesTopLeftWidthHeight) {
    // CaptureRect is given as left, top, right, bottom, inclusive; the header writes top before
    // left.
    const CaptureRect rect{/*left*/ 0x0123, /*top*/ 0x0045, /*right*/ 0x0222, /*bottom*/ 0x0100};
    const Bytes h =
        MakeFrameHeader(eKWPFJpeg, 0x0102030405060708ull, 0x1112131415161718ull, true, 700, rect);
    ASSERT_EQ(h.size(), 44u);
    EXPECT_EQ(U32At(h, 0), 744u);
    EXPECT_EQ(TextAt(h, 4), "kwpf");
    EXPECT_EQ(TextAt(h, 8), "jpeg");
    EXPECT_EQ(U64At(h, 12), 0x0102030405060708ull);
    EXPECT_EQ(U64At(h, 20), 0x1112131415161718ull);
    // Reserved byte 0, type 1 and count 1 mark a displacement header; normal headers have 0 in
    // both.
    EXPECT_EQ(h[28], 0);
    EXPECT_EQ(h[29], 1);
    EXPECT_EQ(U16At(h, 30), 1u);
    EXPECT_EQ(U32At(h, 32), 44u);
    EXPECT_EQ(U16At(h, 36), 0x0045u);                // top
    EXPECT_EQ(U16At(h, 38), 0x0123u);                // left
    // Inclusive edges add one: 0x222 - 0x123 + 1 = 256 wide, 0x100 - 0x45 + 1 = 188 tall.
    EXPECT_EQ(U16At(h, 40), 0x0222u - 0x0123u + 1);  // width
    EXPECT_EQ(U16At(h, 42), 0x0100u - 0x0045u + 1);  // height
}

// A non-empty error means the case must throw that message; rectFields is empty for normal
// headers, so no rectangle bytes are checked.
struct HeaderCase {
    const char* name;
    KWPFPayloadKind kind;
    bool displacement;
    size_t payload;
    CaptureRect rect;
    const char* error;  // empty: valid
    uint32_t headerLength;
    std::vector<uint32_t> rectFields;  // top, left, width, height
};

// Lets gtest print a case by its name instead of dumping the struct bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class KWPFHeaderCases : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(KWPFHeaderCases, BuildsOrRejects) {
    const HeaderCase& c = GetParam();
    // Error cases go through ErrorOf, which ignores the case's rect and uses its own.
    if (*c.error != '\0') {
        EXPECT_EQ(ErrorOf(c.kind, c.displacement, c.payload), c.error);
        return;
    }
    const Bytes h = MakeFrameHeader(c.kind, 0, 240000, c.displacement, c.payload, c.rect);
    ASSERT_EQ(h.size(), c.headerLength);
    EXPECT_EQ(U32At(h, 0), c.headerLength + c.payload);
    // The MP2 FourCC is padded with a space to four bytes.
    EXPECT_EQ(TextAt(h, 8), c.kind == eKWPFJpeg ? "jpeg" : "mp2 ");
    EXPECT_EQ(U32At(h, 32), c.headerLength);
    EXPECT_EQ(h[29], c.displacement ? 1 : 0);
    EXPECT_EQ(U16At(h, 30), c.displacement ? 1u : 0u);
    for (size_t i = 0; i < c.rectFields.size(); ++i) {
        EXPECT_EQ(U16At(h, 36 + 2 * i), c.rectFields[i]) << "field " << i;
    }
}

// DisplacementLow16Bits shows that only the low 16 bits of 0x10005 are written, as 5. An unknown
// kind reports "Unknown FCC." but "Invalid parameter." once displacement is set. 0xFFFFFFFF - 35
// plus 36 reaches 2^32 and overflows the 32-bit total, while 0xFFFFFFFF - 36 plus 36 just fits.
INSTANTIATE_TEST_SUITE_P(
    Table, KWPFHeaderCases,
    ::testing::Values(
        HeaderCase{"Displacement16x16TopLeft",
                   eKWPFJpeg,
                   true,
                   123,
                   {0, 0, 15, 15},
                   "",
                   44,
                   {0, 0, 16, 16}},
        HeaderCase{
            "DisplacementInside", eKWPFJpeg, true, 9, {16, 32, 31, 47}, "", 44, {32, 16, 16, 16}},
        HeaderCase{"DisplacementOnePixel",
                   eKWPFJpeg,
                   true,
                   1,
                   {1279, 799, 1279, 799},
                   "",
                   44,
                   {799, 1279, 1, 1}},
        HeaderCase{"DisplacementLow16Bits",
                   eKWPFJpeg,
                   true,
                   1,
                   {0x10005, 0, 0x10005, 0},
                   "",
                   44,
                   {0, 5, 1, 1}},
        HeaderCase{"NormalJpeg", eKWPFJpeg, false, 5000, {}, "", 36, {}},
        HeaderCase{"NormalMp2", eKWPFMp2, false, 418, {}, "", 36, {}},
        HeaderCase{"DisplacementMp2", eKWPFMp2, true, 418, {}, "Invalid parameter.", 0, {}},
        HeaderCase{"NormalEmpty", eKWPFJpeg, false, 0, {}, "Invalid parameter.", 0, {}},
        HeaderCase{"DisplacementEmpty", eKWPFJpeg, true, 0, {}, "Invalid parameter.", 0, {}},
        HeaderCase{"Mp2Empty", eKWPFMp2, false, 0, {}, "Invalid parameter.", 0, {}},
        HeaderCase{
            "UnknownKind", static_cast<KWPFPayloadKind>(2), false, 10, {}, "Unknown FCC.", 0, {}},
        HeaderCase{"UnknownKindDisplacement",
                   static_cast<KWPFPayloadKind>(-1),
                   true,
                   10,
                   {},
                   "Invalid parameter.",
                   0,
                   {}},
        HeaderCase{"TotalLengthOverflows",
                   eKWPFJpeg,
                   false,
                   0xFFFFFFFFull - 35,
                   {},
                   "Invalid parameter.",
                   0,
                   {}},
        HeaderCase{"LargestPayload", eKWPFJpeg, false, 0xFFFFFFFFull - 36, {}, "", 36, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both calls throw before writing, so the three bytes already in `out` must stay and nothing
// half-built may be appended.
TEST(KWPFFrameHeader, RejectedHeaderAppendsNothing) {
    Bytes out = {1, 2, 3};
    const KWPFNormalHeaderMaker maker;
    EXPECT_THROW(WriteFrameHeader(out, static_cast<KWPFPayloadKind>(7), 0, 0, {}, 5, maker),
                 std::runtime_error);
    EXPECT_THROW(WriteFrameHeader(out, eKWPFJpeg, 0, 0, {}, 0, maker), std::runtime_error);
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
}

// 0x100000000 sets a bit in the high word, showing all eight bytes of the time are written.
TEST(KWPFFrameHeader, TimesAreFull64BitBigEndian) {
    const Bytes h =
        MakeFrameHeader(eKWPFMp2, 0x00000000000000FFull, 0x0000000100000000ull, false, 1, {});
    const Bytes start(h.begin() + 12, h.begin() + 20);
    const Bytes stop(h.begin() + 20, h.begin() + 28);
    EXPECT_EQ(start, (Bytes{0, 0, 0, 0, 0, 0, 0, 0xFF}));
    EXPECT_EQ(stop, (Bytes{0, 0, 0, 1, 0, 0, 0, 0}));
}

struct PictureTimeCase {
    uint32_t runningTick;
    uint32_t frameTick;
    uint32_t intervalMs;
    KWPFTimes expected;
};

// Tick differences wrap in 32 bits: 0x10 - 0xFFFFFFF0 is 32 ms, 320000; 0 - 1 is 0xFFFFFFFF ms,
// which times 10000 needs 64 bits.
TEST(KWPFTimeStamps, PictureTimesUse32BitTickDifference) {
    const PictureTimeCase cases[] = {
        {5000, 5000, 45, {0, 450000}},
        {5000, 5046, 45, {460000, 910000}},
        {0xFFFFFFF0u, 0x00000010u, 34, {32 * 10000, 32 * 10000 + 340000}},
        // a difference just below 2^32 ms stays a full 64-bit value
        {1, 0, 59, {0xFFFFFFFFull * 10000, 0xFFFFFFFFull * 10000 + 590000}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KWPFPictureTimes(c.runningTick, c.frameTick, uint64_t{c.intervalMs} * 10000),
                  c.expected)
            << c.runningTick << " -> " << c.frameTick;
    }
}

// Partial frames get the 44-byte header and full frames the 36-byte one, with the JPEG copied
// unchanged after it; an empty JPEG throws.
TEST(KWPFFraming, PartialPictureIsHeaderThenJpeg) {
    const Bytes jpeg = {0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9};
    const Bytes frame =
        MakePictureFrame(true, {460000, 910000}, {16, 32, 31, 47}, jpeg.data(), jpeg.size());
    ASSERT_EQ(frame.size(), 44 + jpeg.size());
    EXPECT_EQ(U32At(frame, 0), frame.size());
    EXPECT_EQ(U32At(frame, 32), 44u);
    EXPECT_EQ(Bytes(frame.begin() + 44, frame.end()), jpeg);

    const Bytes full = MakePictureFrame(false, {0, 1}, {}, jpeg.data(), jpeg.size());
    EXPECT_EQ(U32At(full, 32), 36u);
    EXPECT_EQ(Bytes(full.begin() + 36, full.end()), jpeg);
    EXPECT_THROW(MakePictureFrame(false, {0, 1}, {}, jpeg.data(), 0), std::runtime_error);
}

// Every MP2 frame in a buffer gets its own 36-byte header but the same start and stop, and Advance
// moves the clock by 240000 once per buffer.
TEST(KWPFFraming, SoundBuffersShareTimesAndAdvanceOncePerBuffer) {
    KWPFSoundClock clock;
    std::vector<Bytes> mp2(3);
    for (size_t i = 0; i < mp2.size(); ++i) {
        mp2[i].assign(418, static_cast<uint8_t>(0xA0 + i));
    }
    for (uint64_t n = 0; n < 2; ++n) {
        const Bytes buffer = MakeSoundBuffer(mp2, clock.Current());
        clock.Advance();
        ASSERT_EQ(buffer.size(), 3u * (36 + 418));
        for (size_t i = 0; i < 3; ++i) {
            const size_t at = i * (36 + 418);
            EXPECT_EQ(U32At(buffer, at), 36u + 418);
            EXPECT_EQ(TextAt(buffer, at + 8), "mp2 ");
            EXPECT_EQ(U64At(buffer, at + 12), n * 240000);
            EXPECT_EQ(U64At(buffer, at + 20), n * 240000 + 240000);
            EXPECT_EQ(U32At(buffer, at + 32), 36u);
            // The first and last payload bytes show each frame's own 418 bytes sit whole behind
            // its header.
            EXPECT_EQ(buffer[at + 36], 0xA0 + i);
            EXPECT_EQ(buffer[at + 36 + 417], 0xA0 + i);
        }
    }
    // Reset returns the clock to the first buffer's times.
    clock.Reset();
    EXPECT_EQ(clock.Current(), (KWPFTimes{0, 240000}));
}

}  // namespace
