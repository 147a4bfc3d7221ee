// kwpf-encode: encodes a picture as JPEG into one KWPF frame, writes the frame to a file and
// prints its header fields. The picture is a binary PPM (P6, maxval 255), or a generated
// 1280x800 desktop when no file is given. debug.ini in the current folder applies.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/JpegEncoder.h"
#include "capture/KWPFFrameHeader.h"
#include "tools/kwpf/TestPicture.h"

namespace {

constexpr int kMaxSide = 16384;

// Defaults apply when an option is absent; rect matters only when partial is set by -r.
struct Options {
    std::string input;
    std::string output = "frame.kwpf";
    int quality = 70;
    int tableType = 0;
    uint32_t intervalMs = 45;
    bool partial = false;
    CaptureRect rect;
};

// Never returns, which is why ParseInt and ParseOptions simply carry on after calling it: a bad
// argument always ends the program with status 2.
[[noreturn]] void Usage(const std::string& problem) {
    if (!problem.empty()) {
        std::cerr << "kwpf-encode: " << problem << "\n";
    }
    std::cerr << "usage: kwpf-encode [-o FILE] [-q QUALITY] [-t TABLETYPE] [-i INTERVAL_MS]\n"
                 "                   [-r LEFT,TOP,RIGHT,BOTTOM] [PICTURE.ppm]\n"
                 "  -o  frame file to write (default frame.kwpf)\n"
                 "  -q  JPEG quality 1..100 (default 70)\n"
                 "  -t  quantisation table type 0..3 (default 0)\n"
                 "  -i  frame interval for the stop time (default 45 ms)\n"
                 "  -r  encode this inclusive rectangle as a partial picture\n"
                 "Without a picture a 1280x800 test desktop is generated.\n";
    std::exit(2);
}

// std::stoi throws when there are no digits or the value does not fit an int; used != text.size()
// also rejects trailing text such as "70x", and the range check rejects, for example, quality 0.
int ParseInt(const std::string& text, int low, int high, const char* what) {
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        Usage(std::string("bad ") + what + ": " + text);
    }
    if (used != text.size() || value < low || value > high) {
        Usage(std::string("bad ") + what + ": " + text);
    }
    return value;
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            Usage("");
        } else if (arg == "-o") {
            o.output = value();
        } else if (arg == "-q") {
            o.quality = ParseInt(value(), 1, 100, "quality");
        } else if (arg == "-t") {
            o.tableType = ParseInt(value(), 0, 3, "table type");
        } else if (arg == "-i") {
            o.intervalMs = static_cast<uint32_t>(ParseInt(value(), 1, 60000, "interval"));
        } else if (arg == "-r") {
            std::stringstream parts(value());
            std::string part;
            // The four parts fill left, top, right and bottom in that order; "1,2,3" fails on the
            // fourth, and text after a fourth comma is ignored.
            int32_t* fields[] = {&o.rect.left, &o.rect.top, &o.rect.right, &o.rect.bottom};
            for (int32_t* field : fields) {
                if (!std::getline(parts, part, ',')) {
                    Usage("-r needs LEFT,TOP,RIGHT,BOTTOM");
                }
                *field = ParseInt(part, 0, kMaxSide - 1, "rectangle");
            }
            o.partial = true;
        } else if (!arg.empty() && arg[0] == '-') {
            Usage("unknown option " + arg);
        } else if (o.input.empty()) {
            o.input = arg;
        } else {
            Usage("only one picture");
        }
    }
    return o;
}

// Skips blanks and '#' comments between the numbers of a PPM header.
int ReadPpmNumber(std::istream& in) {
    // Blanks are skipped, and a '#' comment runs to the end of its line, before each header number
    // is read.
    for (;;) {
        const int c = in.peek();
        if (c == '#') {
            std::string comment;
            std::getline(in, comment);
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            in.get();
        } else {
            break;
        }
    }
    int value = -1;
    // A negative number passes here and is rejected by the range check in ReadPpm.
    if (!(in >> value)) {
        throw std::runtime_error("not a binary PPM picture");
    }
    return value;
}

TestPicture ReadPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    char magic[2] = {};
    in.read(magic, 2);
    if (magic[0] != 'P' || magic[1] != '6') {
        throw std::runtime_error("not a binary PPM (P6) picture: " + path);
    }
    const int width = ReadPpmNumber(in);
    const int height = ReadPpmNumber(in);
    const int maxval = ReadPpmNumber(in);
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || maxval != 255) {
        throw std::runtime_error("unsupported PPM size or depth (at most 16384 x 16384, 8 bits)");
    }
    // PPM allows exactly one whitespace byte between maxval and the raster; skipping more or fewer
    // would shift every pixel.
    in.get();  // the one blank after the header
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    if (static_cast<std::size_t>(in.gcount()) != rgb.size()) {
        throw std::runtime_error("PPM picture is cut short: " + path);
    }
    TestPicture picture(width, height);
    const uint8_t* p = rgb.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, p += 3) {
            // Set turns the top-down RGB rows into the grabber's bottom-up blue, green, red,
            // unused layout.
            picture.Set(x, y, p[0], p[1], p[2]);
        }
    }
    return picture;
}

uint64_t BigEndian(const std::vector<uint8_t>& b, std::size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    }
    return v;
}

// Header offsets are: total length 0..3, magic 4..7, FourCC 8..11, start 12..19, stop 20..27,
// frame type at byte 29, rectangle count 30..31 and header length 32..35; a 44-byte header adds
// top, left, width and height as 16-bit fields.
void PrintHeader(const std::vector<uint8_t>& frame) {
    const uint64_t headerLength = BigEndian(frame, 32, 4);
    std::cout << "total length   " << BigEndian(frame, 0, 4) << "\n"
              << "magic          " << std::string(frame.begin() + 4, frame.begin() + 8) << "\n"
              << "FourCC         " << std::string(frame.begin() + 8, frame.begin() + 12) << "\n"
              << "start          " << BigEndian(frame, 12, 8) << "\n"
              << "stop           " << BigEndian(frame, 20, 8) << "\n"
              << "frame type     " << int{frame[29]}
              << (frame[29] == 1 ? " (displacement)" : " (normal)") << "\n"
              << "rectangles     " << BigEndian(frame, 30, 2) << "\n"
              << "header length  " << headerLength << "\n";
    if (headerLength == 44) {
        std::cout << "rectangle      top " << BigEndian(frame, 36, 2) << " left "
                  << BigEndian(frame, 38, 2) << " width " << BigEndian(frame, 40, 2) << " height "
                  << BigEndian(frame, 42, 2) << "\n";
    }
    // Everything after the header is JPEG data, so its size is the frame size minus the header
    // length.
    std::cout << "JPEG bytes     " << frame.size() - headerLength << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    // Runs outside the try block because bad arguments end the program inside Usage with status 2.
    const Options o = ParseOptions(argc, argv);
    try {
        const TestPicture picture =
            o.input.empty() ? MakeDesktopPicture(1280, 800) : ReadPpm(o.input);
        // The rectangle is inclusive, so a full 1280x800 picture is {0, 0, 1279, 799}.
        const CaptureRect rect =
            o.partial ? o.rect : CaptureRect{0, 0, picture.width - 1, picture.height - 1};
        // The output buffer is 4 bytes per pixel plus 65536; for 1280x800 that is 4161536 bytes.
        std::vector<uint8_t> jpeg(static_cast<std::size_t>(picture.width) * picture.height * 4 +
                                  65536);
        const auto encoder = JpegEncoder::Create();
        const std::size_t length =
            encoder->Encode(picture.bits.data(), picture.width, picture.height, rect, jpeg.data(),
                            jpeg.size(), o.quality, o.tableType);
        std::cout << "\n";  // ends the encoder's timing line
        // The first frame of a run: start 0, stop one interval later.
        const KWPFTimes times = KWPFPictureTimes(0, 0, uint64_t{o.intervalMs} * 10000);
        const std::vector<uint8_t> frame =
            MakePictureFrame(o.partial, times, rect, jpeg.data(), length);
        std::ofstream out(o.output, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(frame.data()),
                  static_cast<std::streamsize>(frame.size()));
        // The stream is closed before it is checked, so an error while flushing the last bytes is
        // also reported.
        out.close();
        if (!out) {
            throw std::runtime_error("cannot write " + o.output);
        }
        std::cout << "picture        " << (o.input.empty() ? "generated desktop" : o.input) << ", "
                  << picture.width << " x " << picture.height << "\n"
                  << "frame file     " << o.output << "\n";
        PrintHeader(frame);
    } catch (const std::exception& e) {
        std::cerr << "kwpf-encode: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
