// The ad hoc search machine over a wireless fake, and what every search machine shares:
// states, abort, reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "common/testing/ModelMocks.h"
#include "model/discovery/ProjectorDiscoveryImpl.h"
#include "tests/model_discovery/MockWirelessLANManager.h"
#include "tests/model_discovery/RecordingModelListener.h"

namespace tavex::pathwick::model {
namespace {

using common::CProjector;
using common::CResult;
using common::GUID;
using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;
using Lines = std::vector<std::string>;

// Text form of the adapter GUID that the settings mock hands to the machine; the first search test
// parses it to check that the manager receives the same GUID.
constexpr wchar_t kAdapterGuid[] = L"{0123ABCD-0123-4567-89AB-0123456789AB}";

// The lists a machine reports, as "ssid|name" (ad hoc) lines.
class ReportRecorder : public IProjectorDiscoveryEventListener {
public:
    // Turns each reported projector into "ssid|name", narrowing wide characters one by one, which
    // works for the ASCII test data.
    void OnDiscoveredProjectorsEvent(ProjectorList* projectors) override {
        Lines lines;
        for (const IProjector* projector : *projectors) {
            const std::wstring text = projector->GetSSID() + L"|" + projector->GetName();
            lines.emplace_back(text.begin(), text.end());
        }
        // during runs before m_lock is taken, so it can block on other threads while WaitFor and
        // Reports stay usable.
        if (during)
            during();
        std::lock_guard<std::mutex> guard(m_lock);
        m_reports.push_back(std::move(lines));
        m_changed.notify_all();
    }
    // Returns false once the limit passes without count reports, so an ASSERT fails instead of the
    // test hanging.
    bool WaitFor(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, limit, [&] { return m_reports.size() >= count; });
    }
    // Returns a copy taken under the lock, since reports arrive on the machine's thread.
    std::vector<Lines> Reports() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reports;
    }
    // Runs inside the report, on the machine's thread.
    std::function<void()> during;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Lines> m_reports;
};

// Builds a network record with only an SSID and a name, the fields the ad hoc report lines show.
common::IProjector* Network(const wchar_t* ssid, const wchar_t* name) {
    common::IProjector* projector = CProjector::CreateProjector();
    projector->SetSSID(ssid);
    projector->SetName(name);
    return projector;
}

class AdHocMachineTest : public ::testing::Test {
protected:
    // By default the settings give one adapter with kAdapterGuid, a scan always starts, and each
    // poll is counted and returns one network; NiceMock keeps the other calls quiet.
    void SetUp() override {
        ON_CALL(m_settings, SelectWirelessAdapter(_, _))
            .WillByDefault(Invoke([](ProjectorList& adapters, CResult&) {
                adapters.push_back(CProjector::CreateProjector());
                adapters.back()->SetWlanAdapterGuidText(kAdapterGuid);
                return true;
            }));
        ON_CALL(m_manager, StartAdHocProjectorsScan(_, _)).WillByDefault(Return(true));
        ON_CALL(m_manager, FindAdHocProjectors(_, _, _))
            .WillByDefault(Invoke([this](ProjectorList& list, CResult&, GUID) {
                ++m_polls;
                list.push_back(Network(L"VTS0-1111", L"Room"));
                return true;
            }));
        m_machine.AddEventListener(&m_reports);
        m_machine.AddListener(&m_results);
    }
    void TearDown() override {
        m_machine.RemoveEventListener(&m_reports);
        m_machine.RemoveListener(&m_results);
    }
    // Queues one search and returns whether it was accepted; the found list comes by report to
    // m_reports, so the list argument is not read.
    bool Search() {
        CResult result;
        common::CScopedProjectorList unused;
        return m_machine.FindAdHocProjectors(unused.get(), result);
    }

    NiceMock<pathwick::testing::MockSettings> m_settings;
    NiceMock<testing::MockWirelessLANManager> m_manager;
    ReportRecorder m_reports;
    skvtest::RecordingModelListener m_results;
    // Atomic because polls run on the machine's thread while the test reads the count.
    std::atomic<int> m_polls{0};
    // Declared last, so it is built after the mocks and receivers it points to and destroyed
    // before them.
    CProjectorDiscoveryImpl m_machine{IProjectorDiscovery::eAdHoc, &m_manager, &m_settings};
};

// Poll 1 gives "first"; each later poll repeats VTS0-1111 as "later", which is dropped, and adds
// "vts0-1111", which is kept because the SSID comparison is case sensitive; the report lists
// networks in the order first seen.
TEST_F(AdHocMachineTest, SearchPollsForFourSecondsAndKeepsTheFirstRecordOfEachNetwork) {
    GUID expected;
    ASSERT_TRUE(common::GuidFromText(kAdapterGuid, expected));
    EXPECT_CALL(m_manager, StartAdHocProjectorsScan(expected, _)).WillOnce(Return(true));
    EXPECT_CALL(m_manager, FindAdHocProjectors(_, _, expected))
        .WillRepeatedly(Invoke([this](ProjectorList& list, CResult&, GUID) {
            const int poll = ++m_polls;
            if (poll == 1) {
                list.push_back(Network(L"VTS0-1111", L"first"));
            } else {
                list.push_back(Network(L"VTS1-2222", L"other"));
                list.push_back(Network(L"VTS0-1111", L"later"));
                list.push_back(Network(L"vts0-1111", L"case differs"));
            }
            return true;
        }));
    CResult result;
    ASSERT_TRUE(m_machine.Initiate(result));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Search());
    ASSERT_TRUE(m_reports.WaitFor(1));
    const auto took = std::chrono::steady_clock::now() - start;
    // Stores the search time in the test's recorded output, where it can be seen without failing
    // the test.
    RecordProperty(
        "search_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(
        m_reports.Reports(),
        (std::vector<Lines>{{"VTS0-1111|first", "VTS1-2222|other", "vts0-1111|case differs"}}));
    // One poll every half second for four seconds.
    EXPECT_GE(m_polls.load(), 5);
    // A range of 5 to 8 polls leaves slack around a half-second poll over four seconds.
    EXPECT_LE(m_polls.load(), 8);
    // A search that ends normally sends no result event.
    EXPECT_TRUE(m_results.Results().empty());
}

// The scan failure ends the search with code 44, before any poll and with an empty report; the
// second failed poll ends it with code 3, keeping the network from poll 1.
TEST_F(AdHocMachineTest, FailedScanOrPollEndsTheSearchWithWhatWasFound) {
    struct Case {
        const char* label;
        bool scanFails;
        int failingPoll;
        Lines expected;
        std::int32_t code;
    };
    const std::vector<Case> cases = {
        {"scan fails", true, 0, {}, 44},
        {"second poll fails", false, 2, {"VTS0-1111|Room"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NiceMock<testing::MockWirelessLANManager> manager;
        ReportRecorder reports;
        skvtest::RecordingModelListener results;
        int polls = 0;
        ON_CALL(manager, StartAdHocProjectorsScan(_, _))
            .WillByDefault(Invoke([&](GUID, CResult& result) {
                if (c.scanFails)
                    result.AddWithText(44, L"", nullptr);
                return !c.scanFails;
            }));
        ON_CALL(manager, FindAdHocProjectors(_, _, _))
            .WillByDefault(Invoke([&](ProjectorList& list, CResult& result, GUID) {
                if (++polls == c.failingPoll) {
                    result.AddWithText(3, L"", nullptr);
                    return false;
                }
                list.push_back(Network(L"VTS0-1111", L"Room"));
                return true;
            }));
        // A machine of its own per case, with its own manager, so that one case's counts cannot
        // reach the next.
        CProjectorDiscoveryImpl machine(IProjectorDiscovery::eAdHoc, &manager, &m_settings);
        machine.AddEventListener(&reports);
        machine.AddListener(&results);
        CResult result;
        common::CScopedProjectorList unused;
        ASSERT_TRUE(machine.Initiate(result));
        ASSERT_TRUE(machine.FindAdHocProjectors(unused.get(), result));
        ASSERT_TRUE(reports.WaitFor(1));
        ASSERT_TRUE(results.WaitForResults(1));
        EXPECT_EQ(reports.Reports(), std::vector<Lines>{c.expected});
        EXPECT_EQ(polls, c.failingPoll);
        EXPECT_EQ(results.Results()[0].eventId, kModelResultEvent);
        EXPECT_EQ(results.Results()[0].codes, std::vector<std::int32_t>{c.code});
        machine.RemoveEventListener(&reports);
        machine.RemoveListener(&results);
    }
}

// Before Initiate a find request is refused with code 2; a failed adapter choice passes code 75
// through and leaves the machine uninitiated.
TEST_F(AdHocMachineTest, FindRequestsNeedAnInitiatedMachine) {
    EXPECT_CALL(m_settings, SelectWirelessAdapter(_, _))
        .WillOnce(Invoke([](ProjectorList&, CResult& result) {
            result.AddWithText(75, L"", nullptr);
            return false;
        }))
        .WillOnce(Invoke([](ProjectorList& adapters, CResult&) {
            adapters.push_back(CProjector::CreateProjector());
            adapters.back()->SetWlanAdapterGuidText(kAdapterGuid);
            return true;
        }));
    CResult early;
    EXPECT_FALSE(Search());
    common::CScopedProjectorList unused;
    EXPECT_FALSE(m_machine.FindAdHocProjectors(unused.get(), early));
    EXPECT_EQ(early.GetCodes(), std::vector<std::int32_t>{2});

    CResult noAdapter;
    EXPECT_FALSE(m_machine.Initiate(noAdapter));
    EXPECT_EQ(noAdapter.GetCodes(), std::vector<std::int32_t>{75});
    EXPECT_FALSE(m_machine.IsInitiated());
    CResult result;
    EXPECT_TRUE(m_machine.Initiate(result));
    // Only two SelectWirelessAdapter calls are expected, so this third Initiate succeeds without
    // asking the settings again.
    EXPECT_TRUE(m_machine.Initiate(result));  // already initiated: the adapter stays
    EXPECT_TRUE(m_machine.IsInitiated());
    EXPECT_TRUE(result.GetCodes().empty());
}

// An Abort with nothing queued has no effect on the next search, which polls as usual; an Abort
// made while the scan is running ends that search with no poll and an empty report.
TEST_F(AdHocMachineTest, AbortBeforeQueueingIsLiftedAndAbortDuringTheScanEndsIt) {
    CResult result;
    ASSERT_TRUE(m_machine.Initiate(result));
    m_machine.Abort();  // nothing queued yet: the next search is not concerned
    ASSERT_TRUE(Search());
    ASSERT_TRUE(m_reports.WaitFor(1));
    EXPECT_GE(m_polls.load(), 5);

    std::promise<void> scanning;
    std::promise<void> aborted;
    // The scan signals that it has started, then blocks until the test has called Abort, so the
    // abort is sure to land during the scan.
    EXPECT_CALL(m_manager, StartAdHocProjectorsScan(_, _)).WillOnce(Invoke([&](GUID, CResult&) {
        scanning.set_value();
        aborted.get_future().wait();
        return true;
    }));
    const int pollsBefore = m_polls.load();
    ASSERT_TRUE(Search());
    scanning.get_future().wait();
    m_machine.Abort();
    aborted.set_value();
    ASSERT_TRUE(m_reports.WaitFor(2));
    EXPECT_EQ(m_polls.load(), pollsBefore);
    EXPECT_EQ(m_reports.Reports()[1], Lines{});
}

// The second Search returns only after the first search has ended: the first poll does not count,
// so at least 4 counted polls mean the first search ran on. Abort then ends the queued search with
// an empty report.
TEST_F(AdHocMachineTest, FindRequestDuringASearchWaitsForItAndIsAccepted) {
    std::promise<void> polled;
    EXPECT_CALL(m_manager, FindAdHocProjectors(_, _, _))
        .WillOnce(Invoke([&](ProjectorList& list, CResult&, GUID) {
            polled.set_value();
            list.push_back(Network(L"VTS0-1111", L"Room"));
            return true;
        }))
        .WillRepeatedly(Invoke([this](ProjectorList&, CResult&, GUID) {
            ++m_polls;
            return true;
        }));
    CResult result;
    ASSERT_TRUE(m_machine.Initiate(result));
    ASSERT_TRUE(Search());
    polled.get_future().wait();
    ASSERT_TRUE(Search());  // waits for the running search
    EXPECT_GE(m_polls.load(), 4) << "accepted before the first search had ended";
    m_machine.Abort();
    ASSERT_TRUE(m_reports.WaitFor(2));
    EXPECT_EQ(m_reports.Reports()[1], Lines{});
}

// If the machine held its lock while reporting, the find call from the other thread would wait for
// the report, which waits for it, and wait_for would give timeout instead of ready.
TEST_F(AdHocMachineTest, ReportLeavesTheMachineFreeForOtherThreads) {
    // The receiver waits for another thread that calls the machine: that call must not wait
    // for the end of the report.
    std::future_status other = std::future_status::deferred;
    m_reports.during = [&] {
        // other leaves deferred after the first report, so only that report starts the extra call.
        if (other != std::future_status::deferred)
            return;
        auto call = std::async(std::launch::async, [&] {
            CResult result;
            common::CScopedProjectorList unused;
            m_machine.FindAdHocProjectors(unused.get(), result);
        });
        other = call.wait_for(std::chrono::seconds(5));
        m_machine.Abort();  // the search just queued need not run its four seconds
    };
    CResult result;
    ASSERT_TRUE(m_machine.Initiate(result));
    ASSERT_TRUE(Search());
    ASSERT_TRUE(m_reports.WaitFor(2));
    EXPECT_EQ(other, std::future_status::ready);
}

// Both machines are destroyed when the lambda returns, without a Terminate call; if either one's
// thread were kept alive, the future would not be ready within 10 s.
TEST(BroadcastMachineTest, DestroyedWithoutTerminateEndsItsThread) {
    CSimpleNetworkManagementProtocol snmp;
    auto done = std::async(std::launch::async, [&] {
        CProjectorDiscoveryImpl broadcast(IProjectorDiscovery::eBroadcast, &snmp);
        CProjectorDiscoveryImpl unicast(IProjectorDiscovery::eUnicast, &snmp);
        CResult result;
        common::CScopedProjectorList unused;
        // Before Initiate a broadcast find request is refused.
        EXPECT_FALSE(broadcast.FindInfraProjectors(unused.get(), result));
        EXPECT_TRUE(broadcast.Initiate(result));
        EXPECT_TRUE(unicast.Initiate(result));
    });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace tavex::pathwick::model
