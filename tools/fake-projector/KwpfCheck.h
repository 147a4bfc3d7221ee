#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavex::tools::fakeprojector {

// One KWPF frame found in a chunk of the upload.
struct KwpfFrame {
    std::string fourcc;       // "jpeg" or "mp2 "
    std::uint8_t type = 0;    // 0 normal, 1 displacement
    std::uint64_t start = 0;  // 100 ns units
    std::uint64_t stop = 0;
    std::uint16_t top = 0, left = 0, width = 0, height = 0;
    std::vector<std::uint8_t> payload;
};

// Splits one chunk into KWPF frames and checks it strictly: a picture chunk is exactly one
// frame with a whole JPEG (zero bytes may follow it), a sound chunk is one or more frames each
// holding one whole MPEG-1 Layer II frame. Problems are appended to errors; frames found are
// appended to frames.
void CheckKwpfChunk(const std::uint8_t* data, std::size_t size, std::vector<KwpfFrame>& frames,
                    std::vector<std::string>& errors);

// Length in bytes of the MPEG-1 Layer II frame whose header starts at data, or 0 when the
// bytes are no such header.
std::size_t Mp2FrameLength(const std::uint8_t* data, std::size_t size);

}  // namespace tavex::tools::fakeprojector
