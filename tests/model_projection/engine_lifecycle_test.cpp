// Disconnect, pause and resume, finalize and destruction, and requests in the wrong state.
#include "model/projection/ConnectEngineAdapters.h"
#include "model/projection/DynamicQualityBalancer.h"
#include "model/projection/ScreenCapture.h"
#include "tests/model_projection/engine_fixture.h"

namespace engine_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Disconnecting P1 of two stops only P1 and keeps the capture and the display. Disconnecting P2
// then stops the capture, restores the display, and clears sound and the projector list.
TEST_F(EngineFixture, DisconnectingOneOfTwoKeepsTheCaptureTheLastStopsItAndRestores) {
    CResult result;
    ASSERT_TRUE(Connect({"P1", "P2"}, result));
    listener.Take();

    ASSERT_TRUE(Disconnect({"P1"}, result));
    EXPECT_EQ(world.log.Count("StopRequest P1"), 1);
    EXPECT_EQ(world.log.Count("RemoveListener P1"), 1);
    EXPECT_TRUE(world.CaptureRunning());
    EXPECT_EQ(world.log.Count("RestoreDisplay"), 0);
    EXPECT_THAT(listener.Take(), ElementsAre("disconnection 1", "disconnection 9"));

    ASSERT_TRUE(Disconnect({"P2"}, result));
    EXPECT_FALSE(world.CaptureRunning());
    EXPECT_EQ(world.log.Count("RestoreDisplay"), 1);
    // Each disconnect logs one 3000 ms sleep, two in all.
    EXPECT_THAT(world.Sleeps(),
                ElementsAre(std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)));
    EXPECT_FALSE(engine->IsSoundEnable());
    ProjectorList projecting;
    engine->GetProjectorList(projecting);
    EXPECT_THAT(projecting, IsEmpty());
}

// During the disconnect's sleep, State() on another thread must finish within 5 seconds, which
// holds only if the sleep does not keep the engine lock.
TEST_F(EngineFixture, DisconnectSleepsWithTheEngineUnlocked) {
    CResult result;
    ASSERT_TRUE(Connect({"P1"}, result));
    bool otherThreadGotIn = false;
    // onSleep runs inside the fake sleep, while Disconnect is pausing.
    world.onSleep = [&] {
        // Another thread must reach the engine while Disconnect pauses.
        otherThreadGotIn = FinishesWithin(std::chrono::seconds(5), [&] { State(); });
    };
    ASSERT_TRUE(Disconnect({"P1"}, result));
    EXPECT_TRUE(otherThreadGotIn);
}

// When the stop request fails, Disconnect returns false with code 83, takes no sleep, and ends its
// notices with 8.
TEST_F(EngineFixture, FailedStopGivesCode83AndNoPause) {
    CResult result;
    ASSERT_TRUE(Connect({"P1"}, result));
    world.scripts["P1"].stopOk = false;
    listener.Take();
    EXPECT_FALSE(Disconnect({"P1"}, result));
    EXPECT_THAT(result.GetCodes(), ElementsAre(83));
    EXPECT_THAT(world.Sleeps(), IsEmpty());
    EXPECT_THAT(listener.Take(), ElementsAre("disconnection 1", "disconnection 8"));
}

// An empty list succeeds with notices 1 and 9, while a list holding a null entry fails with code 1
// and notice 8.
TEST_F(EngineFixture, DisconnectOfAnEmptyListOrANullEntry) {
    CResult result;
    EXPECT_TRUE(engine->Disconnect({}, result));
    EXPECT_THAT(listener.Take(), ElementsAre("disconnection 1", "disconnection 9"));
    EXPECT_FALSE(engine->Disconnect({nullptr}, result));
    EXPECT_THAT(result.GetCodes(), ElementsAre(1));
    EXPECT_THAT(listener.Take(), ElementsAre("disconnection 1", "disconnection 8"));
}

// Pause stops P1's stream and the capture, restores the display and clears sound. Resume restarts
// them, changing the display a second time and turning the user's sound back on.
TEST_F(EngineFixture, PauseAndResumeRestartEveryStreamAndTheCapture) {
    // Sound is turned on so that its clearing on pause and its return on resume can be seen.
    userSound = true;
    CResult result;
    ASSERT_TRUE(Connect({"P1"}, result));
    listener.Take();

    ASSERT_TRUE(engine->Pause(result));
    // The checks wait for the closing notice instead of relying on the return value of Pause.
    ASSERT_TRUE(listener.WaitFor("pause 9"));
    EXPECT_EQ(State(), 6);
    EXPECT_EQ(world.log.Count("PauseRequest P1"), 1);
    EXPECT_FALSE(world.CaptureRunning());
    EXPECT_EQ(world.log.Count("RestoreDisplay"), 1);
    EXPECT_FALSE(engine->IsSoundEnable());
    listener.Take();

    ASSERT_TRUE(engine->Resume(result));
    ASSERT_TRUE(listener.WaitFor("pause 9"));
    EXPECT_EQ(world.log.Count("ResumeRequest P1"), 1);
    EXPECT_TRUE(world.CaptureRunning());
    EXPECT_EQ(world.log.Count("ChangeDisplay 1280x800"), 2);
    EXPECT_TRUE(engine->IsSoundEnable());
    EXPECT_THAT(result.GetCodes(), IsEmpty());

    // Resumed counts as connected: the same projectors again start no second capture.
    for (int i = 0; i < 100 && State() != 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(State(), 5);
    // Connecting the same P1 after the resume neither initiates it again nor starts a third
    // capture.
    ASSERT_TRUE(Connect({"P1"}, result));
    EXPECT_EQ(world.log.Count("StartCapture"), 2);
    EXPECT_EQ(world.log.Count("Initiate P1"), 1);
}

// P2 refusing to pause gives a result notice with 63, then pause 8. P1, already paused, is
// resumed, the capture keeps running, the state stays 5, and a later Pause is accepted.
TEST_F(EngineFixture, FailedPauseResumesWhatWasPausedAndKeepsRunning) {
    CResult result;
    ASSERT_TRUE(Connect({"P1", "P2"}, result));
    world.scripts["P2"].pauseOk = false;
    listener.Take();
    ASSERT_TRUE(engine->Pause(result));
    ASSERT_TRUE(listener.WaitFor("pause 8"));
    EXPECT_THAT(listener.Notices(), ElementsAre("result 9: 63", "pause 8"));
    EXPECT_EQ(world.log.Count("ResumeRequest P1"), 1);
    EXPECT_TRUE(world.CaptureRunning());
    EXPECT_EQ(State(), 5);
    EXPECT_TRUE(engine->Pause(result));
}

// A resume that gets nothing streaming leaves the projection paused (state 6, not 5), with
// every projector back in its pause, so that the next resume tries again.
TEST_F(EngineFixture, FailedResumeStaysPausedAndTheNextResumeTriesAgain) {
    // Covers two ways a resume can fail: both projectors refuse, giving 64 for each, or the
    // capture does not start, giving a result notice with no code.
    struct Case {
        const char* name;
        bool p1Resumes;
        bool p2Resumes;
        bool captureStarts;
        const char* notice;
    };
    const Case cases[] = {
        {"every projector refuses", false, false, true, "result 9: 64 64"},
        {"the capture does not start", true, true, false, "result 9:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CResult result;
        ASSERT_TRUE(Connect({"P1", "P2"}, result));
        listener.Take();
        ASSERT_TRUE(engine->Pause(result));
        ASSERT_TRUE(listener.WaitFor("pause 9"));
        world.scripts["P1"].resumeOk = c.p1Resumes;
        world.scripts["P2"].resumeOk = c.p2Resumes;
        world.startCaptureOk = c.captureStarts;
        listener.Take();
        // Counts P1's pauses before the failing resume; one more afterwards shows that P1 was
        // paused again.
        const int pausesBefore = world.log.Count("PauseRequest P1");
        ASSERT_TRUE(engine->Resume(result));
        ASSERT_TRUE(listener.WaitFor("pause 8"));
        EXPECT_THAT(listener.Notices(), ElementsAre(c.notice, "pause 8"));
        EXPECT_FALSE(world.CaptureRunning());
        EXPECT_EQ(State(), 6);
        EXPECT_EQ(world.log.Count("PauseRequest P1"), pausesBefore + 1);
        EXPECT_FALSE(engine->IsSoundEnable());

        // Once scripts and capture are restored, the same paused engine resumes normally. Both
        // projectors are then disconnected so the next case starts from a fresh connect.
        world.scripts["P1"].resumeOk = true;
        world.scripts["P2"].resumeOk = true;
        world.startCaptureOk = true;
        listener.Take();
        ASSERT_TRUE(engine->Resume(result));
        ASSERT_TRUE(listener.WaitFor("pause 9"));
        EXPECT_TRUE(world.CaptureRunning());
        // Same polling as above: up to about one second for the state to reach 5.
        for (int i = 0; i < 100 && State() != 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(State(), 5);
        ASSERT_TRUE(Disconnect({"P1", "P2"}, result));
    }
}

// With P1 refusing to resume, P2 keeps the projection going, and code 64 arrives as a result
// notice after pause 9.
TEST_F(EngineFixture, ResumeWhereOneOfTwoFailsReportsItsCodeAndProjects) {
    CResult result;
    ASSERT_TRUE(Connect({"P1", "P2"}, result));
    ASSERT_TRUE(engine->Pause(result));
    ASSERT_TRUE(listener.WaitFor("pause 9"));
    world.scripts["P1"].resumeOk = false;
    listener.Take();
    ASSERT_TRUE(engine->Resume(result));
    ASSERT_TRUE(listener.WaitFor("result 9: 64"));
    EXPECT_THAT(listener.Notices(), ElementsAre("pause 9", "result 9: 64"));
    EXPECT_TRUE(world.CaptureRunning());
}

// Finalize stops the quality balancer, both projectors and the capture, restores the display and
// reaches state 0. A second Finalize succeeds without finalizing the capture again.
TEST_F(EngineFixture, FinalizeEndsEveryProjectionAndTheCaptureOnce) {
    CResult result;
    ASSERT_TRUE(Connect({"P1", "P2"}, result));
    ASSERT_TRUE(engine->Finalize(result));
    EXPECT_EQ(world.log.Count("StopQualityBalancer"), 1);
    EXPECT_EQ(world.log.Count("StopRequest P1"), 1);
    EXPECT_EQ(world.log.Count("StopRequest P2"), 1);
    EXPECT_FALSE(world.CaptureRunning());
    EXPECT_EQ(world.log.Count("RestoreDisplay"), 1);
    EXPECT_EQ(world.log.Count("Capture Finalize"), 1);
    EXPECT_EQ(State(), 0);
    EXPECT_TRUE(engine->Finalize(result));
    EXPECT_EQ(world.log.Count("Capture Finalize"), 1);
}

// Destroying a connected engine without Finalize must finish within 10 seconds and still stop P1
// and finalize the capture once.
TEST_F(EngineFixture, DestroyingWithoutFinalizeDoesNotHang) {
    CResult result;
    ASSERT_TRUE(Connect({"P1"}, result));
    // Moved out so that TearDown, which checks engine, skips its own Finalize.
    std::unique_ptr<CConnectEngine> doomed = std::move(engine);
    EXPECT_TRUE(FinishesWithin(std::chrono::seconds(10), [&] { doomed.reset(); }));
    EXPECT_EQ(world.log.Count("StopRequest P1"), 1);
    EXPECT_EQ(world.log.Count("Capture Finalize"), 1);
}

// Once the listener is removed, even a full successful connect records no notice.
TEST_F(EngineFixture, RemovedListenerHearsNothingMore) {
    engine->RemoveListener(&listener);
    CResult result;
    ASSERT_TRUE(Connect({"P1"}, result));
    EXPECT_THAT(listener.Notices(), IsEmpty());
}

// A CancelConnect issued from inside the second request's settings load ends that request with
// false and no codes. P1's projection and the capture are left running.
TEST_F(EngineFixture, CancelOfASecondRequestKeepsTheRunningProjection) {
    CResult result;
    ASSERT_TRUE(Connect({"P1"}, result));
    EXPECT_CALL(settings, LoadUserSettings(_, _))
        .WillOnce(Invoke([this](ProjectorList& list, CResult&) {
            CResult ignored;
            engine->CancelConnect(ignored);
            list.push_back(CProjector::CreateProjector());
            return true;
        }))
        .WillRepeatedly(Return(true));
    EXPECT_FALSE(Connect({"P2"}, result));
    EXPECT_THAT(result.GetCodes(), IsEmpty());
    EXPECT_EQ(world.log.Count("StopRequest P1"), 0);
    EXPECT_TRUE(world.CaptureRunning());
}

struct WrongStateCase {
    const char* label;
    std::function<bool(CConnectEngine&, CResult&)> call;
};

class WrongStateTest : public EngineFixture,
                       public ::testing::WithParamInterface<WrongStateCase> {};

// Each call is made in a state that does not allow it and must fail with code 2 alone.
TEST_P(WrongStateTest, RefusedWithCode2) {
    CResult result;
    EXPECT_FALSE(GetParam().call(*engine, result));
    EXPECT_THAT(result.GetCodes(), ElementsAre(2));
}

// In the lambdas, Pause and Finalize only set up the wrong state, and their own results go to a
// discarded CResult.
INSTANTIATE_TEST_SUITE_P(
    Requests, WrongStateTest,
    ::testing::Values(WrongStateCase{"InitiateTwice",
                                     [](CConnectEngine& e, CResult& r) { return e.Initiate(r); }},
                      WrongStateCase{"ResumeWhileRunning",
                                     [](CConnectEngine& e, CResult& r) { return e.Resume(r); }},
                      WrongStateCase{"PauseTwice",
                                     [](CConnectEngine& e, CResult& r) {
                                         CResult first;
                                         e.Pause(first);
                                         return e.Pause(r);
                                     }},
                      WrongStateCase{"CancelWhilePaused",
                                     [](CConnectEngine& e, CResult& r) {
                                         CResult first;
                                         e.Pause(first);
                                         return e.CancelConnect(r);
                                     }},
                      WrongStateCase{"DisconnectAfterFinalize",
                                     [](CConnectEngine& e, CResult& r) {
                                         CResult first;
                                         e.Finalize(first);
                                         return e.Disconnect({}, r);
                                     }}),
    [](const auto& info) { return std::string(info.param.label); });

// The start-up can fail before the engine is initiated; its teardown then has no capture to
// stop, which is no failure (the real bridge answers a stop before its start with false).
TEST(EngineWithoutInitiate, FinalizeSucceedsWithNothingToStop) {
    // Built without the fixture, so Initiate never runs, and with the real capture bridge adapter
    // in place of the fake one.
    FakeWorld world;
    ConnectEngineParts parts = world.MakeParts();
    parts.captureBridge = std::make_unique<tavex::pathwick::model::CCaptureBridgeAdapter>(
        std::make_unique<tavex::pathwick::model::CScreenCapture>(nullptr),
        std::make_unique<tavex::pathwick::model::CDynamicQualityBalancer>());
    ::testing::NiceMock<MockSettings> settings;
    ::testing::NiceMock<MockNetworkSettings> network;
    CConnectEngine engine(&network, &settings, std::move(parts));
    CResult result;
    // Finalize of the never-initiated engine must succeed and add no code.
    EXPECT_TRUE(engine.Finalize(result));
    EXPECT_TRUE(result.GetCodes().empty());
}

}  // namespace
}  // namespace engine_test
