/*
 * Checks the GIF reader, the animated picture control, the image resource generator and the PNG
 * loader's failure question against each other and against outside tools. GIFs are built in memory
 * with WriteGif, written to temporary folders, and their frames are compared with what the
 * gifsicle command reports. The same mixed GIF then drives CPictureEx through the Qt event loop,
 * so playback and disposal can be checked pixel by pixel on its canvas. The PNG tests queue modal
 * answers through CModalAnswers, and the fixture clears them after every test.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <QMessageBox>

#include "platform/ui/GifFile.h"
#include "platform/ui/ModalAnswers.h"
#include "resources/images/ImageResources.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempFiles.h"
#include "tests/view/QtTestEnvironment.h"
#include "view/PngResource.h"
#include "view/controls/PictureEx.h"

namespace tavex::pathwick::view {
namespace {

namespace fs = std::filesystem;
using platform::ui::GifWriterFrame;
using platform::ui::ParseGif;
using platform::ui::WriteGif;
using skvtest::ProcessEventsFor;
using skvtest::ProcessEventsUntil;

using skvtest::RunCommand;
using skvtest::TempFolder;

// Writes the whole byte array as binary, so the GIF bytes reach the disk unchanged for gifsicle to
// read.
void WriteFile(const fs::path& path, const QByteArray& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

// Reads the file as binary into one string and copies it into a QByteArray; a missing file gives
// an empty array.
QByteArray ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Builds one frame whose every pixel uses the same palette index, so a frame paints a solid
// rectangle of one colour at (left, top).
GifWriterFrame Frame(int left, int top, int w, int h, int delay, int disposal, std::uint8_t index) {
    GifWriterFrame frame;
    frame.left = left;
    frame.top = top;
    frame.width = w;
    frame.height = h;
    frame.delay = delay;
    frame.disposal = disposal;
    // One index per pixel, w*h in all, for example 10*8 = 80 entries for the second mixed frame.
    frame.indices.assign(static_cast<size_t>(w * h), index);
    return frame;
}

// A GIF with mixed delays, disposals, places and one frame without a control block.
QByteArray MixedGif() {
    // Index 0 is white, 1 red, 2 green and 3 blue. The frames use these indices in order: red full
    // canvas, green 10x8 at (5,4), blue 12x12 at (20,10), green 30x20 at (1,2), then red 8x8 with
    // delay -1, which the test reads back as the frame that has no control block.
    const std::vector<QRgb> palette = {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 128, 0),
                                       qRgb(0, 0, 255)};
    return WriteGif(
        40, 30, palette,
        {Frame(0, 0, 40, 30, 5, 1, 1), Frame(5, 4, 10, 8, 20, 2, 2), Frame(20, 10, 12, 12, 0, 3, 3),
         Frame(1, 2, 30, 20, 150, 0, 2), Frame(0, 0, 8, 8, -1, 0, 1)},
        true);
}

// Defaults stand for what gifsicle leaves out: a position of 0,0 when no "at" part is printed, and
// a delay of -1 when no delay line follows the image.
struct InfoFrame {
    int width = 0, height = 0, left = 0, top = 0, delay = -1;
    int disposal = 0;
};

// Frames as gifsicle --info reports them.
std::vector<InfoFrame> GifsicleInfo(const fs::path& file) {
    // Runs gifsicle with stderr merged into the output, so an error message simply yields no image
    // lines and an empty frame list.
    const std::string info = RunCommand("gifsicle --info '" + file.string() + "' 2>&1");
    std::vector<InfoFrame> frames;
    // Matches "+ image #N WxH" with an optional " at L,T"; group 3 only matches when the position
    // is printed.
    const std::regex image(R"(\+ image #\d+ (\d+)x(\d+)(?: at (\d+),(\d+))?)");
    const std::regex disposal(R"(disposal (\w+))");
    const std::regex delay(R"(delay (\d+(?:\.\d+)?)s)");
    // gifsicle's disposal names mapped onto the numbers the reader uses; an unknown name makes
    // at() throw std::out_of_range.
    const std::map<std::string, int> disposals = {
        {"none", 0}, {"asis", 1}, {"background", 2}, {"previous", 3}};
    std::istringstream lines(info);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, image)) {
            InfoFrame frame;
            frame.width = std::stoi(m[1]);
            frame.height = std::stoi(m[2]);
            if (m[3].matched) {
                frame.left = std::stoi(m[3]);
                frame.top = std::stoi(m[4]);
            }
            frames.push_back(frame);
            continue;
        }
        // Lines before the first image line describe the whole file, so they are skipped.
        if (frames.empty()) {
            continue;
        }
        if (std::regex_search(line, m, disposal)) {
            frames.back().disposal = disposals.at(m[1]);
        }
        if (std::regex_search(line, m, delay)) {
            // gifsicle prints seconds, and the reader keeps hundredths: "0.2s" becomes
            // lround(0.2*100) = 20, and "1.5s" becomes 150.
            frames.back().delay = static_cast<int>(std::lround(std::stod(m[1]) * 100));
        }
    }
    return frames;
}

// Compares frame count, size, position, disposal and delay of each frame, then decodes each frame
// so a parse that only looks right still fails.
void ExpectAgreesWithGifsicle(const fs::path& file) {
    const auto gif = ParseGif(ReadFile(file));
    ASSERT_TRUE(gif) << file;
    const auto info = GifsicleInfo(file);
    ASSERT_EQ(gif->frames.size(), info.size()) << file;
    for (size_t i = 0; i < info.size(); ++i) {
        const auto& ours = gif->frames[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(ours.width, info[i].width);
        EXPECT_EQ(ours.height, info[i].height);
        EXPECT_EQ(ours.left, info[i].left);
        EXPECT_EQ(ours.top, info[i].top);
        EXPECT_EQ(ours.disposal, info[i].disposal);
        // gifsicle leaves out a zero delay and a frame without a control block.
        EXPECT_EQ(ours.delay <= 0 ? -1 : ours.delay, info[i].delay <= 0 ? -1 : info[i].delay);
        EXPECT_FALSE(platform::ui::DecodeGifFrame(ours).isNull());
    }
}

TEST(GifReaderTest, AgreesWithGifsicleOnOurGifAndOnOneMadeByImageMagick) {
    TempFolder folder;
    const fs::path ours = folder.path() / "mixed.gif";
    WriteFile(ours, MixedGif());
    ExpectAgreesWithGifsicle(ours);
    const auto gif = ParseGif(MixedGif());
    ASSERT_TRUE(gif);
    // Frame 4 has no control block, so its delay reads as -1 rather than 0.
    EXPECT_EQ(gif->frames[4].delay, -1);
    EXPECT_EQ(gif->frames[1].delay, 20);
    EXPECT_EQ(gif->frames[2].disposal, 3);

    const fs::path theirs = folder.path() / "magick.gif";
    // ImageMagick writes three 30x20 frames with delays 7, 25 and 130 and disposals background,
    // previous and none, so the reader is checked against a file it did not write itself.
    RunCommand(
        "convert -delay 7 -dispose Background -size 30x20 xc:red -delay 25 -dispose Previous "
        "-size 30x20 xc:blue -delay 130 -dispose None -size 30x20 xc:green '" +
        theirs.string() + "' 2>&1");
    ASSERT_TRUE(fs::exists(theirs));
    ExpectAgreesWithGifsicle(theirs);
    EXPECT_EQ(ParseGif(ReadFile(theirs))->frames.size(), 3u);
}

TEST(GifReaderTest, ShortOrMalformedFilesAreRefusedCleanly) {
    const QByteArray gif = MixedGif();
    const auto parsed = ParseGif(gif);
    ASSERT_TRUE(parsed);
    const int firstImageEnd = 13 + 768 + 19 + 8 + 10 + 1 + 5;  // somewhere in frame 1's data
    struct Case {
        const char* what;
        qsizetype length;
        bool refused;
    };
    // Each length keeps only the first bytes of the GIF; refused means ParseGif returns no value.
    // The sum above is 824 bytes, past the 13-byte header and screen descriptor and the table that
    // "colour table cut" stops inside.
    const Case cases[] = {
        {"empty", 0, true},
        {"signature only", 3, true},
        {"header cut", 10, true},
        {"colour table cut", 13 + 100, true},
        {"inside the first frame", firstImageEnd, true},
        {"whole but the trailer", gif.size() - 1, false},
    };
    for (const Case& c : cases) {
        const auto result = ParseGif(gif.left(c.length));
        EXPECT_EQ(!result.has_value(), c.refused) << c.what;
    }
    // Cut inside a later frame: the frames before it are kept.
    const auto cut = ParseGif(gif.left(gif.size() - 40));
    ASSERT_TRUE(cut);
    EXPECT_LT(cut->frames.size(), parsed->frames.size());
    EXPECT_FALSE(ParseGif(QByteArray("PNG\x0d\x0a\x1a\x0a....", 11)));

    // Random cuts and bytes never read outside the data (the asan build watches).
    std::mt19937 random(7);
    // The fixed seed 7 makes the 500 damaged inputs the same on each run. Each input is a
    // random-length prefix with up to four random bytes overwritten; the result is ignored, and
    // only reading out of bounds would fail here.
    for (int i = 0; i < 500; ++i) {
        QByteArray damaged = gif.left(static_cast<qsizetype>(random() % gif.size()));
        for (int flips = 0; flips < 4 && !damaged.isEmpty(); ++flips) {
            damaged[static_cast<qsizetype>(random() % damaged.size())] =
                static_cast<char>(random());
        }
        const QByteArray copy(damaged.constData(), damaged.size());  // exact-size buffer
        (void)ParseGif(copy);
    }
}

TEST(PictureExTest, PlaysOnTheUiThreadAndStopsWithinOneFrame) {
    CPictureEx picture;
    const QByteArray gif = MixedGif();
    ASSERT_TRUE(picture.LoadPicture(reinterpret_cast<const std::uint8_t*>(gif.constData()),
                                    static_cast<size_t>(gif.size())));
    EXPECT_EQ(picture.FrameCount(), 5u);
    EXPECT_EQ(picture.DisplaySize(), QSize(40, 30));
    // StartPlayback returns false for an animation but still shows frame 0 at once, which is why
    // FramesShown is already 1 and pixel (20,15) is red.
    EXPECT_FALSE(picture.StartPlayback());  // an animation reports false, as before
    EXPECT_TRUE(picture.IsPlaying());
    EXPECT_EQ(picture.FramesShown(), 1u);
    EXPECT_EQ(picture.Canvas().pixelColor(20, 15), QColor(255, 0, 0));
    ASSERT_TRUE(ProcessEventsUntil([&] { return picture.FramesShown() >= 3; }));
    // After the stop, 400 ms of events must not advance the count.
    picture.StopPlayback();
    const size_t shown = picture.FramesShown();
    ProcessEventsFor(400);
    EXPECT_EQ(picture.FramesShown(), shown);
    EXPECT_FALSE(picture.IsPlaying());
}

TEST(PictureExTest, DisposalsRestoreWhatTheyPromise) {
    CPictureEx picture;
    const QByteArray gif = MixedGif();
    ASSERT_TRUE(picture.LoadPicture(reinterpret_cast<const std::uint8_t*>(gif.constData()),
                                    static_cast<size_t>(gif.size())));
    picture.StartPlayback();  // frame 0: red everywhere (kept)
    ASSERT_TRUE(ProcessEventsUntil([&] { return picture.FramesShown() == 2; }));
    // (6,5) lies inside frame 1's area, x 5..14 and y 4..11.
    EXPECT_EQ(picture.Canvas().pixelColor(6, 5), QColor(0, 128, 0));  // frame 1 drawn
    ASSERT_TRUE(ProcessEventsUntil([&] { return picture.FramesShown() == 3; }));
    // Frame 1 was disposed to the background; frame 2 (blue) is on, saved area under it.
    EXPECT_NE(picture.Canvas().pixelColor(6, 5), QColor(0, 128, 0));
    // (25,15) lies inside frame 2's area, x 20..31 and y 10..21.
    EXPECT_EQ(picture.Canvas().pixelColor(25, 15), QColor(0, 0, 255));
    ASSERT_TRUE(ProcessEventsUntil([&] { return picture.FramesShown() == 4; }));
    // Frame 2 restored what was under it (red) before frame 3 drew at (1,2)-(30,21).
    EXPECT_EQ(picture.Canvas().pixelColor(33, 15), QColor(255, 0, 0));
    picture.StopPlayback();
}

TEST(PictureExTest, ProgressAnimationHasItsFramesAndAStillPictureShowsAtOnce) {
    CPictureEx picture;
    ASSERT_TRUE(picture.LoadGifResource());
    // The progress animation resource is 32 frames of 256x20, each with a 10-hundredths delay and
    // disposal 1.
    EXPECT_EQ(picture.FrameCount(), 32u);
    EXPECT_EQ(picture.DisplaySize(), QSize(256, 20));
    const auto* resource = resources::FindImageResource(resources::ImageKind::eGif, 300);
    ASSERT_NE(resource, nullptr);
    const auto gif = ParseGif(resource->data, resource->size);
    ASSERT_TRUE(gif);
    for (const auto& frame : gif->frames) {
        EXPECT_EQ(frame.delay, 10);
        EXPECT_EQ(frame.disposal, 1);
    }
    // After ClearPicture the control is not ready and StartPlayback refuses.
    picture.ClearPicture();
    EXPECT_FALSE(picture.IsReady());
    EXPECT_FALSE(picture.StartPlayback());

    const auto* png = resources::FindImageResource(resources::ImageKind::ePng, 390);
    ASSERT_NE(png, nullptr);
    ASSERT_TRUE(picture.LoadPicture(png->data, png->size));
    // A still PNG makes StartPlayback return true and takes the PNG's own size.
    EXPECT_TRUE(picture.StartPlayback());
    EXPECT_EQ(picture.DisplaySize(), QSize(105, 20));
}

// ---- the picture generator ----

TEST(ImageGeneratorTest, EveryPictureTheWindowsNameIsThereAtItsSize) {
    using resources::ImageKind;
    struct Expected {
        ImageKind kind;
        std::vector<int> ids;
        // An empty size only checks the decoded image against the width and height recorded in the
        // resource.
        QSize size;  // empty: any size
    };
    const Expected expected[] = {
        {ImageKind::ePng, {388, 389, 390, 391}, {105, 20}},
        {ImageKind::ePng, {382, 383, 384, 385, 386}, {68, 28}},
        {ImageKind::ePng, {342, 343, 344, 348, 349, 350, 351, 352, 353}, {15, 15}},
        {ImageKind::ePng, {387}, {352, 56}},
        {ImageKind::ePng, {225, 226, 227, 228, 236, 237, 327, 370, 371, 372, 373}, {}},
        {ImageKind::eBitmap, {217, 218, 242, 282, 307, 331, 336}, {}},
        {ImageKind::eBitmap, {213}, {400, 248}},
        {ImageKind::eBitmap, {214}, {720, 392}},
        {ImageKind::eIcon, {128}, {}},
    };
    for (const Expected& e : expected) {
        for (const int id : e.ids) {
            const auto* resource = resources::FindImageResource(e.kind, id);
            ASSERT_NE(resource, nullptr) << id;
            const QImage image = QImage::fromData(resource->data, static_cast<int>(resource->size));
            ASSERT_FALSE(image.isNull()) << id;
            // The recorded width and height must match the decoded data, so code that lays out by
            // the record agrees with what is drawn.
            EXPECT_EQ(image.size(), QSize(resource->width, resource->height)) << id;
            if (!e.size.isEmpty()) {
                EXPECT_EQ(image.size(), e.size) << id;
            }
        }
    }
    // Same-set images share a size, so a button's looks line up.
    const auto sizeOf = [](int id) {
        // Only the widths are compared.
        return resources::FindImageResource(resources::ImageKind::ePng, id)->width;
    };
    EXPECT_EQ(sizeOf(370), sizeOf(373));
    EXPECT_EQ(sizeOf(225), sizeOf(228));
}

TEST(ImageGeneratorTest, RunsAgainToTheSameBytes) {
    TempFolder one;
    TempFolder two;
    // Qt's painter threads are not instrumented in the sanitizer builds.
    const std::string generator =
        std::string("ASAN_OPTIONS=detect_leaks=0 TSAN_OPTIONS=report_bugs=0 ") + SKV_IMAGEGEN;
    // Runs the generator twice into two folders; each run must exit with status 0 before the
    // outputs are compared byte for byte.
    ASSERT_EQ(std::system((generator + " '" + one.path().string() + "'").c_str()), 0);
    ASSERT_EQ(std::system((generator + " '" + two.path().string() + "'").c_str()), 0);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(one.path())) {
        const QByteArray a = ReadFile(entry.path());
        const QByteArray b = ReadFile(two.path() / entry.path().filename());
        EXPECT_EQ(a, b) << entry.path().filename();
        ++files;
    }
    // One more file than there are registered image resources is expected in the output folder.
    EXPECT_EQ(files, static_cast<int>(resources::AllImageResources().size()) + 1);
    // What gifsicle reads from the generated animation.
    const auto info = GifsicleInfo(one.path() / "gif_300.gif");
    // gifsicle must see the same 32 frames, sizes, delays and disposal that ParseGif reads from
    // the resource above.
    ASSERT_EQ(info.size(), 32u);
    for (const auto& frame : info) {
        EXPECT_EQ(frame.width, 256);
        EXPECT_EQ(frame.height, 20);
        EXPECT_EQ(frame.delay, 10);
        EXPECT_EQ(frame.disposal, 1);
    }
}

// ---- the PNG loader's question ----

class PngLoaderTest : public ::testing::Test {
protected:
    // Clears queued answers and recorded texts so an unused answer cannot reach the next test.
    void TearDown() override { platform::ui::CModalAnswers::Clear(); }
};

TEST_F(PngLoaderTest, MissingPictureAsksYesGoesOnWithout) {
    EXPECT_NE(LoadPngResource(nullptr, 390), nullptr);
    platform::ui::CModalAnswers::SetNextAnswer(QMessageBox::Yes);
    // Id 9999 is missing, so the loader asks its question; the queued Yes lets it return null and
    // go on, and the asked text is recorded.
    EXPECT_EQ(LoadPngResource(nullptr, 9999), nullptr);
    EXPECT_EQ(platform::ui::CModalAnswers::AnsweredTexts(),
              std::vector<std::wstring>{kPngFailureText});
    CGdiPlusBitmapResource bitmap;
    // A missing id fails Load and leaves the object not loaded, even after an earlier successful
    // Load.
    EXPECT_TRUE(bitmap.Load(391));
    EXPECT_FALSE(bitmap.Load(9999));
    EXPECT_FALSE(bitmap.IsLoaded());
}

TEST_F(PngLoaderTest, MissingPictureAnsweredNoEndsTheProgram) {
    // The threadsafe style runs the death test in a freshly started process, not a fork of one
    // that already has Qt running. Answering No must exit with code 1, and "" accepts any output.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::ui::CModalAnswers::SetNextAnswer(QMessageBox::No);
            LoadPngResource(nullptr, 9999);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace tavex::pathwick::view
