#include "capture/JpegEncoder.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <chrono>
#include <csetjmp>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "capture/CaptureTrace.h"
#include "capture/DebugSettings.h"

static_assert(JPEG_LIB_VERSION == 62, "the encoder uses the libjpeg version 62 interface");
static_assert(std::is_same_v<boolean, int>, "EmptyOutputBuffer returns the library's boolean");

namespace {

constexpr char kInsufficientMemory[] = "Insufficient jpeg memory.";

// Pair A.
constexpr unsigned int kLuminanceA[DCTSIZE2] = {
    2, 3, 3, 4, 4, 4, 4, 4,  //
    3, 3, 3, 4, 4, 4, 5, 5,  //
    3, 3, 4, 4, 4, 4, 5, 5,  //
    4, 4, 4, 4, 4, 4, 5, 5,  //
    4, 4, 4, 4, 4, 5, 5, 5,  //
    4, 4, 4, 4, 5, 5, 5, 5,  //
    4, 5, 5, 5, 5, 5, 5, 5,  //
    4, 5, 5, 5, 5, 5, 5, 5,  //
};
constexpr unsigned int kChrominanceA[DCTSIZE2] = {
    2, 3, 3, 3, 5, 5, 5, 5,  //
    3, 3, 3, 5, 5, 5, 5, 5,  //
    3, 3, 5, 5, 5, 5, 5, 5,  //
    3, 5, 5, 5, 5, 5, 6, 6,  //
    5, 5, 5, 5, 5, 5, 6, 6,  //
    5, 5, 5, 5, 5, 5, 6, 6,  //
    5, 5, 5, 6, 6, 6, 6, 6,  //
    5, 5, 5, 6, 6, 6, 6, 6,  //
};

// Pair B.
constexpr unsigned int kLuminanceB[DCTSIZE2] = {
    2, 1, 1, 2,  2,  4,  5,  6,   //
    1, 1, 1, 2,  3,  6,  6,  8,   //
    1, 1, 2, 2,  4,  6,  7,  9,   //
    1, 2, 2, 3,  5,  6,  8,  10,  //
    2, 2, 4, 6,  7,  11, 10, 11,  //
    2, 4, 6, 6,  8,  10, 11, 10,  //
    5, 6, 7, 9,  10, 12, 12, 10,  //
    6, 8, 9, 10, 11, 10, 10, 10,  //
};
constexpr unsigned int kChrominanceB[DCTSIZE2] = {
    2, 2, 2, 4, 6, 6, 7, 8,  //
    2, 2, 2, 5, 6, 7, 8, 8,  //
    2, 2, 4, 7, 7, 8, 8, 8,  //
    4, 5, 7, 7, 8, 8, 8, 8,  //
    6, 6, 7, 8, 8, 8, 8, 8,  //
    6, 7, 8, 8, 8, 8, 8, 8,  //
    7, 8, 8, 8, 8, 8, 8, 8,  //
    8, 8, 8, 8, 8, 8, 8, 8,  //
};

// The library's error manager extended by the way back into Encode. Every library error
// and a full destination end up in a longjmp to Encode, which destroys the compressor and
// throws the message; nothing is thrown through the library's C frames.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JumpBack(j_common_ptr cinfo, const char* message) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "%s", message);
    std::longjmp(err->jump, 1);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    JumpBack(cinfo, message);
}

// One compressor with its error manager.
struct CompressorState {
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
};

// The library's destination record extended by the caller's buffer and capacity.
// The library asks for room as soon as the buffer is full, before it knows whether another
// byte follows; `spill` takes that next byte, so a JPEG of exactly the capacity still fits.
struct MemoryDestination {
    jpeg_destination_mgr pub;
    JOCTET* buffer;
    std::size_t capacity;
    bool full;
    JOCTET spill[1];
};

void SetSampling(j_compress_ptr cinfo, int lumaH, int lumaV) {
    cinfo->comp_info[0].h_samp_factor = lumaH;
    cinfo->comp_info[0].v_samp_factor = lumaV;
    for (int c = 1; c < 3; ++c) {
        cinfo->comp_info[c].h_samp_factor = 1;
        cinfo->comp_info[c].v_samp_factor = 1;
    }
}

void AddTablePair(j_compress_ptr cinfo, const unsigned int* luminance,
                  const unsigned int* chrominance, int quality) {
    const int scale = jpeg_quality_scaling(quality);
    jpeg_add_quant_table(cinfo, 0, luminance, scale, TRUE);
    jpeg_add_quant_table(cinfo, 1, chrominance, scale, TRUE);
}

void ApplyTableType(j_compress_ptr cinfo, int tableType, int quality) {
    switch (tableType) {
        case JpegEncoder::eTablePairA:
            AddTablePair(cinfo, kLuminanceA, kChrominanceA, quality);
            break;
        case JpegEncoder::eTablePairB2x1:
            SetSampling(cinfo, 2, 1);
            AddTablePair(cinfo, kLuminanceB, kChrominanceB, quality);
            break;
        case JpegEncoder::eTablePairB2x2:
            SetSampling(cinfo, 2, 2);
            AddTablePair(cinfo, kLuminanceB, kChrominanceB, quality);
            break;
        default:
            jpeg_set_quality(cinfo, quality, TRUE);
            break;
    }
}

// Blue, green, red, unused -> red, green, blue.
void ConvertRow(const uint8_t* src, JSAMPLE* dst, int width) {
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

bool RectInImage(const CaptureRect& rect, int imageWidth, int imageHeight) {
    return rect.left >= 0 && rect.top >= 0 && rect.left <= rect.right && rect.top <= rect.bottom &&
           rect.right < imageWidth && rect.bottom < imageHeight;
}

}  // namespace

std::unique_ptr<JpegEncoder> JpegEncoder::Create() {
    return Create(DebugSettings::Instance());
}

std::unique_ptr<JpegEncoder> JpegEncoder::Create(const DebugSettings& settings) {
    return std::unique_ptr<JpegEncoder>(new JpegEncoder(settings.GetDCTMethod()));
}

void JpegEncoder::InitDestination(jpeg_compress_struct* cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    // The library writes a byte before it looks at the free count: an empty buffer would
    // let the count wrap around and the writes run past the buffer.
    if (dest->capacity == 0) {
        JumpBack(reinterpret_cast<j_common_ptr>(cinfo), kInsufficientMemory);
    }
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = dest->capacity;
    dest->full = false;
}

int JpegEncoder::EmptyOutputBuffer(jpeg_compress_struct* cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    if (dest->full) {  // a byte beyond the capacity
        JumpBack(reinterpret_cast<j_common_ptr>(cinfo), kInsufficientMemory);
    }
    dest->full = true;
    dest->pub.next_output_byte = dest->spill;
    dest->pub.free_in_buffer = sizeof dest->spill;
    return TRUE;
}

void JpegEncoder::TermDestination(jpeg_compress_struct*) {}

std::size_t JpegEncoder::Encode(const uint8_t* bits, int imageWidth, int imageHeight,
                                const CaptureRect& rect, uint8_t* output, std::size_t capacity,
                                int quality, int tableType) const {
    const auto started = std::chrono::steady_clock::now();
    if (bits == nullptr || output == nullptr || !RectInImage(rect, imageWidth, imageHeight)) {
        throw std::runtime_error("Invalid parameter.");
    }
    const int width = rect.Width();
    const std::size_t stride = static_cast<std::size_t>(imageWidth) * 4;
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);

    // The compressor lives outside this frame: objects of a frame that are changed after
    // setjmp have no defined value once longjmp has come back to it.
    const auto state = std::make_unique<CompressorState>();
    jpeg_compress_struct& cinfo = state->cinfo;
    ErrorManager& err = state->err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        throw std::runtime_error(err.message);
    }
    jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    if (cinfo.dest == nullptr) {
        cinfo.dest = static_cast<jpeg_destination_mgr*>((*cinfo.mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_PERMANENT, sizeof(MemoryDestination)));
    }
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo.dest);
    dest->pub.init_destination = InitDestination;
    dest->pub.empty_output_buffer = EmptyOutputBuffer;
    dest->pub.term_destination = TermDestination;
    dest->buffer = output;
    dest->capacity = capacity;

    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(rect.Height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    ApplyTableType(&cinfo, tableType, quality);
    cinfo.optimize_coding = m_huffmanOptimization != 0 ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);

    JSAMPROW rows[1] = {row.data()};
    for (JDIMENSION r = 0; r < cinfo.image_height; ++r) {
        const int pictureRow = rect.top + static_cast<int>(r);
        const std::size_t memoryRow = static_cast<std::size_t>(imageHeight - 1 - pictureRow);
        ConvertRow(bits + memoryRow * stride + static_cast<std::size_t>(rect.left) * 4, rows[0],
                   width);
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    const std::size_t written = dest->full ? capacity : capacity - dest->pub.free_in_buffer;
    jpeg_destroy_compress(&cinfo);

    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    CaptureTrace("J:%3d[ms],", static_cast<int>(elapsed.count()));
    return written;
}
