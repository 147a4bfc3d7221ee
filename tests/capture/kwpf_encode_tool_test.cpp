// kwpf-encode end to end: a PPM in, one KWPF frame out, whose JPEG djpeg decodes to the
// picture's rectangle; debug.ini is taken from the folder the tool runs in.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CaptureTestSupport.h"
#include "tools/kwpf/TestPicture.h"

namespace {

using namespace capture_test;

// Gives the per-length code counts that the test compares with the first Huffman table djpeg
// reports; the frame's table should equal this list only in the run where debug.ini is present.
std::vector<int> StandardDcBits() {
    return {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
}

// Reads `bytes` bytes from `at` as an unsigned big-endian number, e.g. 00 00 00 2C gives 44. The
// uint8_t cast stops a negative char from sign-extending, and there is no bounds check, so callers
// first assert the frame is longer than 44 bytes.
uint32_t BigEndian(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    }
    return v;
}

TEST(KwpfEncodeTool, WritesPartialFrameAndReadsDebugIniFromItsFolder) {
#ifndef KWPF_ENCODE
    GTEST_SKIP() << "kwpf-encode not built";
#else
    // The rectangle is inclusive, so left 16 to right 79 is 64 wide and top 8 to bottom 55 is 48
    // tall, the values checked in the header below.
    const TestPicture picture = MakePatternPicture(96, 64, 9);
    const CaptureRect rect{16, 8, 79, 55};
    // Binary RGB PPM of 96 by 64 with maxval 255; the comment line checks that the tool's reader
    // skips comments.
    std::string ppm = "P6\n# test\n96 64\n255\n";
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.At(x, y);
            // PPM wants red, green, blue, so each pixel's bytes are written in reverse of the
            // picture's storage order.
            ppm += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])};
        }
    }
    // Each pass uses a fresh folder, so debug.ini exists only in the second pass and only the
    // Huffman check differs between the passes.
    for (const bool withIni : {false, true}) {
        TempDir dir;
        WriteFile(dir.path() / "in.ppm", ppm);
        if (withIni) {
            WriteFile(dir.path() / "debug.ini", "[Video]\nDCTMethod=0\n");
        }
        // The tool runs with the temporary folder as its working directory, so the relative
        // in.ppm, out.kwpf and debug.ini all resolve there.
        const int status = capture_test::Run(
            {KWPF_ENCODE, "-q", "90", "-r", "16,8,79,55", "-o", "out.kwpf", "in.ppm"}, dir.path(),
            dir.path() / "stdout", dir.path() / "stderr");
        ASSERT_EQ(status, 0) << ReadFile(dir.path() / "stderr");
        EXPECT_NE(ReadFile(dir.path() / "stdout").find("header length  44"), std::string::npos);

        const std::string frame = ReadFile(dir.path() / "out.kwpf");
        ASSERT_GT(frame.size(), 44u);
        // The first four bytes hold the whole frame length, header plus JPEG.
        EXPECT_EQ(BigEndian(frame, 0, 4), frame.size());
        EXPECT_EQ(frame.substr(4, 8), "kwpfjpeg");
        // The header length sits at offset 32; the four 16-bit fields after it are top, left,
        // width, height, not left first.
        EXPECT_EQ(BigEndian(frame, 32, 4), 44u);
        EXPECT_EQ(BigEndian(frame, 36, 2), 8u);   // top
        EXPECT_EQ(BigEndian(frame, 38, 2), 16u);  // left
        EXPECT_EQ(BigEndian(frame, 40, 2), 64u);  // width
        EXPECT_EQ(BigEndian(frame, 42, 2), 48u);  // height

        // The JPEG starts right after the 44-byte displacement header.
        const DjpegReport r =
            Djpeg(reinterpret_cast<const uint8_t*>(frame.data()) + 44, frame.size() - 44);
        ASSERT_EQ(r.status, 0) << r.trace;
        EXPECT_GT(LumaPsnr(r.rgb, RectRgb(picture, rect)), 33.0);
        ASSERT_FALSE(r.huffmanBits.empty());
        EXPECT_EQ(r.huffmanBits[0] == StandardDcBits(), withIni) << "debug.ini " << withIni;
    }
#endif
}

TEST(KwpfEncodeTool, RefusesBadInput) {
#ifndef KWPF_ENCODE
    GTEST_SKIP() << "kwpf-encode not built";
#else
    TempDir dir;
    // Claims 4 by 4 pixels, i.e. 48 pixel bytes, but holds only 3.
    WriteFile(dir.path() / "short.ppm", "P6\n4 4\n255\nabc");
    WriteFile(dir.path() / "huge.ppm", "P6\n100000 2\n255\n");
    // Exactly 4 * 4 * 3 = 48 pixel bytes, so only the rectangle makes the case below fail.
    WriteFile(dir.path() / "ok.ppm", "P6\n4 4\n255\n" + std::string(48, '\x40'));
    // Status 1 is expected for unreadable input or a rectangle outside the picture, 2 for a bad
    // option value; right 4 lies past the last column 3.
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"short.ppm"}, 1},   {{"huge.ppm"}, 1},
        {{"missing.ppm"}, 1}, {{"-r", "0,0,4,3", "ok.ppm"}, 1},  // rectangle outside the picture
        {{"-q", "0"}, 2},     {{"-t", "x"}, 2},
        {{"-r", "1,2"}, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {KWPF_ENCODE, "-o", "out.kwpf"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(capture_test::Run(args, dir.path(), dir.path() / "stdout", dir.path() / "stderr"),
                  c.status)
            << c.args.back();
        // All cases share one folder, so a file left by any earlier failing case would also trip
        // this check.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.kwpf")) << c.args.back();
    }
#endif
}

}  // namespace
