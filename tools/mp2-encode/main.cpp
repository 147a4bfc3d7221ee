// mp2-encode: encodes a 16-bit PCM WAV file (mono or stereo) to MPEG-1 Audio Layer II at
// 128 kbit/s with the capture library's encoder.
//   mp2-encode in.wav out.mp2
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "capture/Mp2Encoder.h"

namespace {

// Reads a little-endian 32-bit value, e.g. bytes 44 AC 00 00 give 44100. The top byte is widened
// before the shift by 24 so the shift cannot overflow int.
uint32_t Le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// After parsing, pcm always holds interleaved 16-bit little-endian stereo, 4 bytes per frame, even
// for mono input.
struct Wav {
    int rate = 0;
    int channels = 0;
    std::vector<uint8_t> pcm;
};

// Walks the chunks after the 12-byte header. A data chunk counts only after a valid fmt chunk, and
// only the first such data chunk is read.
bool ParseWav(const std::vector<uint8_t>& file, Wav& wav, std::string& error) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    bool haveFormat = false;
    std::size_t pos = 12;
    while (pos + 8 <= file.size()) {
        const uint32_t size = Le32(file.data() + pos + 4);
        const std::size_t body = pos + 8;
        const std::size_t avail = file.size() - body;
        // A declared size past the end of the file is clamped, e.g. 1000 declared with 600 bytes
        // left reads 600.
        const std::size_t length = size > avail ? avail : size;
        if (std::memcmp(file.data() + pos, "fmt ", 4) == 0 && length >= 16) {
            const uint16_t format = Le16(file.data() + body);
            wav.channels = Le16(file.data() + body + 2);
            wav.rate = static_cast<int>(Le32(file.data() + body + 4));
            const uint16_t bits = Le16(file.data() + body + 14);
            if ((format != 1 && format != 0xFFFE) || bits != 16 || wav.channels < 1 ||
                wav.channels > 2) {
                error = "only 16-bit PCM with one or two channels is supported";
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(file.data() + pos, "data", 4) == 0 && haveFormat) {
            const std::size_t frameBytes = 2u * static_cast<std::size_t>(wav.channels);
            // A trailing partial frame is dropped, e.g. a stereo chunk of 10 bytes keeps 8.
            const std::size_t usable = length - length % frameBytes;
            wav.pcm.reserve(usable / frameBytes * 4);
            for (std::size_t i = 0; i < usable; i += frameBytes) {
                const uint8_t* s = file.data() + body + i;
                // For mono, r points at the same sample, so that sample is written to both
                // channels.
                const uint8_t* r = wav.channels == 2 ? s + 2 : s;
                wav.pcm.insert(wav.pcm.end(), {s[0], s[1], r[0], r[1]});
            }
            return true;
        }
        // An odd-sized chunk is followed by one pad byte, which length & 1 skips.
        pos = body + length + (length & 1);
    }
    error = haveFormat ? "no data chunk" : "no fmt chunk";
    return false;
}

class FileWriter : public MP2EncoderHandler {
public:
    explicit FileWriter(std::ofstream& out) : m_out(out) {}
    // Writes each frame in order and always reports success; a write error shows only in the
    // stream state checked at the end.
    bool HandleFrames(const std::vector<std::vector<uint8_t>>& frames) override {
        for (const auto& f : frames) {
            m_out.write(reinterpret_cast<const char*>(f.data()),
                        static_cast<std::streamsize>(f.size()));
        }
        return true;
    }

private:
    std::ofstream& m_out;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: mp2-encode in.wav out.mp2\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "mp2-encode: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    Wav wav;
    std::string error;
    if (!ParseWav(file, wav, error)) {
        std::cerr << "mp2-encode: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    // An empty encoder means the WAV's sample rate is rejected.
    auto encoder = Mp2Encoder::Create(wav.rate);
    if (!encoder) {
        std::cerr << "mp2-encode: sample rate " << wav.rate << " is not supported\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    if (!out) {
        std::cerr << "mp2-encode: cannot write " << argv[2] << "\n";
        return 1;
    }
    FileWriter writer(out);
    // Whole frames only go through one call at a time, so no call drops frames.
    const std::size_t chunk = 4608 * Mp2Encoder::kMaxFramesPerCall;
    // The last chunk may be shorter. Every chunk is a multiple of 4 bytes, so no stereo sample
    // pair is split.
    for (std::size_t pos = 0; pos < wav.pcm.size(); pos += chunk) {
        encoder->Encode(&writer, wav.pcm.data() + pos, std::min(chunk, wav.pcm.size() - pos));
    }
    // Closing flushes the stream, so a failed write or flush makes out false and the exit code 1.
    out.close();
    return out ? 0 : 1;
}
