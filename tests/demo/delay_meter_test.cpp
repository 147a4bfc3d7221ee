// Matching marker changes to the frames that show them, on small JPEG pictures.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdlib>

#include "tools/projection-demo/DelayMeter.h"

namespace {

using namespace tavex::tools::projectiondemo;
using std::chrono::milliseconds;
using tavex::tools::fakeprojector::KwpfFrame;

// A picture frame of one colour, at (left, top); size 0 x 0 in the header when whole.
KwpfFrame SolidFrame(Rgb colour, unsigned width, unsigned height, std::uint16_t left = 0,
                     std::uint16_t top = 0, bool whole = true) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest lets the library allocate and grow the output buffer; it is released with
    // std::free after being copied into the payload.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 70, TRUE);
    jpeg_start_compress(&info, TRUE);
    // The colour is uniform, so one row is built once and written for every scanline.
    std::vector<std::uint8_t> row(width * 3);
    for (unsigned x = 0; x < width; ++x) {
        row[x * 3] = colour.r, row[x * 3 + 1] = colour.g, row[x * 3 + 2] = colour.b;
    }
    while (info.next_scanline < height) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    KwpfFrame frame;
    frame.fourcc = "jpeg";
    frame.left = left;
    frame.top = top;
    // The casts keep only the low 16 bits, so regions wider or taller than 65535 would not be
    // described correctly.
    frame.width = static_cast<std::uint16_t>(whole ? 0 : width);
    frame.height = static_cast<std::uint16_t>(whole ? 0 : height);
    frame.payload.assign(buffer, buffer + size);
    std::free(buffer);
    return frame;
}

// A default time point is used as the origin because only differences between times matter.
const std::chrono::steady_clock::time_point t0{};

TEST(DelayMeterTest, MarkerColourDependsOnCoverageAndScale) {
    const Rgb green = kMarkerColours[1];
    struct Case {
        const char* what;
        KwpfFrame frame;
        double scale;
        int expected;
    };
    // The expected value is the index into kMarkerColours (green is index 1), or -1 when no marker
    // colour is found. A region counts only when it covers the marker's middle point after that
    // point is multiplied by the scale. A frame whose fourcc is not "jpeg" is never decoded.
    const Case cases[] = {
        {"whole picture", SolidFrame(green, 128, 96), 1.0, 1},
        {"region over the marker", SolidFrame(green, 64, 64, 16, 16, false), 1.0, 1},
        {"region beside the marker", SolidFrame(green, 64, 64, 200, 0, false), 1.0, -1},
        // Marker middle 32 at half scale is 16: outside a region starting at 20.
        {"half scale misses the region", SolidFrame(green, 64, 64, 20, 0, false), 0.5, -1},
        {"grey is no marker colour", SolidFrame({128, 128, 128}, 128, 96), 1.0, -1},
        {"sound frame",
         [] {
             KwpfFrame f;
             f.fourcc = "mp2 ";
             return f;
         }(),
         1.0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MarkerColourIn(c.frame, c.scale), c.expected) << c.what;
    }
}

TEST(DelayMeterTest, EachChangeMeetsTheFirstLaterFrameShowingIt) {
    const Rgb red = kMarkerColours[0], blue = kMarkerColours[2];
    // Each change pairs a time with a marker colour index: red at 100 ms, blue at 300 ms, green at
    // 500 ms.
    const std::vector<MarkerChange> changes = {
        {t0 + milliseconds(100), 0}, {t0 + milliseconds(300), 2}, {t0 + milliseconds(500), 1}};
    const std::vector<Arrival> arrivals = {
        {t0 + milliseconds(90), SolidFrame(red, 128, 96)},   // before the change: not it
        {t0 + milliseconds(130), SolidFrame(red, 128, 96)},  // 30 ms
        {t0 + milliseconds(310), SolidFrame(red, 128, 96)},  // still the old colour
        {t0 + milliseconds(320), SolidFrame(blue, 32, 32, 300, 0, false)},  // elsewhere
        {t0 + milliseconds(360), SolidFrame(blue, 128, 96)},                // 60 ms
        // The third change (green) never shows.
    };
    // Delays come back in milliseconds for matched changes only, in change order; the green change
    // has no matching frame, so two values remain.
    const std::vector<double> delays = MatchDelays(changes, arrivals, 1.0);
    ASSERT_EQ(delays.size(), 2u);
    EXPECT_DOUBLE_EQ(delays[0], 30.0);
    EXPECT_DOUBLE_EQ(delays[1], 60.0);
}

TEST(DelayMeterTest, PercentileByNearestRank) {
    const std::vector<double> values = {50, 10, 40, 20, 30};
    // Sorted values are 10, 20, 30, 40, 50. The nearest rank is ceil(p/100 x 5): 50 gives rank 3,
    // which is 30, and 95 gives ceil(4.75) = 5, which is 50. 0 yields the smallest value, and an
    // empty list yields 0.
    EXPECT_EQ(Percentile(values, 50), 30);
    EXPECT_EQ(Percentile(values, 95), 50);
    EXPECT_EQ(Percentile(values, 0), 10);
    EXPECT_EQ(Percentile({}, 50), 0);
}

}  // namespace
