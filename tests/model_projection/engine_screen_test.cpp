// The engine with every real part on a private Xvfb: two fake projectors on loopback receive
// the stream, which is paused, resumed and ended.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "model/projection/ConnectEngineAdapters.h"
#include "tests/model_projection/engine_test_support.h"
#include "tests/support/XvfbServer.h"
#include "tools/fake-projector/FakeProjector.h"

namespace engine_test {
namespace {

using tavex::pathwick::model::MakeDefaultConnectEngineParts;
using tavex::pathwick::testing::MockSettings;
using tavex::tools::fakeprojector::FakeProjector;
using tavex::tools::fakeprojector::Options;
using tavex::tools::fakeprojector::Upload;
using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;

// manager must stay the first member. libjpeg hands error_exit a pointer to the jpeg_error_mgr,
// and the handler casts it back to JpegError to reach jump; that cast only lands on the struct
// because the manager sits at its start.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Width and height from the JPEG's header; 0 x 0 when it cannot be read.
std::pair<unsigned, unsigned> JpegSize(const std::vector<std::uint8_t>& data) {
    jpeg_decompress_struct info{};
    JpegError error{};
    // jpeg_std_error fills in libjpeg's default handlers, whose error_exit ends the process. It is
    // replaced right below so a bad JPEG returns 0 x 0 instead.
    info.err = jpeg_std_error(&error.manager);
    // A capture-less lambda converts to the plain function pointer that the C struct field
    // requires. It jumps back to the setjmp point and never returns.
    error.manager.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
    };
    // setjmp returns 0 on the first pass. It returns non-zero only after error_exit has jumped
    // back, at which point the partly built decompressor is destroyed.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return {0, 0};
    }
    jpeg_create_decompress(&info);
    // The cast matches the unsigned long size parameter of jpeg_mem_src. The decoder reads
    // straight from the vector, which must outlive the decompressor.
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    // Only the header is parsed, and image_width and image_height are valid after it. TRUE makes a
    // tables-only stream an error, which takes the 0 x 0 path.
    jpeg_read_header(&info, TRUE);
    const std::pair<unsigned, unsigned> size{info.image_width, info.image_height};
    jpeg_destroy_decompress(&info);
    return size;
}

// Looks only at the newest upload. For example, count 2 with a last frameCount of 3 gives true,
// and no uploads at all gives false.
bool HasFrames(const std::vector<Upload>& uploads, std::size_t count) {
    return !uploads.empty() && uploads.back().frameCount >= count;
}

TEST(EngineScreenTest, TwoProjectorsStreamPauseResumeAndEnd) {
    // A private X server with a 1366 x 768 screen at 24 bits. Setting DISPLAY with overwrite 1
    // replaces any inherited value, so the capture uses this server.
    skvtest::XvfbServer xvfb("1366x768x24");
    setenv("DISPLAY", xvfb.Display().c_str(), 1);

    Options xgaOptions;
    xgaOptions.resolution = "XGA";
    xgaOptions.modelName = "VT KR7310Z";
    xgaOptions.maxRecordedFrames = 4;
    Options wxgaOptions;
    wxgaOptions.resolution = "WXGA";
    wxgaOptions.modelName = "VT R6531Z";
    wxgaOptions.maxRecordedFrames = 4;
    FakeProjector xga(xgaOptions);
    FakeProjector wxga(wxgaOptions);
    ASSERT_TRUE(xga.Start());
    ASSERT_TRUE(wxga.Start());

    // NiceMock keeps calls without expectations quiet. The default LoadUserSettings appends one
    // newly created projector to the given list and reports success.
    NiceMock<MockSettings> settings;
    ON_CALL(settings, LoadUserSettings(_, _))
        .WillByDefault(Invoke([](ProjectorList& list, CResult&) {
            list.push_back(CProjector::CreateProjector());
            return true;
        }));
    // Declared outside the block so it outlives the engine, which holds a pointer to it after
    // AddListener.
    RecordingListener listener;
    {
        // The default parts are the real executors, capture and display. Only the sleeper is
        // swapped for one that returns at once, so the engine's waits cost no time.
        ConnectEngineParts parts = MakeDefaultConnectEngineParts();
        parts.sleeper = [](std::chrono::milliseconds) {};
        CConnectEngine engine(nullptr, &settings, std::move(parts));
        engine.AddListener(&listener);
        CResult result;
        ASSERT_TRUE(engine.Initiate(result));

        ProjectorList list = MakeProjectors({"P1", "P2"});
        list.front()->SetIPAddress(L"127.0.0.1");
        list.front()->SetPort(std::to_wstring(xga.Port()));
        list.back()->SetIPAddress(L"127.0.0.1");
        list.back()->SetPort(std::to_wstring(wxga.Port()));
        // On failure, the engine's codes are printed next to the assertion.
        ASSERT_TRUE(engine.Connect(list, result)) << ::testing::PrintToString(result.GetCodes());

        for (FakeProjector* projector : {&xga, &wxga}) {
            ASSERT_TRUE(
                projector->WaitForUploads([](const auto& uploads) { return HasFrames(uploads, 2); },
                                          std::chrono::seconds(20)));
            const Upload upload = projector->Uploads().back();
            ASSERT_FALSE(upload.frames.empty());
            EXPECT_EQ(upload.frames.front().fourcc, "jpeg");
            // Capture width 1024; the 1366 x 768 screen keeps its aspect inside 1024 x 768.
            const auto [width, height] = JpegSize(upload.frames.front().payload);
            // The 1366 x 768 screen scaled to width 1024 gives 768 * 1024 / 1366 ≈ 575.7, so the
            // frame is 576 high and fits inside 1024 x 768.
            EXPECT_EQ(width, 1024u);
            EXPECT_EQ(height, 576u);
        }

        // After the pause notice arrives, Take empties the recorded notices. The WaitFor after
        // Resume can then only match a new "pause 9", not the one from Pause.
        ASSERT_TRUE(engine.Pause(result));
        ASSERT_TRUE(listener.WaitFor("pause 9"));
        listener.Take();
        // Resuming must add at least one frame beyond the count seen at the pause. Only the XGA
        // fake is checked for this.
        const std::size_t framesAtPause = xga.Uploads().back().frameCount;
        ASSERT_TRUE(engine.Resume(result));
        ASSERT_TRUE(listener.WaitFor("pause 9"));
        EXPECT_TRUE(xga.WaitForUploads(
            [&](const auto& uploads) { return HasFrames(uploads, framesAtPause + 1); },
            std::chrono::seconds(20)));

        ASSERT_TRUE(engine.Disconnect(list, result));
        for (FakeProjector* projector : {&xga, &wxga}) {
            // Each fake must have received the end bytes on its latest upload, a DELETE of the
            // job, and no violations; the violations are printed if any.
            EXPECT_TRUE(projector->WaitForUploads(
                [](const auto& uploads) { return !uploads.empty() && uploads.back().endBytesSeen; },
                std::chrono::seconds(20)));
            bool deleted = false;
            for (const std::string& line : projector->RequestLines()) {
                // Same prefix test as in the loopback test: a match only at position 0.
                deleted |= line.rfind("DELETE /service/projection/", 0) == 0;
            }
            EXPECT_TRUE(deleted);
            EXPECT_TRUE(projector->Violations().empty())
                << ::testing::PrintToString(projector->Violations());
        }
        EXPECT_TRUE(engine.Finalize(result));
        CProjector::ClearProjectorList(list);
    }
    unsetenv("DISPLAY");
}

}  // namespace
}  // namespace engine_test
