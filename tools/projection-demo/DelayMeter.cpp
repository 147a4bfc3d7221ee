/*
 * Measures how long a marker colour change takes to show in the frames the fake projector
 * receives. Each JPEG frame is decoded with libjpeg to RGB, and the pixel under the middle of the
 * marker window becomes a marker colour index. It is -1 when the frame is not JPEG, fails to
 * decode or misses that point. MatchDelays pairs each change with the first arrival at or after it
 * that shows the same colour, and Percentile summarises the delays.
 */
#include "tools/projection-demo/DelayMeter.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>

namespace tavex::tools::projectiondemo {
namespace {

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

}  // namespace

std::optional<DecodedPicture> DecodeJpeg(const std::vector<std::uint8_t>& data) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    // libjpeg errors jump back to the setjmp below instead of ending the process. The cast holds
    // because manager is the first member and info.err points at it.
    error.manager.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
    };
    error.manager.output_message = [](j_common_ptr) {};
    DecodedPicture picture;
    // Any libjpeg error after this point returns here, frees the decoder and yields nothing.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    // RGB output gives 3 bytes per pixel, which the buffer size below relies on.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    picture.width = info.output_width;
    picture.height = info.output_height;
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            picture.rgb.data() + static_cast<std::size_t>(info.output_scanline) * picture.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return picture;
}

int MarkerColourIn(const fakeprojector::KwpfFrame& frame, double scale) {
    if (frame.fourcc != "jpeg") {
        return -1;
    }
    const auto picture = DecodeJpeg(frame.payload);
    if (!picture) {
        return -1;
    }
    // A frame of size 0 x 0 holds the whole picture.
    const int width = frame.width != 0 ? frame.width : static_cast<int>(picture->width);
    const int height = frame.height != 0 ? frame.height : static_cast<int>(picture->height);
    // The marker's middle, in screen pixels, is scaled to capture pixels and shifted by the
    // frame's offset. E.g. a middle of 60 at scale 0.5 with left 10 gives x 20.
    const double middle = MarkerWindow::kX + MarkerWindow::kSize / 2.0;
    const int x = static_cast<int>(std::lround(middle * scale)) - frame.left;
    const int y = static_cast<int>(std::lround(middle * scale)) - frame.top;
    if (x < 0 || y < 0 || x >= width || y >= height || x >= static_cast<int>(picture->width) ||
        y >= static_cast<int>(picture->height)) {
        return -1;
    }
    const std::size_t at = (static_cast<std::size_t>(y) * picture->width + x) * 3;
    return NearestMarkerColour({picture->rgb[at], picture->rgb[at + 1], picture->rgb[at + 2]});
}

std::vector<double> MatchDelays(const std::vector<MarkerChange>& changes,
                                const std::vector<Arrival>& arrivals, double scale) {
    std::vector<int> colours;
    colours.reserve(arrivals.size());
    for (const Arrival& arrival : arrivals) {
        colours.push_back(MarkerColourIn(arrival.frame, scale));
    }
    std::vector<double> delays;
    for (const MarkerChange& change : changes) {
        for (std::size_t i = 0; i < arrivals.size(); ++i) {
            // Arrivals are scanned in list order. A change that no arrival shows adds no delay, so
            // there can be fewer delays than changes.
            if (arrivals[i].at >= change.at && colours[i] == change.colour) {
                delays.push_back(
                    std::chrono::duration<double, std::milli>(arrivals[i].at - change.at).count());
                break;
            }
        }
    }
    return delays;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // For {10,20,30,40}, p 50 gives rank 2 and so 20; p 0 gives the first value and p 100 the
    // last.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * values.size()));
    return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

}  // namespace tavex::tools::projectiondemo
