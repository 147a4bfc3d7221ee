// The executor with its real link against the fake projector on loopback.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/model_projection/ProjectionFixture.h"
#include "tests/model_projection/executor_test_support.h"
#include "tools/fake-projector/FakeProjector.h"

namespace executor_test {
namespace {

namespace fake = tavex::tools::fakeprojector;
using Codes = std::vector<std::int32_t>;
using projection_test::PictureFrame;

// Sends one picture of `payload` bytes either through the single-frame overload or as a map under
// key 1, depending on the test parameter, so every test runs against both entry points. It returns
// only the codes this call added to a fresh result, and empty means no error was reported.
Codes Deliver(CProjectionExecutor& executor, Slot slot, std::size_t payload) {
    CResult result;
    if (slot == Slot::kOne) {
        executor.OnScreenCapturedEvent(PictureFrame(payload), result);
    } else {
        executor.OnScreenCapturedEvent(CapturedFrameMap{{1, PictureFrame(payload)}}, result);
    }
    return result.GetCodes();
}

// Each frame the tests send has a payload size unique to it, so the sizes in order show exactly
// which frames reached an upload and in what sequence.
std::vector<std::size_t> PayloadSizes(const fake::Upload& upload) {
    std::vector<std::size_t> sizes;
    for (const auto& frame : upload.frames) {
        sizes.push_back(frame.payload.size());
    }
    return sizes;
}

class ExecutorLoopbackTest : public ::testing::TestWithParam<Slot> {
protected:
    void SetUp() override {
        fake::Options options;
        // After three chunks the fake projector drops the stream, so frames 100, 101 and 102 fill
        // the first upload and end it.
        options.dropStreamAfterChunks = 3;
        m_projector = std::make_unique<fake::FakeProjector>(options);
        ASSERT_TRUE(m_projector->Start());
        // The record can only be built after Start, because the port is not known before then.
        m_record = LoopbackProjector(std::to_wstring(m_projector->Port()));
        m_executor = std::make_unique<CProjectionExecutor>(&m_engine);
    }
    void TearDown() override {
        // The executor is destroyed before the violations are read, so the requests it sends while
        // shutting down are also checked by the projector.
        m_executor.reset();
        EXPECT_EQ(m_projector->Violations(), std::vector<std::string>());
    }

    RecordingEngine m_engine;
    std::unique_ptr<fake::FakeProjector> m_projector;
    CProjectorImpl m_record;
    std::unique_ptr<CProjectionExecutor> m_executor;
};

TEST_P(ExecutorLoopbackTest, DroppedStreamIsResumedWithoutTouchingTheProjectorState) {
    CResult result;
    ASSERT_TRUE(m_executor->Initiate(&m_record, result))
        << ::testing::PrintToString(result.GetCodes());
    ASSERT_TRUE(m_executor->StartRequest(result));
    // The capability answer reaches the engine from another thread, so the test waits for it
    // instead of reading it at once.
    ASSERT_TRUE(m_engine.WaitFor([&] { return m_engine.capabilities.size() == 1; }));
    EXPECT_EQ(m_engine.capabilities[0].width, 1280u);
    EXPECT_EQ(m_engine.capabilities[0].model, "FP-100");

    for (std::size_t payload : {100, 101, 102}) {
        EXPECT_EQ(Deliver(*m_executor, GetParam(), payload), Codes());
    }
    ASSERT_TRUE(m_projector->WaitForUploads(
        [](const auto& u) { return u.size() == 1 && u[0].finished; }, kWait));
    fake::Options options;
    // Dropping is switched off before the retry, so the re-opened stream stays up for all four
    // frames the test expects in the second upload.
    options.dropStreamAfterChunks = -1;
    m_projector->SetOptions(options);
    // Only the requests from this point on are checked below, so the start-up requests do not
    // count.
    const std::size_t requestsBefore = m_projector->Requests().size();

    // The first write after the drop may still land in the socket's buffer; the failure
    // shows on that one or the next, and the frame after it re-opens the stream.
    std::size_t retriedPayload = 0;
    for (std::size_t payload = 200; payload < 210 && retriedPayload == 0; ++payload) {
        const Codes codes = Deliver(*m_executor, GetParam(), payload);
        // Code 86 marks the frame whose write failed and made the executor re-open the stream. The
        // loop stops at the first such frame, and up to ten frames are allowed for the failure to
        // show.
        if (codes == Codes{86}) {
            retriedPayload = payload;
        } else {
            EXPECT_EQ(codes, Codes());
        }
    }
    ASSERT_NE(retriedPayload, 0u) << "no retry";
    for (std::size_t payload : {300, 301, 302}) {
        EXPECT_EQ(Deliver(*m_executor, GetParam(), payload), Codes());
    }
    ASSERT_TRUE(m_projector->WaitForUploads(
        [](const auto& u) { return u.size() == 2 && u[1].frames.size() == 4; }, kWait));

    const auto requests = m_projector->Requests();
    std::vector<std::string> after;
    std::string postBody;
    for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
        after.push_back(requests[i].method + " " + requests[i].path);
        if (requests[i].method == "POST") {
            postBody = requests[i].body;
        }
    }
    // A resume must not send a new projector state, so no PUT /state may appear after the drop.
    EXPECT_EQ(std::count(after.begin(), after.end(), "PUT /state"), 0);
    EXPECT_EQ(std::count(after.begin(), after.end(), "POST /service/projection"), 1);
    EXPECT_EQ(postBody, "{\"exclusive\":\"resume\",\"update\":\"auto\"}");
    ASSERT_GE(after.size(), 3u);
    // The stream check, the resumed job and its upload, in this order, end the list.
    EXPECT_EQ(std::vector<std::string>(after.end() - 3, after.end()),
              (std::vector<std::string>{"GET /state", "POST /service/projection",
                                        "PUT " + m_projector->Uploads()[1].path}));
    // The resumed job streams to a new upload path rather than reusing the dropped one.
    EXPECT_NE(m_projector->Uploads()[1].path, m_projector->Uploads()[0].path);
    // The frame that hit the failure is sent again as the first frame of the new upload, so no
    // frame is lost. For example, if 201 failed, the sizes are 201, 300, 301, 302.
    EXPECT_EQ(PayloadSizes(m_projector->Uploads()[1]),
              (std::vector<std::size_t>{retriedPayload, 300, 301, 302}));
    EXPECT_TRUE(m_engine.ProjectionErrors().empty());

    ASSERT_TRUE(m_executor->StopRequest(result));
    const auto uploads = m_projector->Uploads();
    // Stopping closes the resumed upload with its end bytes and then deletes it, and that delete
    // is the last request the projector sees.
    EXPECT_TRUE(uploads[1].endBytesSeen);
    EXPECT_EQ(m_projector->RequestLines().back(), "DELETE " + uploads[1].path);
}

// The name generator turns the parameter into a readable suffix, OneFrame or FrameMap, for each
// instantiated test.
INSTANTIATE_TEST_SUITE_P(Slots, ExecutorLoopbackTest, ::testing::Values(Slot::kOne, Slot::kMap),
                         [](const auto& info) {
                             return std::string(info.param == Slot::kOne ? "OneFrame" : "FrameMap");
                         });

}  // namespace
}  // namespace executor_test
