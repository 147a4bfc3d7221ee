/*
 * Checks a chunk of an upload as a run of KWPF frames. Each frame has a big-endian header of 36
 * bytes, or 44 with one rectangle, followed by a JPEG or MP2 payload. CheckKwpfChunk walks the
 * chunk frame by frame, appends each parsed frame to the caller's vector and each fault to its
 * error list, and stops at the first fault that leaves the next frame's start unknown.
 * Mp2FrameLength works out a Layer II frame's length from its four-byte header, so a sound payload
 * can be matched against exactly one frame.
 */
#include "tools/fake-projector/KwpfCheck.h"

#include <cstring>

namespace tavex::tools::fakeprojector {

namespace {

// Reads `bytes` bytes as one big-endian number; callers here pass at most 8, so no byte is shifted
// out.
std::uint64_t ReadBig(const std::uint8_t* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

}  // namespace

std::size_t Mp2FrameLength(const std::uint8_t* data, std::size_t size) {
    // Layer II bit rates of MPEG-1 and of MPEG-2's low sampling frequencies (LSF).
    static const int kBitrates[2][16] = {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
    static const int kRates[2][4] = {{44100, 48000, 32000, 0}, {22050, 24000, 16000, 0}};
    if (size < 4 || data[0] != 0xff || (data[1] & 0xf0) != 0xf0)
        return 0;  // MPEG-2.5 is neither
    if ((data[1] & 0x06) != 0x04)
        return 0;  // Layer II only
    // Bit 3 of the second byte set selects the MPEG-1 row, clear selects the LSF row of both
    // tables.
    const int family = (data[1] & 0x08) != 0 ? 0 : 1;
    const int bitrate = kBitrates[family][data[2] >> 4];
    const int rate = kRates[family][(data[2] >> 2) & 0x03];
    if (bitrate == 0 || rate == 0)
        return 0;
    // For example MPEG-1 at 128 kbit/s and 44100 Hz gives 144 * 128 * 1000 / 44100 = 417 bytes
    // with integer division, or 418 with the padding bit.
    const int padding = (data[2] >> 1) & 0x01;
    // 1152 samples a frame in both families.
    return static_cast<std::size_t>(144 * bitrate * 1000 / rate + padding);
}

void CheckKwpfChunk(const std::uint8_t* data, std::size_t size, std::vector<KwpfFrame>& frames,
                    std::vector<std::string>& errors) {
    std::size_t offset = 0;
    int count = 0;
    // Set once any JPEG frame is seen, so the check after the loop can demand that the picture
    // stood alone.
    bool picture = false;
    while (offset < size) {
        const std::uint8_t* p = data + offset;
        const std::size_t left = size - offset;
        const std::string where = "frame " + std::to_string(count) + ": ";
        // The length fields sit inside the first 36 bytes, so with less left the next frame's
        // extent cannot be read.
        if (left < 36) {
            errors.push_back(where + "fewer than 36 bytes left for a header");
            return;
        }
        const std::uint64_t total = ReadBig(p, 4);
        const std::uint64_t headerLength = ReadBig(p + 32, 4);
        KwpfFrame frame;
        frame.fourcc.assign(reinterpret_cast<const char*>(p + 8), 4);
        frame.start = ReadBig(p + 12, 8);
        frame.stop = ReadBig(p + 20, 8);
        frame.type = p[29];
        const std::uint16_t rectangles = static_cast<std::uint16_t>(ReadBig(p + 30, 2));
        if (std::memcmp(p + 4, "kwpf", 4) != 0) {
            errors.push_back(where + "magic is not kwpf");
            return;
        }
        if (frame.fourcc != "jpeg" && frame.fourcc != "mp2 ") {
            errors.push_back(where + "unknown FourCC");
            return;
        }
        // Not fatal: the frame's length is still known, so the walk can go on.
        if (p[28] != 0)
            errors.push_back(where + "reserved byte is not 0");
        // Any other combination returns, since the payload's offset would be uncertain.
        if (!((frame.type == 0 && rectangles == 0 && headerLength == 36) ||
              (frame.type == 1 && rectangles == 1 && headerLength == 44))) {
            errors.push_back(where + "frame type, rectangle count and header length disagree");
            return;
        }
        if (frame.type == 1 && frame.fourcc != "jpeg") {
            errors.push_back(where + "displacement frame without a picture");
        }
        // Also keeps the rectangle reads at offsets 36 to 43 inside the chunk, because a type 1
        // frame has a total above 44.
        if (total <= headerLength || total > left) {
            errors.push_back(where + "total length " + std::to_string(total) +
                             " does not fit the chunk");
            return;
        }
        if (frame.type == 1) {
            frame.top = static_cast<std::uint16_t>(ReadBig(p + 36, 2));
            frame.left = static_cast<std::uint16_t>(ReadBig(p + 38, 2));
            frame.width = static_cast<std::uint16_t>(ReadBig(p + 40, 2));
            frame.height = static_cast<std::uint16_t>(ReadBig(p + 42, 2));
        }
        if (frame.stop < frame.start)
            errors.push_back(where + "stop time before start time");
        frame.payload.assign(p + headerLength, p + total);
        const auto& payload = frame.payload;
        if (frame.fourcc == "jpeg") {
            picture = true;
            // Small changed-area pictures may be filled up with zero bytes after the JPEG.
            std::size_t end = payload.size();
            // For example a payload ending FF D9 00 00 is checked as if it ended at D9.
            while (end > 0 && payload[end - 1] == 0)
                --end;
            if (end < 4 || payload[0] != 0xff || payload[1] != 0xd8 || payload[end - 2] != 0xff ||
                payload[end - 1] != 0xd9) {
                errors.push_back(where + "picture is not one whole JPEG");
            }
        } else if (Mp2FrameLength(payload.data(), payload.size()) != payload.size()) {
            errors.push_back(where + "sound payload is not one whole MP2 frame");
        }
        frames.push_back(std::move(frame));
        offset += total;
        ++count;
    }
    // Reached with no frames only when size is 0, since every other path either records a frame or
    // returns.
    if (count == 0)
        errors.push_back("empty chunk");
    if (picture && count != 1)
        errors.push_back("picture chunk holds more than one frame");
}

}  // namespace tavex::tools::fakeprojector
