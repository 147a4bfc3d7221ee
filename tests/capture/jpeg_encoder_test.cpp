/*
 * Checks JpegEncoder by decoding its output with the djpeg helpers, which report the status, frame
 * markers, sampling factors, quantisation tables, Huffman bit counts and decoded RGB. The table
 * type picks a pair of base tables and the luma sampling, and quality scales the tables the way
 * Scaled does. Rectangles with inclusive corners must decode to exactly that part of the picture.
 * DCTMethod in debug.ini switches Huffman optimisation. The fourth byte of each 4-byte source
 * pixel must not affect the output.
 */
#include "capture/JpegEncoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CaptureTestSupport.h"
#include "capture/DebugSettings.h"
#include "tools/kwpf/TestPicture.h"

namespace {

using capture_test::Djpeg;
using capture_test::DjpegReport;
using capture_test::LumaPsnr;
using capture_test::RectRgb;
using capture_test::TempDir;

using Table = std::vector<int>;

// Pair A is expected for table type 1 and pair B for types 2 and 3, compared entry by entry with
// the tables that djpeg reports.
const Table kLuminanceA = {2, 3, 3, 4, 4, 4, 4, 4, 3, 3, 3, 4, 4, 4, 5, 5, 3, 3, 4, 4, 4, 4,
                           5, 5, 4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4, 4, 4, 5, 5, 5, 4, 4, 4, 4,
                           5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 5};
const Table kChrominanceA = {2, 3, 3, 3, 5, 5, 5, 5, 3, 3, 3, 5, 5, 5, 5, 5, 3, 3, 5, 5, 5, 5,
                             5, 5, 3, 5, 5, 5, 5, 5, 6, 6, 5, 5, 5, 5, 5, 5, 6, 6, 5, 5, 5, 5,
                             5, 5, 6, 6, 5, 5, 5, 6, 6, 6, 6, 6, 5, 5, 5, 6, 6, 6, 6, 6};
const Table kLuminanceB = {2, 1, 1, 2, 2,  4,  5,  6,  1, 1, 1, 2,  3,  6,  6,  8,
                           1, 1, 2, 2, 4,  6,  7,  9,  1, 2, 2, 3,  5,  6,  8,  10,
                           2, 2, 4, 6, 7,  11, 10, 11, 2, 4, 6, 6,  8,  10, 11, 10,
                           5, 6, 7, 9, 10, 12, 12, 10, 6, 8, 9, 10, 11, 10, 10, 10};
const Table kChrominanceB = {2, 2, 2, 4, 6, 6, 7, 8, 2, 2, 2, 5, 6, 7, 8, 8, 2, 2, 4, 7, 7, 8,
                             8, 8, 4, 5, 7, 7, 8, 8, 8, 8, 6, 6, 7, 8, 8, 8, 8, 8, 6, 7, 8, 8,
                             8, 8, 8, 8, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
// The standard tables of the JPEG standard (Annex K), which jpeg_set_quality scales.
const Table kStandardLuminance = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                  58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                  22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                  77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                  103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
const Table kStandardChrominance = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// libjpeg's quality scaling and its rule for an entry: (entry x scale + 50) / 100 in 1..255.
Table Scaled(const Table& table, int quality) {
    // quality must be at least 1. For example, quality 70 gives scale 60, so entry 16 becomes (960
    // + 50) / 100 = 10. Quality 35 gives 5000 / 35 = 142, so 16 becomes 23. Quality 100 gives
    // scale 0, so every entry clamps to 1.
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    Table out;
    for (int v : table) {
        const int s = (v * scale + 50) / 100;
        out.push_back(s < 1 ? 1 : (s > 255 ? 255 : s));
    }
    return out;
}

// The settings are loaded while the temp folder exists, and the encoder is created from settings
// already read.
std::unique_ptr<JpegEncoder> EncoderWithIni(const std::string& ini) {
    TempDir dir;
    capture_test::WriteFile(dir.path() / "debug.ini", ini);
    DebugSettings settings;
    settings.Load(dir.path() / "debug.ini");
    return JpegEncoder::Create(settings);
}

std::unique_ptr<JpegEncoder> DefaultEncoder() {
    // An empty file gives the default settings, which turn Huffman optimisation on.
    return EncoderWithIni("");
}

std::vector<uint8_t> Encode(const JpegEncoder& encoder, const TestPicture& p,
                            const CaptureRect& rect, int quality, int tableType) {
    // The buffer allows 4 bytes per pixel plus 64 KiB. Encode returns the number of bytes written,
    // and resize trims the rest.
    std::vector<uint8_t> out(static_cast<size_t>(p.width) * p.height * 4 + 65536);
    const size_t n = encoder.Encode(p.bits.data(), p.width, p.height, rect, out.data(), out.size(),
                                    quality, tableType);
    out.resize(n);
    return out;
}

struct TableTypeCase {
    int tableType;
    int quality;
    const char* lumaSampling;
    const Table* luminance;
    const Table* chrominance;
};

void PrintTo(const TableTypeCase& c, std::ostream* os) {
    *os << "type " << c.tableType << " quality " << c.quality;
}

class JpegTableTypes : public ::testing::TestWithParam<TableTypeCase> {};

TEST_P(JpegTableTypes, DjpegSeesSamplingAndScaledTables) {
    const TableTypeCase& c = GetParam();
    const TestPicture p = MakePatternPicture(64, 48);
    // Rectangle corners are inclusive, so {0, 0, 63, 47} is the whole 64×48 picture.
    const auto jpeg = Encode(*DefaultEncoder(), p, {0, 0, 63, 47}, c.quality, c.tableType);
    const DjpegReport r = Djpeg(jpeg.data(), jpeg.size());
    ASSERT_EQ(r.status, 0) << r.trace;
    // Start Of Frame 0xc0 marks a baseline, non-progressive JPEG.
    EXPECT_NE(r.trace.find("Start Of Frame 0xc0"), std::string::npos) << "baseline expected";
    // Luma sampling 2hx2v halves chroma in both directions and 2hx1v only horizontally. Both
    // chroma components stay 1hx1v.
    EXPECT_EQ(r.sampling, (std::vector<std::string>{c.lumaSampling, "1hx1v", "1hx1v"}));
    ASSERT_EQ(r.quantTables.size(), 2u);
    EXPECT_EQ(r.quantTables.at(0), Scaled(*c.luminance, c.quality));
    EXPECT_EQ(r.quantTables.at(1), Scaled(*c.chrominance, c.quality));
    // The 24 dB bar is loose because quality 35 cases share it.
    EXPECT_GT(LumaPsnr(r.rgb, RectRgb(p, {0, 0, 63, 47})), 24.0);
}

// Type 0 and the out-of-range types 7 and -1 use the standard tables with 2x2 sampling. Type 2
// differs from type 3 only in its 2x1 luma sampling.
INSTANTIATE_TEST_SUITE_P(
    Table, JpegTableTypes,
    ::testing::Values(TableTypeCase{0, 70, "2hx2v", &kStandardLuminance, &kStandardChrominance},
                      TableTypeCase{0, 35, "2hx2v", &kStandardLuminance, &kStandardChrominance},
                      TableTypeCase{1, 70, "2hx2v", &kLuminanceA, &kChrominanceA},
                      TableTypeCase{1, 35, "2hx2v", &kLuminanceA, &kChrominanceA},
                      TableTypeCase{2, 70, "2hx1v", &kLuminanceB, &kChrominanceB},
                      TableTypeCase{2, 35, "2hx1v", &kLuminanceB, &kChrominanceB},
                      TableTypeCase{3, 70, "2hx2v", &kLuminanceB, &kChrominanceB},
                      TableTypeCase{3, 100, "2hx2v", &kLuminanceB, &kChrominanceB},
                      TableTypeCase{7, 70, "2hx2v", &kStandardLuminance, &kStandardChrominance},
                      TableTypeCase{-1, 50, "2hx2v", &kStandardLuminance, &kStandardChrominance}));

// Entries 2, 3, 4, 5, 6 of pair A: 1, 2, 2, 3, 4 at quality 70 and 3, 4, 6, 7, 9 at 35.
TEST(JpegEncoder, PairAFirstRowsAtTheCaptureQualities) {
    // For example, the first entry 2 becomes (2 × 60 + 50) / 100 = 1 at quality 70 and (2 × 142 +
    // 50) / 100 = 3 at quality 35.
    const TestPicture p = MakePatternPicture(16, 16);
    const struct {
        int quality;
        Table luminanceRow, chrominanceRow;
    } cases[] = {{70, {1, 2, 2, 2, 2, 2, 2, 2}, {1, 2, 2, 2, 3, 3, 3, 3}},
                 {35, {3, 4, 4, 6, 6, 6, 6, 6}, {3, 4, 4, 4, 7, 7, 7, 7}}};
    for (const auto& c : cases) {
        const auto jpeg = Encode(*DefaultEncoder(), p, {0, 0, 15, 15}, c.quality, 1);
        const DjpegReport r = Djpeg(jpeg.data(), jpeg.size());
        // This checks that both tables exist before at() reads them, so a broken stream fails with
        // the trace.
        ASSERT_EQ(r.quantTables.count(1), 1u) << r.trace;
        EXPECT_EQ(Table(r.quantTables.at(0).begin(), r.quantTables.at(0).begin() + 8),
                  c.luminanceRow);
        EXPECT_EQ(Table(r.quantTables.at(1).begin(), r.quantTables.at(1).begin() + 8),
                  c.chrominanceRow);
        // The last chroma entry of pair A is 6: (6 × 60 + 50) / 100 = 4 at quality 70 and (6 × 142
        // + 50) / 100 = 9 at quality 35.
        EXPECT_EQ(r.quantTables.at(1).back(), c.quality == 70 ? 4 : 9);
    }
}

struct RectCase {
    const char* name;
    int imageWidth, imageHeight;
    CaptureRect rect;
};

void PrintTo(const RectCase& c, std::ostream* os) {
    *os << c.name;
}

// Columns [x0, x1) and rows [y0, y1) of a top-down RGB picture `width` pixels wide.
std::vector<uint8_t> Crop(const std::vector<uint8_t>& rgb, int width, int x0, int y0, int x1,
                          int y1) {
    std::vector<uint8_t> out;
    for (int y = y0; y < y1; ++y) {
        // The byte offset is computed as a long, three bytes per pixel in row-major order.
        const auto row = rgb.begin() + (static_cast<long>(y) * width + x0) * 3;
        out.insert(out.end(), row, row + static_cast<long>(x1 - x0) * 3);
    }
    return out;
}

class JpegRectangles : public ::testing::TestWithParam<RectCase> {};

// The decoded picture is the source rectangle: a row flip or an offset of one row or column
// loses far more than the JPEG's own error.
TEST_P(JpegRectangles, DecodedPictureMatchesSourceRectangle) {
    const RectCase& c = GetParam();
    const TestPicture p = MakePatternPicture(c.imageWidth, c.imageHeight, 5);
    // Quality 90 with the standard tables keeps the coding error small, so the 6 dB margin below
    // stands out.
    const auto jpeg = Encode(*DefaultEncoder(), p, c.rect, 90, 0);
    const DjpegReport r = Djpeg(jpeg.data(), jpeg.size());
    ASSERT_EQ(r.status, 0) << r.trace;
    ASSERT_EQ(r.width, c.rect.Width());
    ASSERT_EQ(r.height, c.rect.Height());
    const double good = LumaPsnr(r.rgb, RectRgb(p, c.rect));
    EXPECT_GT(good, 33.0);

    // Decoded against the source moved by one row or one column, and flipped upside down.
    const auto source = RectRgb(p, c.rect);
    const int w = c.rect.Width();
    const int h = c.rect.Height();
    // The row shifts and the flip need at least two rows, so the one-row case checks only the
    // column shift.
    if (h > 1) {
        // The decoded rows 0 to h-2 are compared with source rows 1 to h-1, which would match only
        // if the output were shifted up by one row.
        EXPECT_LT(LumaPsnr(Crop(r.rgb, w, 0, 0, w, h - 1), Crop(source, w, 0, 1, w, h)), good - 6);
        EXPECT_LT(LumaPsnr(Crop(r.rgb, w, 0, 1, w, h), Crop(source, w, 0, 0, w, h - 1)), good - 6);
        std::vector<uint8_t> flipped;
        for (int y = h - 1; y >= 0; --y) {
            const auto row = Crop(source, w, 0, y, w, y + 1);
            flipped.insert(flipped.end(), row.begin(), row.end());
        }
        EXPECT_LT(LumaPsnr(r.rgb, flipped), good - 6);
    }
    EXPECT_LT(LumaPsnr(Crop(r.rgb, w, 0, 0, w - 1, h), Crop(source, w, 1, 0, w, h)), good - 6);
}

// The cases cover both picture corners, odd sizes at odd offsets that are not multiples of the
// block size, and a single row 141 pixels wide.
INSTANTIATE_TEST_SUITE_P(Table, JpegRectangles,
                         ::testing::Values(RectCase{"TopLeft16", 1280, 800, {0, 0, 15, 15}},
                                           RectCase{
                                               "BottomRight16", 1280, 800, {1264, 784, 1279, 799}},
                                           RectCase{"OddInner", 333, 211, {37, 53, 136, 112}},
                                           RectCase{"WholeImage", 200, 120, {0, 0, 199, 119}},
                                           RectCase{"OneRow", 160, 90, {10, 40, 150, 40}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard Huffman table for luminance DC (JPEG standard Annex K): what an encoder without
// Huffman optimisation writes first.
const std::vector<int> kStandardDcBits = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};

// The default and DCTMethod 2 optimise, while 0 writes the standard table. DCTMethod 5 is outside
// the 0 to 2 that settings accept, so it falls back to the default 1 and still optimises.
TEST(JpegEncoder, DCTMethodSwitchesHuffmanOptimisation) {
    const TestPicture p = MakeDesktopPicture(320, 200);
    const struct {
        const char* ini;
        bool optimized;
    } cases[] = {{"", true},
                 {"[Video]\nDCTMethod=0\n", false},
                 {"[Video]\nDCTMethod=2\n", true},
                 {"[Video]\nDCTMethod=5\n", true}};
    size_t plainSize = 0;
    size_t optimizedSize = 0;
    for (const auto& c : cases) {
        const auto jpeg = Encode(*EncoderWithIni(c.ini), p, {0, 0, 319, 199}, 70, 0);
        const DjpegReport r = Djpeg(jpeg.data(), jpeg.size());
        ASSERT_EQ(r.status, 0) << r.trace;
        ASSERT_FALSE(r.huffmanBits.empty()) << r.trace;
        // The first Huffman table equals the standard DC counts exactly when optimisation is off.
        EXPECT_EQ(r.huffmanBits[0] == kStandardDcBits, !c.optimized) << c.ini;
        (c.optimized ? optimizedSize : plainSize) = jpeg.size();
    }
    // Only the last size of each kind is kept. Optimised coding must make the same picture
    // smaller.
    EXPECT_LT(optimizedSize, plainSize);
}

TEST(JpegEncoder, UnusedFourthByteIsIgnored) {
    TestPicture a = MakePatternPicture(48, 32);
    TestPicture b = a;
    // Bytes 3, 7, 11 and so on are the fourth byte of each pixel. They are filled with varied
    // values so that any use of them would change the output.
    for (size_t i = 3; i < b.bits.size(); i += 4) {
        b.bits[i] = static_cast<uint8_t>(i * 31);
    }
    const auto encoder = DefaultEncoder();
    // The two outputs must match byte for byte, using table type 2 and a rectangle away from the
    // origin.
    EXPECT_EQ(Encode(*encoder, a, {3, 5, 40, 30}, 70, 2),
              Encode(*encoder, b, {3, 5, 40, 30}, 70, 2));
}

}  // namespace
