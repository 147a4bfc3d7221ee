/*
 * Serialises KWPF frames byte by byte, high byte first. WriteFrameHeader validates its input,
 * writes the common fields and lets a KWPFHeaderMaker add the type byte, rectangle count and
 * optional rectangle. MakeFrameHeader chooses the maker, and MakePictureFrame and MakeSoundBuffer
 * append payloads after the header. KWPFPictureTimes and KWPFSoundClock supply the start and stop
 * times.
 */
#include "capture/KWPFFrameHeader.h"

#include <limits>
#include <memory>
#include <stdexcept>

namespace {

// Only the low 16 bits are kept: 0x12345 is written as 0x23 0x45.
void PutU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    PutU16(out, value >> 16);
    PutU16(out, value & 0xFFFFu);
}

void PutU64(std::vector<uint8_t>& out, uint64_t value) {
    PutU32(out, static_cast<uint32_t>(value >> 32));
    PutU32(out, static_cast<uint32_t>(value));
}

// Copies the four characters without the terminator.
void PutText4(std::vector<uint8_t>& out, const char (&text)[5]) {
    out.insert(out.end(), text, text + 4);
}

// Low 16 bits of a rectangle value, as the header carries it.
uint32_t Low16(int32_t value) {
    // Negative values wrap: -1 becomes 0xFFFF.
    return static_cast<uint32_t>(value) & 0xFFFFu;
}

}  // namespace

void KWPFNormalHeaderMaker::WriteType(std::vector<uint8_t>& out) const {
    out.push_back(0);
    PutU16(out, 0);
}

// Writes nothing, matching an extra length of 0.
void KWPFNormalHeaderMaker::WriteRectangles(std::vector<uint8_t>&, const CaptureRect&) const {}

void KWPFDisplacementHeaderMaker::WriteType(std::vector<uint8_t>& out) const {
    out.push_back(1);
    PutU16(out, 1);
}

void KWPFDisplacementHeaderMaker::WriteRectangles(std::vector<uint8_t>& out,
                                                  const CaptureRect& rect) const {
    PutU16(out, Low16(rect.top));
    PutU16(out, Low16(rect.left));
    PutU16(out, Low16(rect.Width()));
    PutU16(out, Low16(rect.Height()));
}

void WriteFrameHeader(std::vector<uint8_t>& out, KWPFPayloadKind kind, uint64_t start,
                      uint64_t stop, const CaptureRect& rect, std::size_t payloadLength,
                      const KWPFHeaderMaker& maker) {
    const uint32_t headerLength = maker.GetExtraLength() + kKWPFCommonHeaderLength;
    // Written as a subtraction so the check itself cannot wrap. A payload that passes keeps header
    // plus payload within 32 bits, which makes the cast below exact. Both checks run before
    // anything is appended.
    if (payloadLength == 0 || payloadLength > std::numeric_limits<uint32_t>::max() - headerLength) {
        throw std::runtime_error("Invalid parameter.");
    }
    if (kind != eKWPFJpeg && kind != eKWPFMp2) {
        throw std::runtime_error("Unknown FCC.");
    }
    out.reserve(out.size() + headerLength);
    PutU32(out, headerLength + static_cast<uint32_t>(payloadLength));
    PutText4(out, "kwpf");
    PutText4(out, kind == eKWPFJpeg ? "jpeg" : "mp2 ");
    PutU64(out, start);
    PutU64(out, stop);
    // Byte 28; the maker then writes bytes 29 to 31.
    out.push_back(0);
    maker.WriteType(out);
    PutU32(out, headerLength);
    // Nothing for a normal header; 8 bytes for a displacement header, giving 44 in all.
    maker.WriteRectangles(out, rect);
}

std::vector<uint8_t> MakeFrameHeader(KWPFPayloadKind kind, uint64_t start, uint64_t stop,
                                     bool displacement, std::size_t payloadLength,
                                     const CaptureRect& rect) {
    if (displacement && kind != eKWPFJpeg) {
        throw std::runtime_error("Invalid parameter.");
    }
    std::unique_ptr<KWPFHeaderMaker> maker;
    if (displacement) {
        maker = std::make_unique<KWPFDisplacementHeaderMaker>();
    } else {
        maker = std::make_unique<KWPFNormalHeaderMaker>();
    }
    std::vector<uint8_t> header;
    WriteFrameHeader(header, kind, start, stop, rect, payloadLength, *maker);
    return header;
}

KWPFTimes KWPFPictureTimes(uint32_t runningTick, uint32_t frameTick, uint64_t frameDuration) {
    // Unsigned subtraction survives a wrap: running 0xFFFFFF00 and frame 0x00000064 give 356 ms,
    // so start is 3560000. The product is taken in 64 bits.
    const uint32_t elapsedMs = frameTick - runningTick;
    const uint64_t start = static_cast<uint64_t>(elapsedMs) * 10000u;
    return {start, start + frameDuration};
}

void KWPFSoundClock::Advance() {
    m_times.start += kStep;
    // 240000 units of 100 ns is 24 ms per buffer.
    m_times.stop += kStep;
}

std::vector<uint8_t> MakePictureFrame(bool partial, const KWPFTimes& times, const CaptureRect& rect,
                                      const uint8_t* jpeg, std::size_t jpegLength) {
    // A jpegLength of 0 throws from the header check.
    std::vector<uint8_t> frame =
        MakeFrameHeader(eKWPFJpeg, times.start, times.stop, partial, jpegLength, rect);
    frame.insert(frame.end(), jpeg, jpeg + jpegLength);
    return frame;
}

std::vector<uint8_t> MakeSoundBuffer(const std::vector<std::vector<uint8_t>>& mp2Frames,
                                     const KWPFTimes& times) {
    const KWPFNormalHeaderMaker maker;
    std::vector<uint8_t> buffer;
    // An empty list gives an empty buffer. If a frame is empty, the throw discards the frames
    // already written.
    for (const std::vector<uint8_t>& frame : mp2Frames) {
        WriteFrameHeader(buffer, eKWPFMp2, times.start, times.stop, CaptureRect{}, frame.size(),
                         maker);
        buffer.insert(buffer.end(), frame.begin(), frame.end());
    }
    return buffer;
}
