// The fake projector's own checks of the upload must catch what a broken client sends.
#include <gtest/gtest.h>

#include "tests/model_projection/ProjectionFixture.h"
#include "tools/fake-projector/KwpfCheck.h"

namespace projection_test {
namespace {

using fake::CheckKwpfChunk;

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
    badHeaderLength[35] = 44;
    auto truncatedJpeg = PictureFrame(100);
    truncatedJpeg.back() = 0;
    auto wrongTotal = PictureFrame(100);
    wrongTotal[3] += 1;
    auto displacedSound = SoundFrame();
    displacedSound[29] = 1;
    struct Case {
        const char* name;
        std::vector<unsigned char> chunk;
        std::size_t frames;
        bool clean;
    };
    for (const auto& c : std::vector<Case>{
             {"picture", PictureFrame(100), 1, true},
             {"three sound frames", Join({SoundFrame(), SoundFrame(), SoundFrame()}), 3, true},
             {"two pictures in one chunk", Join({PictureFrame(50), PictureFrame(50)}), 2, false},
             {"bad magic", badMagic, 0, false},
             {"header length disagrees", badHeaderLength, 0, false},
             {"cut JPEG", truncatedJpeg, 1, false},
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
    const unsigned char padded[] = {0xff, 0xfd, 0xa6, 0};  // 192 kbit/s, 48 kHz, padding
    const unsigned char at44k[] = {0xff, 0xfd, 0xa0, 0};   // 192 kbit/s, 44.1 kHz
    const unsigned char layer3[] = {0xff, 0xfb, 0xa0, 0};  // not Layer II
    EXPECT_EQ(fake::Mp2FrameLength(padded, 4), 577u);
    EXPECT_EQ(fake::Mp2FrameLength(at44k, 4), 626u);
    EXPECT_EQ(fake::Mp2FrameLength(layer3, 4), 0u);
}

}  // namespace
}  // namespace projection_test
