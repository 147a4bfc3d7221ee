// Connect: the capture size, the sound rule, failing projectors, cancel, the executor limit,
// and the checks before any work starts.
#include "tests/model_projection/engine_fixture.h"

namespace engine_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The two standard answers used across the cases, both at 24 bits; each case sets the model string
// through WithModel.
const DisplayResolution kXga{"XGA", 1024, 768, 24, ""};
const DisplayResolution kWxga{"WXGA", 1280, 800, 24, ""};

// Takes the resolution by value, so the shared constants stay unchanged and each case gets its own
// copy carrying the given model string.
DisplayResolution WithModel(DisplayResolution resolution, const char* model) {
    resolution.model = model;
    return resolution;
}

// One capture-size case: the capability each projector answers, in P1, P2, P3 order, and the
// width, height and model type the capture is expected to start with.
struct CaptureSizeCase {
    const char* label;
    std::vector<DisplayResolution> answers;
    int width;
    int height;
    int modelType;
};

class CaptureSizeTest : public EngineFixture,
                        public ::testing::WithParamInterface<CaptureSizeCase> {};

// Connects one to three projectors with scripted capability answers and checks the size the engine
// picks. In the first case, 1280x800 plus 1024x768 gives the smaller 1024x768 with type 0. In the
// second case, two 1024x768 answers still give 1280x800 with type 3.
TEST_P(CaptureSizeTest, SmallestAnswerWithXgaRaisedForNewModels) {
    const CaptureSizeCase& c = GetParam();
    // Only three names exist, so a case carries at most three answers.
    const char* names[] = {"P1", "P2", "P3"};
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
        // Scripts are keyed by projector name; operator[] creates a default script, and only its
        // capability is replaced.
        world.scripts[names[i]].capability = c.answers[i];
    }
    CResult result;
    // Connect takes an initializer_list, which cannot be built from a runtime count, so this chain
    // picks a literal list by the number of answers.
    const bool ok = c.answers.size() == 1   ? Connect({"P1"}, result)
                    : c.answers.size() == 2 ? Connect({"P1", "P2"}, result)
                                            : Connect({"P1", "P2", "P3"}, result);
    ASSERT_TRUE(ok);
    // Answers of different sizes are not an error, so no result codes are expected.
    EXPECT_THAT(result.GetCodes(), IsEmpty());
    const CaptureParameters capture = world.Capture();
    EXPECT_EQ(capture.width, c.width);
    EXPECT_EQ(capture.height, c.height);
    EXPECT_EQ(capture.modelType, c.modelType);
}

// Expected results by case: the first takes the smaller 1024x768 with type 0. The second and third
// receive only 1024x768 answers yet expect 1280x800 with type 3. The fourth stays at 1024x768 with
// type 2. The fifth drops to the 800x600 answer, below the XGA size, with type 3.
INSTANTIATE_TEST_SUITE_P(
    Answers, CaptureSizeTest,
    ::testing::Values(
        CaptureSizeCase{"WxgaAndXgaOfOldModel",
                        {WithModel(kWxga, "VT R6531Z"), WithModel(kXga, "VT KR7310Z")},
                        1024,
                        768,
                        0},
        CaptureSizeCase{"TwoXgaOfNewModel",
                        {WithModel(kXga, "VT R6531Z"), WithModel(kXga, "VT KR7421Z")},
                        1280,
                        800,
                        3},
        CaptureSizeCase{"XgaOfUnknownModel", {WithModel(kXga, "other")}, 1280, 800, 3},
        CaptureSizeCase{"WxgaAndXgaOfTypeTwo",
                        {WithModel(kWxga, "VT KR7411Z"), WithModel(kXga, "VT KR7411ZE")},
                        1024,
                        768,
                        2},
        CaptureSizeCase{"SmallestOfThree",
                        {WithModel(kWxga, "VT R6531Z"),
                         WithModel(DisplayResolution{"SVGA", 800, 600, 24, ""}, "VT R6531Z"),
                         WithModel(kXga, "VT R6531Z")},
                        800,
                        600,
                        3}),
    [](const auto& info) { return std::string(info.param.label); });

// One sound case: how many projectors connect, the user's sound and high-resolution settings fed
// in through the fixture's LoadUserSettings default, and whether sound is expected.
struct SoundCase {
    const char* label;
    int projectors;
    bool userSound;
    bool userHighResolution;
    bool expectSound;
};

class SoundRuleTest : public EngineFixture, public ::testing::WithParamInterface<SoundCase> {};

// Sound follows the user setting only when one projector connects, while high resolution is passed
// to the capture whatever the count.
TEST_P(SoundRuleTest, SoundOnlyForOneProjectorAndFromTheUserSettings) {
    const SoundCase& c = GetParam();
    // These are set before Connect because the fixture's LoadUserSettings default reads them at
    // the moment the engine loads the settings.
    userSound = c.userSound;
    userHighResolution = c.userHighResolution;
    CResult result;
    ASSERT_TRUE(c.projectors == 1 ? Connect({"P1"}, result) : Connect({"P1", "P2"}, result));
    const CaptureParameters capture = world.Capture();
    EXPECT_EQ(capture.sound, c.expectSound);
    EXPECT_EQ(capture.highResolution, c.userHighResolution);
    // The engine's own sound flag must agree with the capture's.
    EXPECT_EQ(engine->IsSoundEnable(), c.expectSound);
    // The display is switched only for a capture that is not high resolution.
    EXPECT_EQ(world.log.Count("ChangeDisplay 1280x800"), c.userHighResolution ? 0 : 1);
}

// TwoWithSound asks for sound and still expects none; it is also the only case with high
// resolution, so it covers the branch that logs no display change.
INSTANTIATE_TEST_SUITE_P(Flags, SoundRuleTest,
                         ::testing::Values(SoundCase{"OneWithSound", 1, true, false, true},
                                           SoundCase{"OneWithoutSound", 1, false, false, false},
                                           SoundCase{"TwoWithSound", 2, true, true, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// Checks a plain two-projector connect. The notices arrive in exactly this order, each projector
// is started and hooked up once, and the engine ends in state 5 listing both.
TEST_F(EngineFixture, ConnectSendsItsNoticesInOrderAndProjectsEveryProjector) {
    CResult result;
    ASSERT_TRUE(Connect({"P1", "P2"}, result));
    EXPECT_THAT(listener.Notices(), ElementsAre("connection 1", "connection 2", "connection 4",
                                                "connection 11", "connection 9"));
    // Checks one call per projector: a start request for P1 and a frame listener for P2.
    EXPECT_EQ(world.log.Count("StartRequest P1"), 1);
    EXPECT_EQ(world.log.Count("AddListener P2"), 1);
    EXPECT_EQ(State(), 5);
    ProjectorList projecting;
    engine->GetProjectorList(projecting);
    EXPECT_EQ(projecting.size(), 2u);
    // Port 80 comes from the fixture's ApplyPortNumbers default, which fills only empty ports.
    EXPECT_EQ(projecting.front()->GetPort(), L"80");
    // The listed projectors are released once checked, as the fixture does with its own lists.
    CProjector::ClearProjectorList(projecting);
}

// One failure case: the scripts for P1 and P2, the expected Connect return and codes, whether the
// capture runs, and which projectors got a stop request.
struct FailureCase {
    const char* label;
    ProjectorScript p1;
    ProjectorScript p2;
    bool expectOk;
    Codes expectCodes;
    bool expectCapture;
    Strings expectStopped;  // executors ended because their projector failed
};

// Lets gtest print a case by its label instead of dumping the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.label;
}

// Builds a script whose initiate step fails, with an optional code of its own; the cases expect 71
// when it is left at 0 and the given code otherwise.
ProjectorScript InitiateFails(std::int32_t code = 0) {
    ProjectorScript script;
    script.initiateOk = false;
    script.initiateCode = code;
    return script;
}

// Builds a script whose capability query fails after a successful initiate.
ProjectorScript CapabilityFails() {
    ProjectorScript script;
    script.capabilityOk = false;
    return script;
}

class ConnectFailureTest : public EngineFixture,
                           public ::testing::WithParamInterface<FailureCase> {};

// Connect succeeds as long as one of the two projectors gets through. A failed initiate is
// reported once, as 71 even when both fail, and stops nothing. Each failed capability adds its own
// 62 and a stop request for that projector.
TEST_P(ConnectFailureTest, OneFailingProjectsTheOtherBothFailingProjectsNothing) {
    const FailureCase& c = GetParam();
    world.scripts["P1"] = c.p1;
    world.scripts["P2"] = c.p2;
    CResult result;
    EXPECT_EQ(Connect({"P1", "P2"}, result), c.expectOk);
    EXPECT_EQ(result.GetCodes(), c.expectCodes);
    EXPECT_EQ(world.CaptureRunning(), c.expectCapture);
    Strings stopped;
    // Collects the stopped projectors in P1, P2 order so the vector compares directly with the
    // case's list.
    for (const char* name : {"P1", "P2"}) {
        if (world.log.Count(std::string("StopRequest ") + name) > 0) {
            stopped.push_back(name);
        }
    }
    EXPECT_EQ(stopped, c.expectStopped);
}

INSTANTIATE_TEST_SUITE_P(
    Projectors, ConnectFailureTest,
    ::testing::Values(
        FailureCase{"OneInitiateFails", InitiateFails(), {}, true, {71}, true, {}},
        FailureCase{"OneInitiateFailsWithItsOwnCode", InitiateFails(60), {}, true, {60}, true, {}},
        FailureCase{"BothInitiateFail", InitiateFails(), InitiateFails(), false, {71}, false, {}},
        FailureCase{"OneCapabilityFails", CapabilityFails(), {}, true, {62}, true, {"P1"}},
        FailureCase{"BothCapabilitiesFail",
                    CapabilityFails(),
                    CapabilityFails(),
                    false,
                    {62, 62},
                    false,
                    {"P1", "P2"}}),
    [](const auto& info) { return std::string(info.param.label); });

// After both capabilities fail, the engine is back in state 5. The same projectors then connect
// from scratch: initiate and start are logged twice in all, and the full notice sequence repeats.
TEST_F(EngineFixture, AfterEveryCapabilityFailedTheSameProjectorsConnectAgain) {
    world.scripts["P1"] = CapabilityFails();
    world.scripts["P2"] = CapabilityFails();
    CResult failed;
    ASSERT_FALSE(Connect({"P1", "P2"}, failed));
    EXPECT_EQ(State(), 5);  // ready
    // Default scripts succeed, so the second attempt takes the normal path.
    world.scripts["P1"] = ProjectorScript{};
    world.scripts["P2"] = ProjectorScript{};
    // Drops the notices of the failed attempt so only those of the second one are compared.
    listener.Take();
    CResult result;
    ASSERT_TRUE(Connect({"P1", "P2"}, result));
    EXPECT_TRUE(result.GetCodes().empty());
    EXPECT_EQ(world.log.Count("Initiate P1"), 2);
    EXPECT_EQ(world.log.Count("StartRequest P2"), 2);
    EXPECT_TRUE(world.CaptureRunning());
    EXPECT_THAT(listener.Notices(), ElementsAre("connection 1", "connection 2", "connection 4",
                                                "connection 11", "connection 9"));
}

// A projector whose capability failed has its frame listener removed, while the working one keeps
// its listener.
TEST_F(EngineFixture, FailedProjectorReceivesNoFrames) {
    world.scripts["P1"] = CapabilityFails();
    CResult result;
    ASSERT_TRUE(Connect({"P1", "P2"}, result));
    EXPECT_EQ(world.log.Count("RemoveListener P1"), 1);
    EXPECT_EQ(world.log.Count("RemoveListener P2"), 0);
}

// The answer gate holds projector answers back so that CancelConnect lands while Connect waits.
// Connect then returns false without codes, stops both projectors, starts no capture and lists
// nothing.
TEST_F(EngineFixture, CancelDuringTheWaitEndsWithoutAnErrorAfterTheLastAnswer) {
    // Closed before connecting so that no answer can arrive before the cancel.
    world.answerGate.Close();
    CResult result;
    bool ok = true;
    // Connect blocks while it waits, so it runs on its own thread while this thread cancels.
    std::thread connect([&] { ok = Connect({"P1", "P2"}, result); });
    // Waiting for this notice ensures Connect has reached the waiting stage before the cancel is
    // sent.
    ASSERT_TRUE(listener.WaitFor("connection 2"));
    CResult cancelResult;
    EXPECT_TRUE(engine->CancelConnect(cancelResult));
    // Opening the gate after the cancel lets the held answers arrive, and Connect returns only
    // after them.
    world.answerGate.Open();
    connect.join();
    EXPECT_FALSE(ok);
    EXPECT_THAT(result.GetCodes(), IsEmpty());
    EXPECT_THAT(listener.Notices(),
                ElementsAre("connection 1", "connection 2", "connection 11", "connection 8"));
    EXPECT_EQ(world.log.Count("StopRequest P1"), 1);
    EXPECT_EQ(world.log.Count("StopRequest P2"), 1);
    EXPECT_EQ(world.log.Count("StartCapture"), 0);
    ProjectorList projecting;
    engine->GetProjectorList(projecting);
    EXPECT_THAT(projecting, IsEmpty());
}

// With five projectors, P4 is started but P5 is never initiated. Connect must return within 10
// seconds with the capture running, so the fifth is dropped rather than waited for.
TEST_F(EngineFixture, FifthProjectorIsLeftOutInsteadOfAwaited) {
    CResult result;
    bool ok = false;
    ASSERT_TRUE(FinishesWithin(std::chrono::seconds(10), [&] {
        ok = Connect({"P1", "P2", "P3", "P4", "P5"}, result);
    }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(world.log.Count("Initiate P5"), 0);
    EXPECT_EQ(world.log.Count("StartRequest P4"), 1);
    EXPECT_TRUE(world.CaptureRunning());
}

// A second Connect with the same projectors sends a shorter notice sequence, does not initiate
// again and starts no second capture.
TEST_F(EngineFixture, SameProjectorsAgainSkipTheExecutorsAndTheCapture) {
    CResult result;
    ASSERT_TRUE(Connect({"P1", "P2"}, result));
    listener.Take();
    ASSERT_TRUE(Connect({"P1", "P2"}, result));
    EXPECT_THAT(listener.Notices(), ElementsAre("connection 1", "connection 4", "connection 9"));
    EXPECT_EQ(world.log.Count("Initiate P1"), 1);
    EXPECT_EQ(world.log.Count("StartCapture"), 1);
}

// Adding the 1024-wide P2 to a running 1280-wide P1 initiates only P2. It stops the capture once
// and restarts it at the smaller width.
TEST_F(EngineFixture, AddedProjectorRestartsTheCaptureAtTheNewSize) {
    world.scripts["P1"].capability = WithModel(kWxga, "VT R6531Z");
    world.scripts["P2"].capability = WithModel(kXga, "VT KR7310Z");
    CResult result;
    ASSERT_TRUE(Connect({"P1"}, result));
    EXPECT_EQ(world.Capture().width, 1280);
    ASSERT_TRUE(Connect({"P1", "P2"}, result));
    EXPECT_EQ(world.log.Count("Initiate P1"), 1);
    EXPECT_EQ(world.log.Count("Initiate P2"), 1);
    EXPECT_EQ(world.log.Count("StopCapture"), 1);
    EXPECT_EQ(world.Capture().width, 1024);
    EXPECT_TRUE(world.CaptureRunning());
}

// A capture that fails to start makes Connect fail with code 58 and undoes the work: P1 is
// stopped, the display is restored, and the last notice is connection 8.
TEST_F(EngineFixture, CaptureThatFailsToStartGivesCode58AndUndoesTheConnection) {
    world.startCaptureOk = false;
    CResult result;
    EXPECT_FALSE(Connect({"P1"}, result));
    EXPECT_THAT(result.GetCodes(), ElementsAre(58));
    EXPECT_EQ(world.log.Count("StopRequest P1"), 1);
    EXPECT_EQ(world.log.Count("RestoreDisplay"), 1);
    EXPECT_EQ(listener.Notices().back(), "connection 8");
}

// One refusal case: a hook that changes the projector list or the engine before Connect, and the
// single code expected.
struct RefusalCase {
    const char* label;
    std::function<void(EngineFixture&, ProjectorList&)> prepare;
    Codes expectCodes;
};

// Exposes the fixture's protected settings mock and engine so the case lambdas, which receive only
// an EngineFixture reference, can reach them after a cast.
class ConnectRefusalTest : public EngineFixture, public ::testing::WithParamInterface<RefusalCase> {
public:
    void Prepare(ProjectorList& list) { GetParam().prepare(*this, list); }
    NiceMock<MockSettings>& Settings() { return settings; }
    std::unique_ptr<CConnectEngine>& Engine() { return engine; }
};

// Each check refuses before any projector work. Connect returns false, only notices 1 and 8 are
// sent, and P1 is never initiated.
TEST_P(ConnectRefusalTest, EarlyFailureEndsTheConnectionDialog) {
    // The list is built by hand rather than through the fixture's Connect so the hook can empty it
    // or add a null entry. It is freed here because it is not kept in requested.
    ProjectorList list = MakeProjectors({"P1"});
    GetParam().prepare(*this, list);
    CResult result;
    EXPECT_FALSE(engine->Connect(list, result));
    EXPECT_EQ(result.GetCodes(), GetParam().expectCodes);
    EXPECT_THAT(listener.Notices(), ElementsAre("connection 1", "connection 8"));
    EXPECT_EQ(world.log.Count("Initiate P1"), 0);
    CProjector::ClearProjectorList(list);
}

// Expected codes: an empty list gives 54, a null entry gives 1, settings failing without a code
// give 1, settings adding code 7 pass that code on, and a finalized engine gives 2.
INSTANTIATE_TEST_SUITE_P(
    Checks, ConnectRefusalTest,
    ::testing::Values(
        RefusalCase{
            "EmptyList",
            [](EngineFixture&, ProjectorList& list) { CProjector::ClearProjectorList(list); },
            {54}},
        RefusalCase{"NullElement",
                    [](EngineFixture&, ProjectorList& list) { list.push_back(nullptr); },
                    {1}},
        RefusalCase{
            "SettingsFailWithoutCode",
            [](EngineFixture& f, ProjectorList&) {
                auto& self = static_cast<ConnectRefusalTest&>(f);
                // This EXPECT_CALL replaces the fixture's ON_CALL default for a single failing
                // load.
                EXPECT_CALL(self.Settings(), LoadUserSettings(_, _)).WillOnce(Return(false));
            },
            {1}},
        RefusalCase{"SettingsFailWithTheirCode",
                    [](EngineFixture& f, ProjectorList&) {
                        auto& self = static_cast<ConnectRefusalTest&>(f);
                        EXPECT_CALL(self.Settings(), LoadUserSettings(_, _))
                            .WillOnce(Invoke([](ProjectorList&, CResult& r) {
                                // The settings add their own code before failing, and the engine
                                // is expected to report it in place of its generic 1.
                                r.Add(7, nullptr);
                                return false;
                            }));
                    },
                    {7}},
        RefusalCase{"NotInitiated",
                    [](EngineFixture& f, ProjectorList&) {
                        auto& self = static_cast<ConnectRefusalTest&>(f);
                        CResult result;
                        // Finalizing before Connect leaves the engine outside the state that
                        // Connect accepts.
                        self.Engine()->Finalize(result);
                    },
                    {2}}),
    [](const auto& info) { return std::string(info.param.label); });

// An error passed to OnProjectionError reaches the listener as a result notice carrying the
// error's code.
TEST_F(EngineFixture, ProjectionErrorIsPassedOnAsAResult) {
    CResult error;
    error.Add(69, nullptr);
    engine->OnProjectionError(error);
    EXPECT_THAT(listener.Notices(), ElementsAre("result 9: 69"));
}

}  // namespace
}  // namespace engine_test
