// The engine with real projection executors against two fake projectors on loopback; the
// capture and the display are fakes.
#include "model/projection/ConnectEngineAdapters.h"
#include "tests/model_projection/engine_fixture.h"
#include "tools/fake-projector/FakeProjector.h"

namespace engine_test {
namespace {

using tavex::pathwick::model::CExecutorSlot;
using tavex::pathwick::model::CProjectionExecutor;
using tavex::tools::fakeprojector::FakeProjector;
using tavex::tools::fakeprojector::Options;

// EXPECT_TRUE rather than ASSERT_TRUE because a fatal gtest assertion can only be used in a
// function returning void. A failed Start is recorded as a test failure, but the projector is
// still returned.
std::unique_ptr<FakeProjector> StartProjector(const char* resolution, const char* model) {
    Options options;
    options.resolution = resolution;
    options.modelName = model;
    auto projector = std::make_unique<FakeProjector>(options);
    EXPECT_TRUE(projector->Start());
    return projector;
}

// Takes the fake world's parts and replaces only the executor factory. The capture bridge and the
// display stay fakes, while each slot gets a real CProjectionExecutor. Because the world's own
// factory is overwritten, world.executors stays empty in these tests.
class EngineLoopbackTest : public EngineFixture {
protected:
    ConnectEngineParts Parts() override {
        ConnectEngineParts parts = world.MakeParts();
        // The listener the engine passes in goes to the real executor, so capability answers
        // parsed from the fake projector's HTTP replies reach the engine through it.
        parts.executorFactory = [](IProjectorEventListener* listener) {
            return std::make_unique<CExecutorSlot>(std::make_unique<CProjectionExecutor>(listener));
        };
        return parts;
    }

    // Default member initializers run when the fixture is constructed, so each test gets two
    // freshly started fakes. Each listens on its own port, which the tests read back with Port().
    std::unique_ptr<FakeProjector> xga = StartProjector("XGA", "VT KR7310Z");
    std::unique_ptr<FakeProjector> wxga = StartProjector("WXGA", "VT R6531Z");
};

bool HasLine(const FakeProjector& projector, const std::string& prefix) {
    for (const std::string& line : projector.RequestLines()) {
        // rfind with position 0 can only match at index 0, so a result of 0 means the line starts
        // with prefix. The function returns false when the fake has recorded no lines.
        if (line.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// P1 is bound to the XGA fake and P2 to the WXGA fake. The expected capture size of 1024 x 768 is
// the XGA one, the smaller of the two.
TEST_F(EngineLoopbackTest, ConnectsBothAtTheSmallerSizeAndEndsBothJobs) {
    ProjectorList list = MakeProjectors({"P1", "P2"});
    // Overrides the 127.0.0.n addresses that MakeProjectors assigns, pointing both projectors at
    // loopback on each fake's own port.
    list.front()->SetIPAddress(L"127.0.0.1");
    list.front()->SetPort(std::to_wstring(xga->Port()));
    list.back()->SetIPAddress(L"127.0.0.1");
    list.back()->SetPort(std::to_wstring(wxga->Port()));
    requested.insert(requested.end(), list.begin(), list.end());

    CResult result;
    ASSERT_TRUE(engine->Connect(list, result));
    // No codes at all, so the connect reported neither an error nor a warning.
    EXPECT_TRUE(result.GetCodes().empty());
    // Read from what FakeCaptureBridge::StartCapture stored, i.e. the arguments the engine chose
    // for the capture.
    const CaptureParameters capture = world.Capture();
    EXPECT_EQ(capture.width, 1024);
    EXPECT_EQ(capture.height, 768);
    EXPECT_EQ(capture.modelType, 0);
    for (FakeProjector* projector : {xga.get(), wxga.get()}) {
        bool posted = false;
        // The |= accumulates over every recorded request, so the POST may come at any point in the
        // sequence. Method, path and the exact JSON body must all match on a single request.
        for (const auto& request : projector->Requests()) {
            posted |= request.method == "POST" && request.path == "/service/projection" &&
                      request.body == R"({"exclusive":"on","update":"auto"})";
        }
        EXPECT_TRUE(posted);
    }

    // After disconnecting, each fake must show a DELETE of its job and no protocol violations. The
    // capture must also be stopped, which FakeCaptureBridge::StopCapture records in the world.
    ASSERT_TRUE(engine->Disconnect(list, result));
    for (FakeProjector* projector : {xga.get(), wxga.get()}) {
        EXPECT_TRUE(HasLine(*projector, "DELETE /service/projection/"));
        EXPECT_TRUE(projector->Violations().empty());
    }
    EXPECT_FALSE(world.CaptureRunning());
}

TEST_F(EngineLoopbackTest, FailedCapabilityReadsEndBothJobsAndTheNextConnectStreams) {
    ProjectorList list = MakeProjectors({"P1", "P2"});
    list.front()->SetIPAddress(L"127.0.0.1");
    list.front()->SetPort(std::to_wstring(xga->Port()));
    list.back()->SetIPAddress(L"127.0.0.1");
    list.back()->SetPort(std::to_wstring(wxga->Port()));
    requested.insert(requested.end(), list.begin(), list.end());
    for (FakeProjector* projector : {xga.get(), wxga.get()}) {
        // Both fakes answer GET /property with status 500, so neither capability read succeeds.
        projector->Script("GET", "/property", {500, "{}"});
    }

    CResult failed;
    // Connect fails with at least one code in the result, and the capture is never left running.
    ASSERT_FALSE(engine->Connect(list, failed));
    EXPECT_FALSE(failed.GetCodes().empty());
    EXPECT_FALSE(world.CaptureRunning());
    for (FakeProjector* projector : {xga.get(), wxga.get()}) {
        // Each job ended: the end bytes on the upload, then the DELETE.
        ASSERT_TRUE(projector->WaitForUploads(
            [](const auto& uploads) { return uploads.size() == 1 && uploads[0].finished; },
            std::chrono::seconds(10)));
        // The upload counted as finished only once the end bytes arrived, and the job's DELETE is
        // the last request each fake saw.
        EXPECT_TRUE(projector->Uploads()[0].endBytesSeen);
        EXPECT_EQ(projector->RequestLines().back(), "DELETE /service/projection/7");
    }

    CResult result;
    // A second Connect on the same list must succeed and stream. Each fake then records a second
    // upload alongside the ended first one.
    ASSERT_TRUE(engine->Connect(list, result));
    EXPECT_TRUE(result.GetCodes().empty());
    EXPECT_EQ(world.Capture().width, 1024);
    for (FakeProjector* projector : {xga.get(), wxga.get()}) {
        ASSERT_TRUE(projector->WaitForUploads(
            [](const auto& uploads) { return uploads.size() == 2; }, std::chrono::seconds(10)));
    }
    ASSERT_TRUE(engine->Disconnect(list, result));
    for (FakeProjector* projector : {xga.get(), wxga.get()}) {
        EXPECT_TRUE(projector->Violations().empty());
    }
}

}  // namespace
}  // namespace engine_test
