// The fake projector's own checks of the upload must catch what a broken client sends.
#include <gtest/gtest.h>

#include "tests/model_projection/ProjectionFixture.h"
#include "tools/fake-projector/KwpfCheck.h"

namespace projection_test {
namespace {

using fake::CheckKwpfChunk;

// Concatenates the parts in order, making one chunk that holds several frames.
std::vector<unsigned char> Join(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(FakeProjectorKwpf, ChunkChecks) {
    auto badMagic = PictureFrame(100);
    badMagic[4] = 'x';
    auto badHeaderLength = PictureFrame(100);
    // Byte 35 is changed so the header length no longer agrees with the rest of the frame.
    badHeaderLength[35] = 44;
    auto truncatedJpeg = PictureFrame(100);
    truncatedJpeg.back() = 0;
    auto wrongTotal = PictureFrame(100);
    // Raises the lowest byte of the total, so the total claims one byte more than the chunk holds.
    wrongTotal[3] += 1;
    auto padded = PictureFrame(100);
    // Grows the chunk with zero bytes to 16368 - 100 more than the picture's own length. The loop
    // below then rewrites the total to fit.
    padded.insert(padded.end(), 16368 - 100, 0);
    const std::uint32_t paddedTotal = static_cast<std::uint32_t>(padded.size());
    // Writes the padded size into bytes 0 to 3, most significant byte first. The i = 0 byte is
    // size >> 24, and the i = 3 byte is the lowest one.
    for (int i = 0; i < 4; ++i)
        padded[i] = static_cast<unsigned char>(paddedTotal >> (24 - 8 * i));
    auto paddedCut = padded;
    // Breaks the picture inside the padded chunk, so the trailing zero bytes must not hide a cut
    // JPEG.
    paddedCut[36 + 99] = 0;
    auto displacedSound = SoundFrame();
    displacedSound[29] = 1;
    struct Case {
        const char* name;
        std::vector<unsigned char> chunk;
        std::size_t frames;
        bool clean;
    };
    // Each case gives the number of frames CheckKwpfChunk must report and whether it may report no
    // errors. A chunk can be counted and still be unclean, as with two pictures in one chunk.
    for (const auto& c : std::vector<Case>{
             {"picture", PictureFrame(100), 1, true},
             {"three sound frames", Join({SoundFrame(), SoundFrame(), SoundFrame()}), 3, true},
             {"two pictures in one chunk", Join({PictureFrame(50), PictureFrame(50)}), 2, false},
             {"bad magic", badMagic, 0, false},
             {"header length disagrees", badHeaderLength, 0, false},
             {"cut JPEG", truncatedJpeg, 1, false},
             {"picture filled up with zero bytes", padded, 1, true},
             {"cut JPEG filled up with zero bytes", paddedCut, 1, false},
             {"total beyond the chunk", wrongTotal, 0, false},
             {"partial sound frame", SoundFrame(575), 1, false},
             {"displacement sound frame", displacedSound, 0, false},
         }) {
        std::vector<fake::KwpfFrame> frames;
        std::vector<std::string> errors;
        CheckKwpfChunk(c.chunk.data(), c.chunk.size(), frames, errors);
        EXPECT_EQ(frames.size(), c.frames) << c.name;
        EXPECT_EQ(errors.empty(), c.clean) << c.name;
    }
}

TEST(FakeProjectorKwpf, Mp2FrameLengths) {
    struct Case {
        const char* name;
        unsigned char header[4];
        std::size_t length;
    };
    // The expected lengths follow 144 x bit rate / sample rate, plus one byte when padded. For
    // example, 192000 x 144 / 48000 = 576, plus 1 gives 577, and 128000 x 144 / 22050 rounds down
    // to 835, plus 1 gives 836. Zero marks a header the function must refuse.
    const Case cases[] = {
        {"192 kbit/s, 48 kHz, padding", {0xff, 0xfd, 0xa6, 0}, 577},
        {"192 kbit/s, 44.1 kHz", {0xff, 0xfd, 0xa0, 0}, 626},
        {"128 kbit/s, 32 kHz", {0xff, 0xfd, 0x88, 0}, 576},
        // MPEG-2 low sampling frequencies, Layer II: 1152 samples a frame as well.
        {"LSF 128 kbit/s, 24 kHz", {0xff, 0xf5, 0xc4, 0}, 768},
        {"LSF 128 kbit/s, 22.05 kHz, padding", {0xff, 0xf5, 0xc2, 0}, 836},
        {"LSF 160 kbit/s, 16 kHz", {0xff, 0xf5, 0xe8, 0}, 1440},
        {"LSF 8 kbit/s, 24 kHz", {0xff, 0xf5, 0x14, 0}, 48},
        {"not Layer II", {0xff, 0xfb, 0xa0, 0}, 0},
        {"LSF Layer III", {0xff, 0xf3, 0xc4, 0}, 0},
        {"MPEG-2.5", {0xff, 0xe5, 0xc4, 0}, 0},
        {"free bit rate", {0xff, 0xfd, 0x04, 0}, 0},
        {"reserved rate", {0xff, 0xf5, 0xcc, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fake::Mp2FrameLength(c.header, 4), c.length) << c.name;
    }
}

}  // namespace
}  // namespace projection_test
