// kwpf-replay: reads a file of KWPF frames and paints the final picture: each full picture
// replaces the canvas, each partial one is drawn where its header says. Writes the result
// as a binary PPM and, when asked, every JPEG as its own file.

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// The whole file is read before this check, so the limit caps what is parsed, not what is read.
constexpr size_t kMaxFile = size_t{1} << 31;
constexpr int kMaxSide = 16384;

// Reads a big-endian unsigned number of the given byte count; for example {0x00, 0x00, 0x01, 0x2C}
// gives 300.
uint64_t Be(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // top-down
};

// base must stay the first member, because cinfo->err, which points at it, is cast back to
// ErrorManager in OnJpegError.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which would end the process: it formats the message into
// the ErrorManager and jumps back to the setjmp in Decode.
void OnJpegError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Decodes one JPEG; throws std::runtime_error when it is not a valid one.
Picture Decode(const uint8_t* data, size_t length) {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnJpegError;
    Picture picture;
    std::vector<uint8_t>* rgb = &picture.rgb;
    // setjmp returns nonzero only when OnJpegError jumps back; it is set before the first libjpeg
    // call that can fail, and the decoder is destroyed before the error becomes an exception.
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        throw std::runtime_error(std::string("bad JPEG: ") + err.message);
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(length));
    jpeg_read_header(&cinfo, TRUE);
    // Asking for RGB makes libjpeg expand greyscale input to three components; the check below
    // rejects any other output.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width > kMaxSide || cinfo.output_height > kMaxSide ||
        cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        throw std::runtime_error("unexpected JPEG size");
    }
    picture.width = static_cast<int>(cinfo.output_width);
    picture.height = static_cast<int>(cinfo.output_height);
    rgb->resize(static_cast<size_t>(picture.width) * picture.height * 3);
    // Each scanline is decoded straight into its own row of the top-down buffer.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb->data() + static_cast<size_t>(cinfo.output_scanline) * picture.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return picture;
}

// Copies p onto the canvas at (left, top), clipping it at the right and bottom edges; for example,
// with a canvas 1280 wide, left 1200 and p 200 wide, only 80 columns are copied, and left at or
// beyond the canvas width copies nothing.
void Draw(Picture& canvas, const Picture& p, int left, int top) {
    for (int y = 0; y < p.height && top + y < canvas.height; ++y) {
        const int w = std::min(p.width, canvas.width - left);
        if (w <= 0) {
            return;
        }
        std::memcpy(&canvas.rgb[(static_cast<size_t>(top + y) * canvas.width + left) * 3],
                    &p.rgb[static_cast<size_t>(y) * p.width * 3], static_cast<size_t>(w) * 3);
    }
}

void Usage() {
    std::fprintf(stderr,
                 "usage: kwpf-replay FILE --out PICTURE.ppm [--extract DIR] [--list]\n"
                 "Paints the final picture of a KWPF file; --extract writes each JPEG to DIR,\n"
                 "--list prints one line per frame.\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, output, extract;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) {
            output = argv[++i];
        } else if (a == "--extract" && i + 1 < argc) {
            extract = argv[++i];
        } else if (a == "--list") {
            list = true;
        } else if (input.empty() && a.rfind("--", 0) != 0) {
            input = a;
        } else {
            Usage();
            return 2;
        }
    }
    if (input.empty() || output.empty()) {
        Usage();
        return 2;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kwpf-replay: cannot read %s\n", input.c_str());
        return 1;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    if (data.size() > kMaxFile) {
        std::fprintf(stderr, "kwpf-replay: file too large\n");
        return 1;
    }
    if (!extract.empty()) {
        std::filesystem::create_directories(extract);
    }
    Picture canvas;
    int full = 0, partial = 0, sound = 0, index = 0;
    size_t at = 0;
    try {
        // Walks the file frame by frame: each frame starts with a 4-byte big-endian total length,
        // then "kwpf", the FourCC at offset 8, the start time at 12 and the header length at 32.
        while (at < data.size()) {
            const uint8_t* f = &data[at];
            // 36 bytes is the shortest header, so reading the lengths below stays inside the data.
            if (data.size() - at < 36 || std::memcmp(f + 4, "kwpf", 4) != 0) {
                throw std::runtime_error("no KWPF frame at offset " + std::to_string(at));
            }
            const uint64_t total = Be(f, 4);
            const uint64_t headerLength = Be(f + 32, 4);
            // The header must be 36 bytes (full picture) or 44 (with a rectangle), and total must
            // exceed it; that also guarantees at += total moves forward, so the loop ends.
            if (total > data.size() - at || (headerLength != 36 && headerLength != 44) ||
                total <= headerLength) {
                throw std::runtime_error("bad frame lengths at offset " + std::to_string(at));
            }
            const uint8_t* payload = f + headerLength;
            const size_t payloadLength = total - headerLength;
            // Any FourCC other than "jpeg" is counted as sound and skipped without decoding.
            const bool jpeg = std::memcmp(f + 8, "jpeg", 4) == 0;
            if (!jpeg) {
                ++sound;
            } else {
                if (!extract.empty()) {
                    char name[32];
                    // Files are numbered by frame index, which also counts sound frames, so the
                    // numbers can have gaps.
                    std::snprintf(name, sizeof(name), "frame-%05d.jpg", index);
                    std::ofstream(std::filesystem::path(extract) / name, std::ios::binary)
                        .write(reinterpret_cast<const char*>(payload),
                               static_cast<std::streamsize>(payloadLength));
                }
                const Picture p = Decode(payload, payloadLength);
                int left = 0, top = 0;
                // A 44-byte header carries top at offset 36 and left at 38; the width and height
                // fields are not read, and the decoded size is used instead.
                if (headerLength == 44) {
                    top = static_cast<int>(Be(f + 36, 2));
                    left = static_cast<int>(Be(f + 38, 2));
                    ++partial;
                    if (canvas.width == 0) {
                        throw std::runtime_error("partial picture before any full one");
                    }
                    Draw(canvas, p, left, top);
                } else {
                    ++full;
                    // A full picture replaces the canvas outright, including its size.
                    canvas = p;
                }
                if (list) {
                    // The start field is in 100 ns units, so dividing by 1e7 gives seconds; for
                    // example 4500000 prints as 0.450 s.
                    std::printf("%5d %-7s start %10.3f s  %4dx%-4d at (%d, %d)  %zu bytes\n", index,
                                headerLength == 44 ? "partial" : "full",
                                static_cast<double>(Be(f + 12, 8)) / 1e7, p.width, p.height, left,
                                top, payloadLength);
                }
            }
            ++index;
            at += total;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kwpf-replay: %s\n", e.what());
        return 1;
    }
    // A file of only sound frames, or an empty file, has no picture to write.
    if (canvas.width == 0) {
        std::fprintf(stderr, "kwpf-replay: no picture in %s\n", input.c_str());
        return 1;
    }
    std::ofstream ppm(output, std::ios::binary);
    // P6 stores top-down rows of RGB bytes, which is exactly the canvas layout, so the buffer is
    // written as it is.
    ppm << "P6\n" << canvas.width << " " << canvas.height << "\n255\n";
    ppm.write(reinterpret_cast<const char*>(canvas.rgb.data()),
              static_cast<std::streamsize>(canvas.rgb.size()));
    if (!ppm) {
        std::fprintf(stderr, "kwpf-replay: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf(
        "kwpf-replay: %d frames: %d full, %d partial pictures%s; final picture %dx%d -> %s\n",
        index, full, partial, sound ? (", " + std::to_string(sound) + " sound").c_str() : "",
        canvas.width, canvas.height, output.c_str());
    return 0;
}
