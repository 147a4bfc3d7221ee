// The discovery engine with scripted search machines (and the real ad hoc machine over a
// wireless fake): requests, combined results, cancel, terminate, overlapping requests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "common/testing/ModelMocks.h"
#include "model/discovery/DiscoveryEngine.h"
#include "model/discovery/ProjectorDiscoveryImpl.h"
#include "tests/model_discovery/MockWirelessLANManager.h"
#include "tests/model_discovery/RecordingModelListener.h"
#include "tests/model_discovery/ScriptedDiscovery.h"
#include "tests/support/LogCapture.h"

namespace tavex::pathwick::model {
namespace {

using common::CResult;
using skvtest::MachineScript;
using skvtest::RecordingModelListener;
using skvtest::ScriptedMachine;
using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;
using Lines = std::vector<std::string>;

constexpr int kBroadcast = IProjectorDiscovery::eBroadcast;
constexpr int kUnicast = IProjectorDiscovery::eUnicast;
constexpr int kAdHoc = IProjectorDiscovery::eAdHoc;

// Gives the engine's hang guard: true when `work` ended within 10 s.
bool EndsInTime(std::function<void()> work) {
    auto done = std::async(std::launch::async, std::move(work));
    return done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

class DiscoveryEngineTest : public ::testing::Test {
protected:
    // Each kind gets a fresh script before `MakeEngine` builds the factory, so no state carries
    // over between tests. The default settings allow ad hoc search and adapter selection, so ad
    // hoc requests pass unless a test overrides them.
    void SetUp() override {
        for (auto& script : m_scripts)
            script = std::make_shared<MachineScript>();
        ON_CALL(m_settings, IsAdHocAvailable()).WillByDefault(Return(true));
        ON_CALL(m_settings, SelectWirelessAdapter(_, _)).WillByDefault(Return(true));
    }

    // The engine with scripted machines, or the real ad hoc machine over the fake manager.
    void MakeEngine(bool realAdHoc = false) {
        DiscoveryEngineParts parts;
        // The engine calls this once per machine kind. A scripted machine shares its kind's script
        // with the fixture, which lets a test steer the machine and read what it was asked. Only
        // the ad hoc kind can be swapped for the real machine.
        parts.machineFactory = [this, realAdHoc](
                                   int kind, CSimpleNetworkManagementProtocol*,
                                   IWirelessLANManager* manager,
                                   ISettings* settings) -> std::unique_ptr<IProjectorDiscovery> {
            if (kind == kAdHoc && realAdHoc)
                return std::make_unique<CProjectorDiscoveryImpl>(kind, manager, settings);
            return std::make_unique<ScriptedMachine>(m_scripts[kind]);
        };
        // The listener is added right after construction, so it records every report the engine
        // makes.
        m_engine = std::make_unique<CDiscoveryEngine>(&m_manager, &m_settings, std::move(parts));
        m_listener = std::make_unique<RecordingModelListener>();
        m_engine->AddListener(m_listener.get());
    }
    void MakeInitiatedEngine(bool realAdHoc = false) {
        MakeEngine(realAdHoc);
        CResult result;
        // A successful `Initiate` moves the engine from status 0 to status 1; the status test
        // shows the logged value going 0, then 1, then 2 after `Terminate`.
        ASSERT_TRUE(m_engine->Initiate(result));
    }

    MachineScript& Script(int kind) { return *m_scripts[kind]; }
    // `count` lets a test wait for a later search of the same kind, such as the second broadcast
    // search after the first has reported.
    bool WaitStarted(int kind, int count = 1) {
        MachineScript& s = Script(kind);
        return s.WaitFor([&] { return s.searchesStarted >= count; });
    }
    bool WaitReported(int kind, int count = 1) {
        MachineScript& s = Script(kind);
        return s.WaitFor([&] { return s.searchesReported >= count; });
    }
    // The tests wait for a scripted search to start, call this, then wait for its report, so
    // setting `release` through `Set` is what lets a held search end.
    void Release(int kind) {
        Script(kind).Set([&] { Script(kind).release = true; });
    }

    NiceMock<testing::MockWirelessLANManager> m_manager;
    NiceMock<pathwick::testing::MockSettings> m_settings;
    std::unique_ptr<RecordingModelListener> m_listener;
    // Indexed by machine kind, so the three kind constants serve as positions in this three-slot
    // array.
    std::array<std::shared_ptr<MachineScript>, 3> m_scripts;
    // Declared last so it is destroyed first, while the listener, scripts and mocks it points to
    // still exist.
    std::unique_ptr<CDiscoveryEngine> m_engine;
};

// Which part of a range search ends first, and the one list that must come out: the last
// result in its own order, completed from the first, then the rest of the first.
struct RangeCase {
    const char* label;
    // The kind whose search is released first; the other kind ends last.
    int firstToEnd;
    Lines expected;
};

// One engine per test program run: the SNMP library is set up once per process.
class RangeSearchTest : public DiscoveryEngineTest,
                        public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeSearchTest, ReportsOneMergedList) {
    const RangeCase& c = GetParam();
    MakeInitiatedEngine();
    Script(kBroadcast).found = {{L"10.0.0.1", L"1111", L"Aye"}, {L"10.0.0.2", L"2222", L""}};
    Script(kUnicast).found = {{L"10.0.0.2", L"", L"Bee"}, {L"10.0.0.3", L"", L"Cee"}};
    CResult result;
    // A range request starts both the broadcast and the unicast machine, and only the unicast one
    // receives the bounds.
    ASSERT_TRUE(m_engine->RequestFindInfraDevice(L"10.0.0.1", L"10.0.0.9", result));
    ASSERT_TRUE(WaitStarted(kBroadcast) && WaitStarted(kUnicast));
    const int second = c.firstToEnd == kBroadcast ? kUnicast : kBroadcast;
    Release(c.firstToEnd);
    ASSERT_TRUE(WaitReported(c.firstToEnd));
    // After only one part has reported, nothing reaches the listener, because the engine holds
    // that part's list until the other part ends.
    EXPECT_TRUE(m_listener->Infra().empty());
    Release(second);
    ASSERT_TRUE(WaitReported(second));
    EXPECT_EQ(m_listener->Infra(), std::vector<Lines>{c.expected});
    EXPECT_EQ(Script(kUnicast).first, L"10.0.0.1");
    EXPECT_EQ(Script(kUnicast).last, L"10.0.0.9");
}

INSTANTIATE_TEST_SUITE_P(
    EitherOrder, RangeSearchTest,
    ::testing::Values(RangeCase{"BroadcastFirst",
                                kBroadcast,
                                {"10.0.0.2|2222|Bee", "10.0.0.3||Cee", "10.0.0.1|1111|Aye"}},
                      RangeCase{"UnicastFirst",
                                kUnicast,
                                {"10.0.0.1|1111|Aye", "10.0.0.2|2222|Bee", "10.0.0.3||Cee"}}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.label; });

TEST_F(DiscoveryEngineTest, ListSearchWhosePartsFindNothingReportsOneEmptyList) {
    MakeInitiatedEngine();
    common::CScopedProjectorList typed;
    typed.get().push_back(common::CProjector::CreateProjector());
    typed.get().back()->SetIPAddress(L"10.0.0.7");
    CResult result;
    // A search over a typed list also runs both machines, and the unicast machine receives the
    // list of one projector.
    ASSERT_TRUE(m_engine->RequestFindInfraDevice(typed.get(), result));
    ASSERT_TRUE(WaitStarted(kBroadcast) && WaitStarted(kUnicast));
    Release(kBroadcast);
    Release(kUnicast);
    ASSERT_TRUE(WaitReported(kBroadcast) && WaitReported(kUnicast));
    // Two parts that find nothing still give exactly one report, and that report is an empty list.
    EXPECT_EQ(m_listener->Infra(), std::vector<Lines>{Lines{}});
    EXPECT_EQ(Script(kUnicast).listSize, 1u);
}

TEST_F(DiscoveryEngineTest, CallsOutsideTheInitiatedStatusFailWithCodeTwo) {
    MakeEngine();
    // Runs one call inside its own log capture and checks three things: the call fails, its result
    // holds only code 2, and the log names the status the engine was in.
    const auto fails = [&](const char* label, const std::function<bool(CResult&)>& call,
                           const std::string& logged) {
        SCOPED_TRACE(label);
        skvtest::LogCapture capture;
        CResult result;
        EXPECT_FALSE(call(result));
        EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{2});
        EXPECT_NE(capture.Take().find(logged), std::string::npos);
    };
    fails(
        "broadcast before Initiate",
        [&](CResult& r) { return m_engine->RequestFindInfraDevice(r); },
        "Invalid status. Status=0");
    fails(
        "cancel before Initiate", [&](CResult& r) { return m_engine->CancelDiscovery(r); },
        "Invalid status. Status=0");
    CResult result;
    ASSERT_TRUE(m_engine->Initiate(result));
    fails(
        "Initiate twice", [&](CResult& r) { return m_engine->Initiate(r); },
        "Invalid status. Status=1");
    ASSERT_TRUE(m_engine->Terminate(result));
    fails(
        "range after Terminate",
        [&](CResult& r) { return m_engine->RequestFindInfraDevice(L"a", L"b", r); },
        "Invalid status. Status=2");
    fails(
        "Terminate twice", [&](CResult& r) { return m_engine->Terminate(r); },
        "Invalid status. Status=2");
    // No refused call ever reaches a machine's search.
    EXPECT_EQ(Script(kBroadcast).finds + Script(kUnicast).finds, 0);
}

TEST_F(DiscoveryEngineTest, AdHocSearchNeedsAdministratorRightsAndQueuesNothingWithout) {
    MakeInitiatedEngine();
    // The first availability check says no and the second says yes. Adapter selection is expected
    // just once, so the refused request must stop before it selects an adapter.
    EXPECT_CALL(m_settings, IsAdHocAvailable()).WillOnce(Return(false)).WillOnce(Return(true));
    EXPECT_CALL(m_settings, SelectWirelessAdapter(_, _)).Times(1).WillOnce(Return(true));
    CResult refused;
    EXPECT_FALSE(m_engine->RequestFindAdHocDevice(refused));
    // Code 76 comes from the availability check alone, and the listener receives no ad hoc list.
    EXPECT_EQ(refused.GetCodes(), std::vector<std::int32_t>{76});
    // The next, allowed request is the only one that reaches the machine.
    CResult result;
    ASSERT_TRUE(m_engine->RequestFindAdHocDevice(result));
    ASSERT_TRUE(WaitStarted(kAdHoc));
    Release(kAdHoc);
    ASSERT_TRUE(m_listener->WaitForAdHoc(1));
    EXPECT_EQ(Script(kAdHoc).finds, 1);
}

TEST_F(DiscoveryEngineTest, AdHocAdapterThatCannotBeSelectedStillGivesAnEmptyList) {
    MakeInitiatedEngine();
    // The adapter step fails with code 75. The request passes that code back, yet the listener
    // still gets one empty ad hoc list, and the machine never searches.
    EXPECT_CALL(m_settings, SelectWirelessAdapter(_, _))
        .WillOnce(Invoke([](common::ProjectorList&, CResult& result) {
            result.AddWithText(75, L"", nullptr);
            return false;
        }));
    CResult result;
    EXPECT_FALSE(m_engine->RequestFindAdHocDevice(result));
    EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{75});
    EXPECT_EQ(m_listener->AdHoc(), std::vector<Lines>{Lines{}});
    EXPECT_EQ(Script(kAdHoc).finds, 0);
}

TEST_F(DiscoveryEngineTest, CancelAbortsBothPartsOfARangeSearchAndReportsOnce) {
    MakeInitiatedEngine();
    // Entries already in `found` stand for what the broadcast search has gathered when it is
    // cancelled.
    Script(kBroadcast).found = {{L"10.0.0.1", L"1111", L"Aye"}};  // found so far
    CResult result;
    ASSERT_TRUE(m_engine->RequestFindInfraDevice(L"10.0.0.1", L"10.0.255.254", result));
    ASSERT_TRUE(WaitStarted(kBroadcast) && WaitStarted(kUnicast));
    // Cancel aborts both parts of the range search. The single report holds what was found before
    // the abort.
    ASSERT_TRUE(m_engine->CancelDiscovery(result));
    ASSERT_TRUE(WaitReported(kBroadcast) && WaitReported(kUnicast));
    EXPECT_EQ(Script(kBroadcast).abortedSearches, 1);
    EXPECT_EQ(Script(kUnicast).abortedSearches, 1);
    EXPECT_EQ(m_listener->Infra(), std::vector<Lines>{Lines{"10.0.0.1|1111|Aye"}});
}

TEST_F(DiscoveryEngineTest, CancelWhileAWorkerStartsReachesItsSearch) {
    MakeInitiatedEngine();
    // This keeps the broadcast worker inside the machine's `Initiate`, so the cancel below lands
    // before the machine has queued the search.
    Script(kBroadcast).holdInitiate = true;
    CResult result;
    ASSERT_TRUE(m_engine->RequestFindInfraDevice(result));
    ASSERT_TRUE(Script(kBroadcast).WaitFor([&] { return Script(kBroadcast).inInitiate; }));
    // Before the machine has the search: the machine lifts its abort when it queues it.
    ASSERT_TRUE(m_engine->CancelDiscovery(result));
    Script(kBroadcast).Set([&] { Script(kBroadcast).holdInitiate = false; });
    // The search still ends as aborted once it is let through. Without that, it would wait for a
    // `release` that never comes, and the report would never arrive.
    ASSERT_TRUE(WaitReported(kBroadcast)) << "the cancel was lost";
    EXPECT_EQ(Script(kBroadcast).abortedSearches, 1);
    EXPECT_EQ(m_listener->Infra().size(), 1u);
}

TEST_F(DiscoveryEngineTest, TerminateAbortsTheRunningSearchAndRefusesLaterRequests) {
    MakeInitiatedEngine();
    CResult result;
    ASSERT_TRUE(m_engine->RequestFindInfraDevice(L"10.0.0.0", L"10.0.255.255", result));
    ASSERT_TRUE(WaitStarted(kBroadcast) && WaitStarted(kUnicast));
    // `Terminate` aborts both running parts, moves the engine to status 2, and suppresses their
    // reports.
    ASSERT_TRUE(m_engine->Terminate(result));
    ASSERT_TRUE(WaitReported(kBroadcast) && WaitReported(kUnicast));
    EXPECT_EQ(Script(kBroadcast).abortedSearches + Script(kUnicast).abortedSearches, 2);
    EXPECT_TRUE(m_listener->Infra().empty());  // stopped workers report nothing
    CResult refused;
    EXPECT_FALSE(m_engine->RequestFindInfraDevice(refused));
    EXPECT_EQ(refused.GetCodes(), std::vector<std::int32_t>{2});
}

TEST_F(DiscoveryEngineTest, RequestOfAKindThatIsSearchingIsRefusedUntilItsResult) {
    MakeInitiatedEngine();
    CResult result;
    ASSERT_TRUE(m_engine->RequestFindInfraDevice(result));
    ASSERT_TRUE(WaitStarted(kBroadcast));
    // While a broadcast search runs, each further infrastructure request is refused with code 2.
    for (int overlapping = 0; overlapping < 2; ++overlapping) {
        CResult refused;
        EXPECT_FALSE(m_engine->RequestFindInfraDevice(refused));
        EXPECT_EQ(refused.GetCodes(), std::vector<std::int32_t>{2});
    }
    CResult combined;
    // A range request needs the broadcast kind as well, so it is refused too, and the unicast
    // machine is never started.
    EXPECT_FALSE(m_engine->RequestFindInfraDevice(L"10.0.0.1", L"10.0.0.2", combined));
    EXPECT_EQ(Script(kUnicast).finds, 0);
    // Another kind is not held up.
    ASSERT_TRUE(m_engine->RequestFindAdHocDevice(result));
    ASSERT_TRUE(WaitStarted(kAdHoc));
    Release(kBroadcast);
    ASSERT_TRUE(m_listener->WaitForInfra(1));
    // Clearing `release` makes the next broadcast search hold like the first, so it can be seen
    // starting as the second.
    Script(kBroadcast).Set([&] { Script(kBroadcast).release = false; });
    EXPECT_TRUE(m_engine->RequestFindInfraDevice(result));
    EXPECT_TRUE(WaitStarted(kBroadcast, 2));
    EXPECT_EQ(Script(kBroadcast).finds, 2);
}

TEST_F(DiscoveryEngineTest, OverlappingAdHocRequestsOnTheRealMachineNeverHang) {
    // The scan's networks: each poll sees the same one.
    ON_CALL(m_manager, StartAdHocProjectorsScan(_, _)).WillByDefault(Return(true));
    // Every poll of the fake manager appends the same single projector, with only the SSID set.
    ON_CALL(m_manager, FindAdHocProjectors(_, _, _))
        .WillByDefault(Invoke([](common::ProjectorList& list, CResult&, common::GUID) {
            list.push_back(common::CProjector::CreateProjector());
            list.back()->SetSSID(L"VTS0-1234");
            return true;
        }));
    MakeInitiatedEngine(true);
    std::vector<bool> accepted;
    // The three requests go out back to back inside the hang guard. Only the first is accepted
    // while its scan runs, and none of the calls may block.
    ASSERT_TRUE(EndsInTime([&] {
        for (int request = 0; request < 3; ++request) {
            CResult result;
            accepted.push_back(m_engine->RequestFindAdHocDevice(result));
        }
    }));
    EXPECT_EQ(accepted, (std::vector<bool>{true, false, false}));
    ASSERT_TRUE(m_listener->WaitForAdHoc(1));
    // The one report holds a single projector whose first three fields are empty and whose fourth
    // is the SSID.
    EXPECT_EQ(m_listener->AdHoc(), std::vector<Lines>{Lines{"|||VTS0-1234"}});
    CResult again;
    // Once the first result is in, the kind is free again and a new request runs to a second
    // report.
    EXPECT_TRUE(m_engine->RequestFindAdHocDevice(again));
    ASSERT_TRUE(m_listener->WaitForAdHoc(2));
}

TEST_F(DiscoveryEngineTest, DestroyingWithoutTerminateAbortsTheSearchAndReturns) {
    MakeInitiatedEngine();
    CResult result;
    ASSERT_TRUE(m_engine->RequestFindInfraDevice(L"10.0.0.0", L"10.0.255.255", result));
    ASSERT_TRUE(WaitStarted(kBroadcast) && WaitStarted(kUnicast));
    // Destroying the engine in the middle of a range search must abort both parts and return
    // within the guard's 10 s.
    EXPECT_TRUE(EndsInTime([&] { m_engine.reset(); })) << "the engine hangs";
    EXPECT_EQ(Script(kBroadcast).abortedSearches + Script(kUnicast).abortedSearches, 2);
}

TEST_F(DiscoveryEngineTest, DestroyingAnEngineNeverInitiatedReturns) {
    MakeEngine();
    EXPECT_TRUE(EndsInTime([&] { m_engine.reset(); }));
}

TEST_F(DiscoveryEngineTest, MachineThatCannotBeInitiatedReportsItsCodesAndFreesTheKind) {
    MakeInitiatedEngine();
    // The broadcast machine's `Initiate` fails on the worker, so no search starts.
    Script(kBroadcast).initiateFails = true;
    CResult result;
    ASSERT_TRUE(m_engine->RequestFindInfraDevice(result));
    ASSERT_TRUE(m_listener->WaitForResults(1));
    const auto results = m_listener->Results();
    EXPECT_EQ(results[0].eventId, kModelResultEvent);
    // The failure reaches the listener as a result event carrying code 8, and the broadcast kind
    // becomes free again.
    EXPECT_EQ(results[0].codes, std::vector<std::int32_t>{8});
    Script(kBroadcast).Set([&] { Script(kBroadcast).initiateFails = false; });
    EXPECT_TRUE(m_engine->RequestFindInfraDevice(result));
    EXPECT_TRUE(WaitStarted(kBroadcast));
}

TEST_F(DiscoveryEngineTest, ResultsAreLoggedAsBlocks) {
    MakeInitiatedEngine();
    Script(kBroadcast).found = {{L"10.0.0.1", L"1111", L"Aye"}};
    std::string log;
    {
        skvtest::LogCapture capture;
        CResult result;
        ASSERT_TRUE(m_engine->RequestFindInfraDevice(result));
        Release(kBroadcast);
        ASSERT_TRUE(m_listener->WaitForInfra(1));
        ASSERT_TRUE(m_engine->RequestFindAdHocDevice(result));
        Release(kAdHoc);
        ASSERT_TRUE(m_listener->WaitForAdHoc(1));
        log = capture.Take();
    }
    // A run of 64 dashes frames each logged result block.
    const std::string rule(64, '-');
    // An infrastructure block names the search type after its header, then lists each projector's
    // code, name and IP.
    EXPECT_NE(log.find("\n" + rule + "\n[Infrastructure Discovery Result] Broadcast Search\n" +
                       "Code=1111 Name=Aye IP=10.0.0.1\nHiRes="),
              std::string::npos)
        << log;
    // The projector's entry goes on to list the wireless fields, empty here, and the block closes
    // with the rule.
    EXPECT_NE(log.find("\nWLAN Adapter=\nWLAN Adapter GUID=\nSSID=\nProjector ID=\n"
                       "Internal Unique ID=\n" +
                       rule + "\n"),
              std::string::npos)
        << log;
    // An ad hoc search that found nothing logs a one-line "Not found." block between two rules.
    EXPECT_NE(log.find("\n" + rule + "\n[AdHoc Discovery Result] Not found.\n" + rule + "\n"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace tavex::pathwick::model
