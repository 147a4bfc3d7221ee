// A projector that vanishes for the whole retry window: every frame tries to re-open its
// stream, but the log keeps the first failure of the window and the outcome, and folds the
// repeats into one line with their count, so its size does not grow with the frames.
#include <gtest/gtest.h>

#include <string>

#include "model/projection/WinHTTPProjectionImpl.h"
#include "tests/model_projection/ProjectionFixture.h"
#include "tests/model_projection/executor_test_support.h"
#include "tests/support/LogCapture.h"
#include "tools/fake-projector/FakeProjector.h"

namespace executor_test {
namespace {

namespace fake = tavex::tools::fakeprojector;
using Codes = std::vector<std::int32_t>;
using projection_test::PictureFrame;
using tavex::pathwick::model::CWinHTTPProjectionImpl;

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The log of one outage that lasts the whole window, with `frames` frames (pictures and sound
// in turn) inside it.
std::string OutageLog(int frames) {
    skvtest::LogCapture log;
    auto clock = std::make_shared<FakeClock>(1000);
    fake::FakeProjector projector{fake::Options{}};
    RecordingEngine engine;
    CProjectionExecutor executor(&engine,
                                 std::unique_ptr<tavex::pathwick::model::INetworkProjection>(
                                     CWinHTTPProjectionImpl::Create()),
                                 clock, nullptr);
    EXPECT_TRUE(projector.Start());
    CProjectorImpl record = LoopbackProjector(std::to_wstring(projector.Port()));
    CResult result;
    EXPECT_TRUE(executor.Initiate(&record, result));
    EXPECT_TRUE(executor.StartRequest(result));
    EXPECT_TRUE(engine.WaitFor([&] { return engine.capabilities.size() == 1; }));
    executor.OnScreenCapturedEvent(PictureFrame(1000), result);
    EXPECT_EQ(result.GetCodes(), Codes());

    projector.Stop();
    for (int i = 0; i < frames; ++i) {
        CResult each;
        if (i % 2 == 0) {
            executor.OnScreenCapturedEvent(PictureFrame(2000 + i), each);
        } else {
            executor.OnScreenCapturedEvent(CapturedFrameMap{{2, PictureFrame(300)}}, each);
        }
        EXPECT_EQ(each.GetCodes(), Codes());
        clock->Advance(44000 / frames);
    }
    clock->Advance(1001 + 44000 % frames);
    CResult last;
    executor.OnScreenCapturedEvent(PictureFrame(5000), last);
    EXPECT_EQ(last.GetCodes(), Codes{69});
    EXPECT_TRUE(engine.WaitFor([&] { return engine.projectionErrors.size() == 1; }));
    executor.Terminate();
    return log.Take();
}

TEST(ExecutorRetryLog, AVanishedProjectorLeavesABoundedLogWithTheCount) {
    const std::string few = OutageLog(10);
    const std::string many = OutageLog(400);
    std::cout << "[ log      ] one outage over the whole window: 10 frames " << few.size()
              << " bytes, 400 frames " << many.size() << " bytes" << std::endl;
    // The first failure, one line for the repeats and the outcome, however many frames.
    EXPECT_LT(many.size(), few.size() + 200) << many;
    EXPECT_NE(many.find("Retry projection failed 400 more times in this window ("),
              std::string::npos)
        << many;
    EXPECT_NE(few.find("Retry projection failed 10 more times in this window ("), std::string::npos)
        << few;
    EXPECT_EQ(CountOf(many, "Retry projection next time !"), 1u) << many;
    EXPECT_EQ(CountOf(many, "Retry projection failed !"), 1u) << many;
}

// A window that ends otherwise: the stream comes back, or the projection is stopped. Either
// way the repeats are told once, with their count, before the outcome.
TEST(ExecutorRetryLog, RepeatsAreToldOnceWhenTheWindowEnds) {
    struct Row {
        const char* what;
        bool comesBack;
        const char* outcome;  // what follows the count line
    };
    for (const Row& row :
         {Row{"stream back", true, "Retry projection succeeded."}, Row{"stopped", false, ""}}) {
        SCOPED_TRACE(row.what);
        std::string log;
        {
            skvtest::LogCapture capture;
            Harness h;
            ASSERT_NO_FATAL_FAILURE(h.DriveTo(CProjectionExecutor::eRunning));
            h.script->executeResults = {false};
            h.script->initializeResults = {false, false, false, false, false};
            for (int i = 0; i < 6; ++i) {
                CResult result;
                h.executor->OnScreenCapturedEvent(PictureFrame(100 + i), result);
                EXPECT_EQ(result.GetCodes(), Codes());
                h.clock->Advance(1000);
            }
            CResult result;
            if (row.comesBack) {
                h.executor->OnScreenCapturedEvent(PictureFrame(200), result);
                EXPECT_EQ(result.GetCodes(), Codes{86});
            } else {
                EXPECT_TRUE(h.executor->StopRequest(result));
            }
            log = capture.Take();
        }
        EXPECT_EQ(CountOf(log, "Retry projection next time !"), 1u) << log;
        const std::size_t count = log.find("Retry projection failed 5 more times in this window");
        ASSERT_NE(count, std::string::npos) << log;
        EXPECT_EQ(CountOf(log, "more times in this window"), 1u) << log;
        EXPECT_NE(log.find(row.outcome, count), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace executor_test
