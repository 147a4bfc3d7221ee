// The chunked upload, its end, the job's deletion, the property reads and the threads.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/model_projection/ProjectionFixture.h"
#include "tests/platform_http/BlackHole.h"
#include "tests/support/TempFiles.h"

namespace projection_test {
namespace {

using tavex::pathwick::common::DisplayResolution;

// Fixture for tests that need an open stream: it adds opening the stream and waiting on the chunks
// the projector has recorded to what ProjectionTest gives.
class StreamTest : public ProjectionTest {
protected:
    // Starts the fake projector with the given options and opens a stream. Any failure or result
    // code aborts the test at once, so callers may assume an open, clean stream afterwards.
    void Open(const fake::Options& options = {}) {
        StartProjector(options);
        CResult result;
        ASSERT_TRUE(m_link->Initialize(&m_record, result, false));
        ASSERT_TRUE(result.GetCodes().empty());
    }
    // Polls the projector for up to 10 s until its latest upload has at least count chunks. It
    // returns false if there is no upload or too few chunks by then.
    bool WaitForChunks(std::size_t count) {
        return m_projector->WaitForUploads(
            [count](const auto& u) { return !u.empty() && u.back().chunkSizes.size() >= count; },
            std::chrono::seconds(10));
    }
};

// Each ExecuteProjection must become exactly one chunk. Finalize must write the end bytes and then
// delete the job, and the link must then be idle and able to open again.
TEST_F(StreamTest, FramesArriveOneChunkEachAndTheEndPrecedesTheDelete) {
    Open();
    const std::vector<std::size_t> sizes = {100, 5000, 70000};
    for (std::size_t size : sizes) {
        CResult result;
        EXPECT_TRUE(m_link->ExecuteProjection(PictureFrame(size), result));
        EXPECT_TRUE(result.GetCodes().empty());
    }
    EXPECT_TRUE(m_link->IsTranslateDataCompleted());
    CResult result;
    EXPECT_TRUE(m_link->Finalize(result, false));
    EXPECT_TRUE(result.GetCodes().empty());

    const auto uploads = m_projector->Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(uploads[0].endBytesSeen);
    // Each chunk is expected to be 36 bytes larger than its frame's payload. For example, the
    // 100-byte frame gives a 136-byte chunk and the 70000-byte frame gives 70036.
    EXPECT_EQ(uploads[0].chunkSizes,
              (std::vector<std::size_t>{36 + sizes[0], 36 + sizes[1], 36 + sizes[2]}));
    ASSERT_EQ(uploads[0].frames.size(), 3u);
    EXPECT_EQ(uploads[0].frames[2].payload.size(), sizes[2]);
    const auto lines = m_projector->RequestLines();
    ASSERT_FALSE(lines.empty());
    // The DELETE has to be the last request. That puts it after the upload whose end bytes were
    // checked above.
    EXPECT_EQ(lines.back(), "DELETE /service/projection/7");
    // Idle again: frames are refused without a code, and a new stream can be opened.
    EXPECT_FALSE(m_link->ExecuteProjection(PictureFrame(100), result));
    EXPECT_TRUE(result.GetCodes().empty());
    EXPECT_TRUE(m_link->Initialize(&m_record, result, false));
    EXPECT_TRUE(m_link->Finalize(result, false));
}

// A call carrying three sound frames at once is still one chunk. The projector keeps each received
// picture as a file in the given folder.
TEST_F(StreamTest, SoundBuffersAndSavedPictures) {
    const skvtest::TempFolder pictures("skv-pictures");
    const std::string folder = pictures.path().string();
    fake::Options options;
    options.pictureFolder = folder;
    Open(options);
    std::vector<unsigned char> sound;
    for (int i = 0; i < 3; ++i) {
        const auto frame = SoundFrame();
        sound.insert(sound.end(), frame.begin(), frame.end());
    }
    CResult result;
    EXPECT_TRUE(m_link->ExecuteProjection(PictureFrame(300), result));
    EXPECT_TRUE(m_link->ExecuteProjection(sound, result));
    EXPECT_TRUE(m_link->ExecuteProjection(PictureFrame(400), result));
    EXPECT_TRUE(m_link->Finalize(result, false));
    const auto uploads = m_projector->Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    // Traced: picture 300 gives 336 and picture 400 gives 436. The sound call gives one chunk of
    // three frames at 36 + 576 bytes each, and the frame count of 5 confirms they stay three
    // frames.
    EXPECT_EQ(uploads[0].chunkSizes, (std::vector<std::size_t>{336, 3 * (36 + 576), 436}));
    ASSERT_EQ(uploads[0].frames.size(), 5u);
    EXPECT_EQ(uploads[0].frames[1].fourcc, "mp2 ");
    // The second picture's 400-byte payload is expected under this name.
    const auto saved = std::filesystem::path(folder) / "picture-2.jpg";
    EXPECT_EQ(std::filesystem::file_size(saved), 400u);
}

// Finalize with true must close the upload without its end bytes and leave the job on the
// projector.
TEST_F(StreamTest, AbortWritesNoEndAndSendsNoDelete) {
    Open();
    CResult result;
    ASSERT_TRUE(m_link->ExecuteProjection(PictureFrame(64), result));
    EXPECT_TRUE(m_link->Finalize(result, true));
    ASSERT_TRUE(m_projector->WaitForUploads(
        [](const auto& u) { return u.size() == 1 && u[0].finished; }, std::chrono::seconds(10)));
    EXPECT_FALSE(m_projector->Uploads()[0].endBytesSeen);
    // rfind with position 0 matches only at the start of the line, so this asserts that no request
    // line begins with DELETE.
    for (const auto& line : m_projector->RequestLines())
        EXPECT_NE(line.rfind("DELETE", 0), 0u);
    // The projector still holds the job: a retry resumes it.
    EXPECT_TRUE(m_link->Initialize(&m_record, result, true));
    EXPECT_TRUE(m_link->Finalize(result, false));
    EXPECT_TRUE(result.GetCodes().empty());
}

TEST_F(StreamTest, FrameBeforeOpenOrEmptyFrame) {
    StartProjector();
    CResult result;
    EXPECT_FALSE(m_link->ExecuteProjection(PictureFrame(64), result));
    EXPECT_TRUE(result.GetCodes().empty());
    // An empty frame fails with code 1. The frame sent before any stream was opened failed with no
    // code at all.
    EXPECT_FALSE(m_link->ExecuteProjection({}, result));
    EXPECT_EQ(result.GetCodes(), std::vector<int>{1});
}

// The fake projector drops the upload after its first chunk.
TEST_F(StreamTest, DroppedUploadFailsAFrameWith19) {
    fake::Options options;
    options.dropStreamAfterChunks = 1;
    Open(options);
    CResult result;
    bool failed = false;
    // Which frame first fails is not fixed, so frames of 60000 bytes are sent until one fails,
    // giving up after 200.
    for (int i = 0; i < 200 && !failed; ++i) {
        failed = !m_link->ExecuteProjection(PictureFrame(60000), result);
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(result.GetCodes(), std::vector<int>{19});
    EXPECT_TRUE(m_link->IsTranslateDataCompleted());
    // The end cannot be written either: Finalize reports it, yet closes everything, so the
    // retry can open a new stream at once.
    CResult closing;
    EXPECT_FALSE(m_link->Finalize(closing, false));
    EXPECT_EQ(closing.GetCodes(), std::vector<int>{19});
    // Restore normal projector behaviour so that only the reopening is tested here.
    m_projector->SetOptions(fake::Options{});
    CResult reopening;
    EXPECT_TRUE(m_link->Initialize(&m_record, reopening, true));
    EXPECT_TRUE(reopening.GetCodes().empty());
    EXPECT_TRUE(m_link->Finalize(reopening, false));
    const auto lines = m_projector->RequestLines();
    // The retry runs as job 8 and is deleted once. Job 7, whose upload broke, is never deleted.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DELETE /service/projection/8"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DELETE /service/projection/7"), 0);
}

TEST_F(StreamTest, FailedDeleteOnlyLogsAndTheLinkIsIdle) {
    Open();
    // The job's DELETE is scripted to answer 404. Finalize must still succeed with no code, and
    // the link must open again.
    m_projector->Script("DELETE", "/service/projection/7", {404, "{}"});
    CResult result;
    EXPECT_TRUE(m_link->Finalize(result, false));
    EXPECT_TRUE(result.GetCodes().empty());
    EXPECT_TRUE(m_link->Initialize(&m_record, result, true));
    EXPECT_TRUE(m_link->Finalize(result, false));
}

// The projector stops answering after the first chunk, so the end bytes get no reply. The
// time-outs are shortened to keep the wait brief.
TEST_F(StreamTest, EndWithoutAReplyFails16AndSkipsTheDelete) {
    fake::Options options;
    options.stallStreamAfterChunks = 1;
    m_link->Client().SetTimeouts({std::chrono::milliseconds(1000), std::chrono::milliseconds(1000),
                                  std::chrono::milliseconds(200)});
    Open(options);
    CResult result;
    ASSERT_TRUE(m_link->ExecuteProjection(PictureFrame(64), result));
    // Wait until the chunk has arrived, so the stall hits the end written by Finalize and not the
    // frame.
    ASSERT_TRUE(WaitForChunks(1));
    EXPECT_FALSE(m_link->Finalize(result, false));
    EXPECT_EQ(result.GetCodes(), std::vector<int>{16});
    for (const auto& line : m_projector->RequestLines())
        EXPECT_NE(line.rfind("DELETE", 0), 0u);
}

// The raw request bytes are checked by a separate Python script instead of the fake projector's
// own parsing.
TEST_F(StreamTest, RawUploadReadByAnIndependentParser) {
    fake::Options options;
    options.checkKwpf = false;  // plain bytes, not KWPF frames
    Open(options);
    // In hex chunk sizes these are 10, ff and 493e0, as the expected output below shows.
    for (std::size_t size : {16u, 255u, 300000u}) {
        CResult result;
        ASSERT_TRUE(m_link->ExecuteProjection(std::vector<unsigned char>(size, 0x42), result));
    }
    CResult result;
    ASSERT_TRUE(m_link->Finalize(result, false));
    const auto uploads = m_projector->Uploads();
    ASSERT_EQ(uploads.size(), 1u);

    // mkstemp replaces the XXXXXX and creates the file. It is closed at once and rewritten with
    // the raw bytes, and the path is handed to the script.
    char path[] = "/tmp/skv-upload-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path, std::ios::binary)
        .write(uploads[0].raw.data(), static_cast<std::streamsize>(uploads[0].raw.size()));
    const std::string command = std::string("/usr/bin/python3 ") + SKV_H11_CHECK + " " + path;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    // Zero means the script exited normally with status 0. Its output is printed if it did not.
    const int status = pclose(pipe);
    unlink(path);
    EXPECT_EQ(status, 0) << output;
    // The expected lines are the request line, each chunk size in hex, and a final end line.
    EXPECT_EQ(output, "PUT /service/projection/7\n10\nff\n493e0\nend b'AAA'\n");
}

// The reported capability is WXGA in every case, with the model name passed through. The size
// follows the table: XGA gives 1024x768, WXGA 1280x800, and SXGA keeps the 1280x800 capability but
// reads as resolution 0x0.
TEST_F(ProjectionTest, CapabilityAndResolutionFromTheProperty) {
    struct Case {
        std::string reported;
        std::uint32_t capabilityWidth, capabilityHeight;
        int width, height;
    };
    for (const auto& c : std::vector<Case>{{"XGA", 1024, 768, 1024, 768},
                                           {"WXGA", 1280, 800, 1280, 800},
                                           {"SXGA", 1280, 800, 0, 0}}) {
        fake::Options options;
        options.resolution = c.reported;
        options.modelName = "VT KR7411Z";
        StartProjector(options);
        CResult result;
        DisplayResolution capability;
        ASSERT_TRUE(m_link->GetProjectorCapability(capability, &m_record, result));
        EXPECT_EQ(capability.name, "WXGA") << c.reported;
        EXPECT_EQ(capability.width, c.capabilityWidth) << c.reported;
        EXPECT_EQ(capability.height, c.capabilityHeight) << c.reported;
        EXPECT_EQ(capability.model, "VT KR7411Z");
        int width = -1, height = -1;
        ASSERT_TRUE(m_link->GetProjectorResolution(width, height, &m_record, result));
        EXPECT_EQ(width, c.width) << c.reported;
        EXPECT_EQ(height, c.height) << c.reported;
        EXPECT_TRUE(result.GetCodes().empty());
    }
}

// A failed property read returns code 23 and leaves the caller's structure untouched, which the
// preset name proves.
TEST_F(ProjectionTest, FailedPropertyLeavesTheCapabilityAlone) {
    StartProjector();
    m_projector->Script("GET", "/property", {404, "{}"});
    DisplayResolution capability;
    capability.name = "kept";
    CResult result;
    EXPECT_FALSE(m_link->GetProjectorCapability(capability, &m_record, result));
    EXPECT_EQ(capability.name, "kept");
    EXPECT_EQ(result.GetCodes(), std::vector<int>{23});
}

// A Cancel while nothing is in flight succeeds and refuses later requests with no code and without
// sending them, until ResetCancel.
TEST_F(StreamTest, CancelWithNothingInFlightRefusesRequestsUntilReset) {
    Open();
    // The upload's request is recorded by the projector's thread, maybe after Open returned.
    ASSERT_TRUE(m_projector->WaitForUploads([](const auto& u) { return !u.empty(); },
                                            std::chrono::seconds(10)));
    // The request count is taken only after the upload is recorded. Otherwise a late recording
    // could look like a refused request that went out.
    const std::size_t before = m_projector->RequestLines().size();
    CResult result;
    std::string input;
    EXPECT_TRUE(m_link->Cancel(result));
    // Two calls show the refusal lasts and is not used up by one request.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(m_link->GetInputMode(input, result));
    }
    EXPECT_TRUE(result.GetCodes().empty());
    EXPECT_EQ(m_projector->RequestLines().size(), before) << "a refused request went out";
    m_link->ResetCancel();
    EXPECT_TRUE(m_link->GetInputMode(input, result));
    EXPECT_EQ(input, "NETWORK1");
    EXPECT_TRUE(m_link->Finalize(result, false));
}

// Frames sent from one thread must all succeed while other threads keep reading state and issuing
// Cancel. Each of the 50 frames must still arrive as its own chunk, followed by the end bytes.
TEST_F(StreamTest, FramesFromOneThreadWhileOthersReadStateAndCancel) {
    Open();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            CResult result;
            std::string input;
            m_link->GetInputMode(input, result);
            m_link->IsTranslateDataCompleted();
        }
    });
    std::thread canceller([&] {
        for (int i = 0; i < 20 && !done; ++i) {
            CResult result;
            m_link->Cancel(result);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int i = 0; i < 50; ++i) {
        CResult result;
        ASSERT_TRUE(m_link->ExecuteProjection(PictureFrame(2000 + i), result));
    }
    // done is set only after this join, so the canceller runs all 20 cancels while frames are
    // being sent.
    canceller.join();
    done = true;
    reader.join();
    CResult result;
    EXPECT_TRUE(m_link->Finalize(result, false));
    const auto uploads = m_projector->Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].chunkSizes.size(), 50u);
    EXPECT_TRUE(uploads[0].endBytesSeen);
}

}  // namespace
}  // namespace projection_test

namespace projection_test {
namespace {

// Points the link at a BlackHole port and cancels once, 300 ms into the capability read.
TEST_F(ProjectionTest, CancelEndsASendThatHangsInTheHandshake) {
    BlackHole hole;
    m_record.SetIPAddress(L"127.0.0.1");
    m_record.SetPort(std::to_wstring(hole.Port()));
    // One cancel, once the send is inside the handshake: a cancel before it would refuse the
    // request without a code.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        CResult ignored;
        m_link->Cancel(ignored);
    });
    const auto start = std::chrono::steady_clock::now();
    CResult result;
    DisplayResolution capability;
    const bool read = m_link->GetProjectorCapability(capability, &m_record, result);
    canceller.join();
    EXPECT_FALSE(read);
    // The cancelled send ends the read with code 15.
    EXPECT_EQ(result.GetCodes(), std::vector<int>{15});
    // Far below the 60 s connect time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace projection_test
