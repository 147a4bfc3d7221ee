// The tool window over the real connection engine, whose executors project to a fake
// projector on loopback (capture and display are fakes): the pause/resume button follows
// what the engine really does when the projector refuses the resume.
#include <QTest>

#include "common/testing/ViewMocks.h"
#include "model/projection/ConnectEngineAdapters.h"
#include "model/projection/ProjectionExecutor.h"
#include "tests/model_projection/engine_fixture.h"
#include "tests/view/QtTestEnvironment.h"
#include "tools/fake-projector/FakeProjector.h"
#include "view/dialogs/ToolView.h"

namespace engine_test {
namespace {

using tavex::pathwick::model::CExecutorSlot;
using tavex::pathwick::model::CProjectionExecutor;
using tavex::pathwick::view::CToolView;
using tavex::pathwick::view::GetUIFontNames;
using tavex::pathwick::view::UIFontNames;
using tavex::tools::fakeprojector::FakeProjector;
using tavex::tools::fakeprojector::Upload;

// Hands the engine's pause/resume statuses to the tool window, as the main view does.
class ToolViewForwarder : public RecordingListener {
public:
    void OnUpdatedPauseResumeStatus(int status) override {
        RecordingListener::OnUpdatedPauseResumeStatus(status);
        if (tool != nullptr) {
            tool->OnPauseResumeStatus(status);
        }
    }
    CToolView* tool = nullptr;
};

class ToolViewEngineTest : public EngineFixture {
protected:
    ConnectEngineParts Parts() override {
        ConnectEngineParts parts = world.MakeParts();
        parts.executorFactory = [](IProjectorEventListener* listener) {
            return std::make_unique<CExecutorSlot>(std::make_unique<CProjectionExecutor>(listener));
        };
        return parts;
    }

    void SetUp() override {
        ASSERT_TRUE(projector.Start());
        EngineFixture::SetUp();
        engine->RemoveListener(&listener);
        engine->AddListener(&forwarder);
        // The controller's answers, straight from the engine.
        ON_CALL(controller, OnGetConnectState(_)).WillByDefault([this](int& state) {
            engine->GetState(state);
        });
        ON_CALL(controller, OnPause()).WillByDefault([this] {
            CResult result;
            engine->Pause(result);
        });
        ON_CALL(controller, OnResume()).WillByDefault([this] {
            CResult result;
            engine->Resume(result);
        });
    }

    void TearDown() override {
        forwarder.tool = nullptr;
        EngineFixture::TearDown();
    }

    std::size_t UploadCount() const { return projector.Uploads().size(); }

    FakeProjector projector;
    ToolViewForwarder forwarder;
    NiceMock<tavex::pathwick::testing::MockViewEventListener> controller;
    UIFontNames fonts = GetUIFontNames();
};

TEST_F(ToolViewEngineTest, ARefusedResumeLeavesThePausedLookAndTheNextClickResumes) {
    ProjectorList list = MakeProjectors({"P1"});
    list.front()->SetIPAddress(L"127.0.0.1");
    list.front()->SetPort(std::to_wstring(projector.Port()));
    requested.insert(requested.end(), list.begin(), list.end());
    CResult result;
    ASSERT_TRUE(engine->Connect(list, result));
    ASSERT_EQ(State(), 5);

    CToolView tool(nullptr, fonts);
    forwarder.tool = &tool;
    tool.SetViewEventListener(&controller);
    tool.show();
    tool.SetProjectionState(true);
    CGdipButton* button = tool.Button(CToolView::kPauseResume);

    // Pause: the resume look once the engine has paused.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(skvtest::ProcessEventsUntil([&] { return tool.Pending() == 9; }, 10000));
    EXPECT_EQ(State(), 6);
    EXPECT_EQ(button->ImageSet(), 1);
    EXPECT_FALSE(tool.IsRunning());
    const std::size_t uploadsWhilePaused = UploadCount();

    // The projector refuses the new job: nothing streams, and the window still offers resume.
    projector.Script("POST", "/service/projection", {503, "{}"});
    forwarder.Take();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(skvtest::ProcessEventsUntil([&] { return tool.Pending() == 0; }, 20000));
    EXPECT_THAT(forwarder.Notices(), ::testing::Contains("pause 8"));
    EXPECT_EQ(State(), 6);
    EXPECT_FALSE(world.CaptureRunning());
    EXPECT_EQ(UploadCount(), uploadsWhilePaused);
    EXPECT_EQ(button->ImageSet(), 1);
    EXPECT_FALSE(tool.IsRunning());
    EXPECT_TRUE(button->isEnabled());

    // Now the projector takes it: the same button resumes, and a new upload streams.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(skvtest::ProcessEventsUntil([&] { return tool.Pending() == 9; }, 20000));
    EXPECT_EQ(button->ImageSet(), 0);
    EXPECT_TRUE(tool.IsRunning());
    EXPECT_TRUE(world.CaptureRunning());
    EXPECT_TRUE(projector.WaitForUploads(
        [&](const std::vector<Upload>& uploads) { return uploads.size() > uploadsWhilePaused; },
        std::chrono::seconds(10)));
    ASSERT_TRUE(skvtest::ProcessEventsUntil([&] { return State() == 5; }, 5000));

    ASSERT_TRUE(engine->Disconnect(list, result));
    EXPECT_TRUE(projector.Violations().empty());
}

}  // namespace
}  // namespace engine_test
