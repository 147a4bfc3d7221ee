#pragma once

// KWPF frames: a big-endian header followed by a JPEG image or one MP2 frame.
//
//  0  u32 total length (header + payload)     20 u64 stop time (100 ns)
//  4  "kwpf"                                  28 u8  0
//  8  FourCC "jpeg" or "mp2 "                 29 u8  frame type: 0 normal, 1 displacement
// 12  u64 start time (100 ns)                 30 u16 rectangle count: 0 or 1
//                                             32 u32 header length: 36 or 44
// Displacement frames add top, left, width, height as u16 at 36, 38, 40, 42.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/CaptureRect.h"

// Payload kind passed to the header makers; any other value is rejected ("Unknown FCC.").
enum KWPFPayloadKind : int {
    eKWPFJpeg = 0,
    eKWPFMp2 = 1,
};

constexpr uint32_t kKWPFCommonHeaderLength = 36;
constexpr uint32_t kKWPFRectangleLength = 8;

// Writes the frame-type specific parts of a header.
class KWPFHeaderMaker {
public:
    virtual ~KWPFHeaderMaker() = default;
    // Appends the frame-type byte and the 16-bit rectangle count.
    virtual void WriteType(std::vector<uint8_t>& out) const = 0;
    // Bytes of the header beyond the common 36.
    virtual uint32_t GetExtraLength() const = 0;
    // Appends the rectangle fields, given the inclusive rectangle.
    virtual void WriteRectangles(std::vector<uint8_t>& out, const CaptureRect& rect) const = 0;
};

class KWPFNormalHeaderMaker : public KWPFHeaderMaker {
public:
    void WriteType(std::vector<uint8_t>& out) const override;
    uint32_t GetExtraLength() const override { return 0; }
    void WriteRectangles(std::vector<uint8_t>& out, const CaptureRect& rect) const override;
};

class KWPFDisplacementHeaderMaker : public KWPFHeaderMaker {
public:
    void WriteType(std::vector<uint8_t>& out) const override;
    uint32_t GetExtraLength() const override { return kKWPFRectangleLength; }
    void WriteRectangles(std::vector<uint8_t>& out, const CaptureRect& rect) const override;
};

// Appends one header to `out`. Throws std::runtime_error "Invalid parameter." for a payload
// length of 0 (or one that does not fit the 32-bit total length) and "Unknown FCC." for a
// payload kind other than JPEG or MP2; nothing is appended then.
void WriteFrameHeader(std::vector<uint8_t>& out, KWPFPayloadKind kind, uint64_t start,
                      uint64_t stop, const CaptureRect& rect, std::size_t payloadLength,
                      const KWPFHeaderMaker& maker);

// Returns the header of one frame. A displacement header is only valid for JPEG payloads
// ("Invalid parameter."); see WriteFrameHeader for the other checks.
std::vector<uint8_t> MakeFrameHeader(KWPFPayloadKind kind, uint64_t start, uint64_t stop,
                                     bool displacement, std::size_t payloadLength,
                                     const CaptureRect& rect);

// Start and stop time of a frame, in 100 ns units.
struct KWPFTimes {
    uint64_t start = 0;
    uint64_t stop = 0;
    friend bool operator==(const KWPFTimes&, const KWPFTimes&) = default;
};

// Picture frames: start = (frame tick - running tick) x 10000 with 32-bit millisecond tick
// arithmetic (a wrap of the tick counter still gives the right difference), stop = start +
// the frame duration fixed when the stream was made (interval ms x 10000).
KWPFTimes KWPFPictureTimes(uint32_t runningTick, uint32_t frameTick, uint64_t frameDuration);

// Sound frames: every run starts at 0 / 240000; each delivered buffer moves both by 240000,
// whatever the number of frames in it.
class KWPFSoundClock {
public:
    static constexpr uint64_t kStep = 240000;

    const KWPFTimes& Current() const { return m_times; }
    void Advance();
    void Reset() { m_times = {0, kStep}; }

private:
    KWPFTimes m_times{0, kStep};
};

// One full (normal header) or partial (displacement header with `rect`) picture frame.
std::vector<uint8_t> MakePictureFrame(bool partial, const KWPFTimes& times, const CaptureRect& rect,
                                      const uint8_t* jpeg, std::size_t jpegLength);

// One sound buffer: for each MP2 frame in order a normal "mp2 " header and the frame's bytes,
// all with the same times.
std::vector<uint8_t> MakeSoundBuffer(const std::vector<std::vector<uint8_t>>& mp2Frames,
                                     const KWPFTimes& times);
