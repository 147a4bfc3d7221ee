// The wireless LAN manager over the in-memory wireless client: service start, client handle,
// adapters, the ad hoc projector list and the PC's current connection.
#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "tests/model_discovery/WirelessFixture.h"

namespace wireless_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using wlan::ServiceState;
using wlan::ServiceStatus;

// Runs each test under the fixture's default OS version, except where a test calls UseXp.
class ManagerTest : public WirelessFixture {};

// statuses are answered to successive status queries in order, startResult is what the start
// request returns, codes are the codes Open is expected to add, and queries is the expected number
// of "Query <service>" calls.
struct ServiceCase {
    const char* title;
    int majorVersion;
    std::vector<ServiceStatus> statuses;
    wlan::ErrorCode startResult;
    bool opened;
    std::vector<int> codes;
    std::vector<std::chrono::milliseconds> sleeps;  // checked when `opened` or short
    std::size_t queries;
};

class ServiceStartTest : public WirelessFixture,
                         public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(ServiceStartTest, StartsTheServiceAndPollsItsStatus) {
    const ServiceCase& c = GetParam();
    tavex::common::SetReportedOSVersion(c.majorVersion, 1);
    Build();
    service->SetStatuses(c.statuses);
    service->SetStartResult(c.startResult);
    CResult result;
    EXPECT_EQ(manager->Open(result), c.opened);
    EXPECT_EQ(result.GetCodes(), c.codes);
    const auto calls = service->Calls();
    // Version 5 expects WZCSVC and every other version here expects Wlansvc.
    const std::string name = c.majorVersion == 5 ? "WZCSVC" : "Wlansvc";
    ASSERT_FALSE(calls.empty());
    for (const auto& call : calls) {
        // Each recorded call has the form "<operation> <service>", so every call, query or start,
        // must name that one service.
        EXPECT_EQ(call.substr(call.find(' ') + 1), name);
    }
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Query " + name),
              static_cast<long>(c.queries));
    // Short sleep lists are compared entry by entry. The hundred-entry list is compared only by
    // its total.
    if (c.sleeps.size() < 10) {
        EXPECT_EQ(Sleeps(), c.sleeps);
    } else {
        EXPECT_EQ(TotalMs(Sleeps()), TotalMs(c.sleeps));
    }
    // One client handle stays open exactly when Open succeeds, and none is left behind after a
    // failure.
    EXPECT_EQ(wlanClient->OpenHandles(), c.opened ? 1 : 0);
}

// The second field acts as a wait hint in milliseconds. The pending rows below expect one 250 ms
// sleep for each pending status answered after the start.
const ServiceStatus kStopped{ServiceState::kStopped, 250};
const ServiceStatus kPending{ServiceState::kStartPending, 250};
const ServiceStatus kRunning{ServiceState::kRunning, 0};

// As the rows trace it, a stopped first answer leads to a start followed by further queries. For
// "StoppedOnSeven" that means stopped, start, stopped, two pending answers each followed by a 250
// ms sleep, then running: five queries and two sleeps. A start answered with 1056 is still
// followed by polling, and it opens once running is read. A refused start adds 10 on version 6 and
// 9 on version 5. With three statuses listed, 102 queries means the pending answer keeps being
// returned for a hundred polls before code 6.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceStartTest,
    ::testing::Values(
        ServiceCase{"RunningOnSeven", 6, {kRunning}, 0, true, {}, {}, 1},
        ServiceCase{"PendingCountsAsRunning", 6, {kPending}, 0, true, {}, {}, 1},
        ServiceCase{"StoppedOnSevenStartsWlansvc",
                    6,
                    {kStopped, kStopped, kPending, kPending, kRunning},
                    0,
                    true,
                    {},
                    {250ms, 250ms},
                    5},
        ServiceCase{"StoppedOnXpStartsWzcsvc",
                    5,
                    {kStopped, kStopped, kPending, kRunning},
                    0,
                    true,
                    {},
                    {250ms},
                    4},
        ServiceCase{"AlreadyRunningAnswerIsNoFailure",
                    6,
                    {kStopped, kStopped, kRunning},
                    1056,
                    true,
                    {},
                    {},
                    3},
        ServiceCase{"StartRefusedOnSeven", 6, {kStopped}, 5, false, {10}, {}, 2},
        ServiceCase{"StartRefusedOnXp", 5, {kStopped}, 5, false, {9}, {}, 2},
        ServiceCase{"NeverRunningGivesUpAfterHundredQueries",
                    6,
                    {kStopped, kStopped, kPending},
                    0,
                    false,
                    {6},
                    std::vector<std::chrono::milliseconds>(100, 250ms),
                    102},
        // A service asking for an endless wait is polled at the longest sane pace.
        ServiceCase{"UnboundedWaitHintIsClamped",
                    6,
                    {kStopped, kStopped, {ServiceState::kStartPending, 0xFFFFFFFFu}, kRunning},
                    0,
                    true,
                    {},
                    {10000ms},
                    4}),
    [](const auto& info) { return std::string(info.param.title); });

// A status query that fails with 5 gives code 10 from Open, the same code as a refused start on
// version 6.
TEST_F(ManagerTest, ServiceStatusThatCannotBeReadGivesTheServiceCode) {
    service->SetQueryResult(5);
    CResult result;
    EXPECT_FALSE(manager->Open(result));
    EXPECT_EQ(result.GetCodes(), std::vector<int>{10});
}

TEST_F(ManagerTest, SecondOpenClosesTheFirstHandleBeforeOpeningAnother) {
    OpenManager();
    OpenManager();
    // The first handle is closed before the second Open, so handles never pile up.
    EXPECT_THAT(wlanClient->Calls(), ElementsAre("Open", "Close", "Open"));
    EXPECT_EQ(wlanClient->OpenHandles(), 1);
}

TEST_F(ManagerTest, HandleFailures) {
    // A failed handle open adds code 33 and makes Open return false.
    wlanClient->SetOpenResult(1062);
    CResult openResult;
    EXPECT_FALSE(manager->Open(openResult));
    EXPECT_EQ(openResult.GetCodes(), std::vector<int>{33});

    wlanClient->SetOpenResult(0);
    OpenManager();
    wlanClient->SetResult(wlan::FakeOperation::kClose, 31);
    CResult closeResult;
    // A failed close still returns true, adding code 34.
    EXPECT_TRUE(manager->Close(closeResult));
    EXPECT_EQ(closeResult.GetCodes(), std::vector<int>{34});
    // The handle is gone even though closing it failed.
    ProjectorList found;
    CResult findResult;
    // With no handle, the lookup fails with code 3.
    EXPECT_FALSE(manager->FindAdHocProjectors(found, findResult, ToGuid(kGuidText)));
    EXPECT_EQ(findResult.GetCodes(), std::vector<int>{3});
    CResult again;
    // A second close finds nothing to close and succeeds without a code.
    EXPECT_TRUE(manager->Close(again));
    EXPECT_TRUE(again.GetCodes().empty());
}

TEST_F(ManagerTest, AdapterListAndSelection) {
    OpenManager();
    CResult none;
    ProjectorList adapters;
    // Before any interfaces are set, listing adapters fails with code 75.
    EXPECT_FALSE(manager->GetWLANAdapterList(none, adapters));
    EXPECT_EQ(none.GetCodes(), std::vector<int>{75});

    wlanClient->SetInterfaces({{kGuidText, "wlp2s0"}, {kOtherGuidText, "wlx00c0ca"}});
    CResult listed;
    ASSERT_TRUE(manager->GetWLANAdapterList(listed, adapters));
    ASSERT_EQ(adapters.size(), 2u);
    // Adapters come back in the order the client lists them, each with its name and wide GUID
    // text.
    EXPECT_EQ(adapters.back()->GetWlanAdapterName(), L"wlx00c0ca");
    EXPECT_EQ(adapters.back()->GetWlanAdapterGuidText(),
              std::wstring(kOtherGuidText.begin(), kOtherGuidText.end()));
    // Frees the listed records so the same list can be filled again by the failing call at the
    // end.
    CProjector::ClearProjectorList(adapters);

    struct Row {
        std::wstring stored;
        std::wstring name;
    };
    const std::wstring other(kOtherGuidText.begin(), kOtherGuidText.end());
    const std::wstring first(kGuidText.begin(), kGuidText.end());
    // A stored GUID that matches the second adapter selects it. The other two rows expect the
    // first adapter.
    for (const Row& row :
         {Row{other, L"wlx00c0ca"}, Row{L"{00000000-0000-0000-0000-000000000000}", L"wlp2s0"},
          Row{L"", L"wlp2s0"}}) {
        std::unique_ptr<IProjector> settings(CProjector::CreateProjector());
        settings->SetWlanAdapterGuidText(row.stored);
        std::unique_ptr<IProjector> selected(CProjector::CreateProjector());
        CResult result;
        ASSERT_TRUE(manager->GetSelectedWLANAdapter(result, settings.get(), selected.get()));
        EXPECT_EQ(selected->GetWlanAdapterName(), row.name);
        EXPECT_EQ(selected->GetWlanAdapterGuidText(), row.name == L"wlp2s0" ? first : other);
    }

    // After the interface list fails with 31, listing adapters adds code 35.
    wlanClient->SetResult(wlan::FakeOperation::kEnumInterfaces, 31);
    CResult failed;
    EXPECT_FALSE(manager->GetWLANAdapterList(failed, adapters));
    EXPECT_EQ(failed.GetCodes(), std::vector<int>{35});
}

// Holds the four fields checked for each entry in the found list.
struct Expected {
    std::wstring projectorId, code, name, ssid;
};

TEST_F(ManagerTest, VisibleProjectorNetworksBecomeProjectorRecords) {
    OpenManager();
    // "VTS1" is taken as the ID and "ABCD" as the code, and characters 9 to 24 ("Projector Name
    // 1") become the name. The trailing "2345XY" is kept only in the SSID.
    const std::string thirty = "VTS1ABCDProjector Name 12345XY";  // 30 characters
    std::vector<std::uint8_t> withZero = Bytes("VTS1WXYZroom");
    // A zero byte goes in after "VTS1WXYZ". The expected SSID stops there and the name is empty,
    // so "room" is dropped.
    withZero.insert(withZero.begin() + 8, 0);
    wlanClient->SetNetworkLists({{
        {Bytes(thirty), wlan::BssType::kIndependent},
        {Bytes("VTS0xxxxxxxxxxxx"), wlan::BssType::kIndependent},      // 16: empty name
        {Bytes("VTS0xxxxxxxxxxxxHall"), wlan::BssType::kIndependent},  // 20: name 17-20
        {Bytes("HomeNetwork"), wlan::BssType::kInfrastructure},
        {withZero, wlan::BssType::kIndependent},
        {Bytes("VTS1AB"), wlan::BssType::kIndependent},  // ends inside the code
        // The same code and name as the first, seen again.
        {Bytes("VTS1ABCDProjector Name 12345ZZ"), wlan::BssType::kIndependent},
    }});
    ProjectorList found;
    // An entry already in the list must stay first and unchanged, because found projectors are
    // appended after it.
    IProjector* earlier = CProjector::CreateProjector();
    earlier->SetName(L"typed earlier");
    found.push_back(earlier);
    CResult result;
    ASSERT_TRUE(manager->FindAdHocProjectors(found, result, ToGuid(kGuidText)));
    // The infrastructure network "HomeNetwork" is left out. The last network differs from the
    // first only after character 24, and it is not added either.
    const std::vector<Expected> expected = {
        {L"", L"", L"typed earlier", L""},
        {L"VTS1", L"ABCD", L"Projector Name 1", std::wstring(thirty.begin(), thirty.end())},
        {L"VTS0", L"", L"", L"VTS0xxxxxxxxxxxx"},
        {L"VTS0", L"", L"Hall", L"VTS0xxxxxxxxxxxxHall"},
        {L"VTS1", L"WXYZ", L"", L"VTS1WXYZ"},
        {L"VTS1", L"AB", L"", L"VTS1AB"},
    };
    ASSERT_EQ(found.size(), expected.size());
    auto it = found.begin();
    for (const Expected& e : expected) {
        const IProjector* p = *it++;
        EXPECT_EQ(p->GetProjectorID(), e.projectorId);
        EXPECT_EQ(p->GetCode(), e.code);
        EXPECT_EQ(p->GetName(), e.name);
        EXPECT_EQ(p->GetSSID(), e.ssid);
        EXPECT_EQ(p->GetInternalUniqueID(), e.ssid);
        if (!e.projectorId.empty()) {
            // Every projector found this way expects the address 169.254.0.1.
            EXPECT_EQ(p->GetIPAddress(), L"169.254.0.1");
        }
    }
    CProjector::ClearProjectorList(found);

    // When the network list cannot be read, the lookup adds code 41. The list was cleared just
    // before, so it starts empty.
    wlanClient->SetResult(wlan::FakeOperation::kGetAvailableNetworkList, 31);
    CResult failed;
    EXPECT_FALSE(manager->FindAdHocProjectors(found, failed, ToGuid(kGuidText)));
    EXPECT_EQ(failed.GetCodes(), std::vector<int>{41});
}

TEST_F(ManagerTest, ScanFailureGivesItsCode) {
    OpenManager();
    CResult ok;
    EXPECT_TRUE(manager->StartAdHocProjectorsScan(ToGuid(kGuidText), ok));
    // The scan is recorded against the adapter GUID it was given.
    EXPECT_EQ(wlanClient->Calls().back(), "Scan " + kGuidText);
    wlanClient->SetResult(wlan::FakeOperation::kScan, 31);
    CResult failed;
    EXPECT_FALSE(manager->StartAdHocProjectorsScan(ToGuid(kGuidText), failed));
    // A failed scan adds code 44 and returns false.
    EXPECT_EQ(failed.GetCodes(), std::vector<int>{44});
}

struct ConnectionCase {
    const char* title;
    int majorVersion;
    // current is the connection the in-memory client reports, with nullopt meaning none. bssType
    // is the number expected in the result.
    std::optional<wlan::ConnectionAttributes> current;
    bool ok;
    std::wstring profileName;
    std::int32_t bssType;
    std::vector<int> codes;
};

class ConnectionInfoTest : public WirelessFixture,
                           public ::testing::WithParamInterface<ConnectionCase> {};

TEST_P(ConnectionInfoTest, ReadsTheCurrentConnection) {
    const ConnectionCase& c = GetParam();
    tavex::common::SetReportedOSVersion(c.majorVersion, 1);
    Build();
    OpenManager();
    wlanClient->SetCurrentConnection(c.current);
    WlanConnectionInfo info;
    // Prefilled so the test can see that the profile name is rewritten, even to empty when not
    // connected.
    info.profileName = L"stale";
    CResult result;
    EXPECT_EQ(manager->GetClientWlanConnectionInfo(ToGuid(kGuidText), info, result), c.ok);
    EXPECT_EQ(result.GetCodes(), c.codes);
    if (c.ok) {
        EXPECT_EQ(info.profileName, c.profileName);
        EXPECT_EQ(info.bssType, c.bssType);
        // The SSID length is checked against the reported SSID, or against zero when there is no
        // connection.
        const std::size_t length = c.current ? c.current->ssid.size() : 0;
        EXPECT_EQ(info.ssid.uSSIDLength, length);
    }
}

// On version 6 the profile name is the platform's name. On version 5 it is built from the SSID,
// and an independent network adds "-adhoc". Infrastructure maps to 1 and independent to 2, while
// an unknown type fails with code 6.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionInfoTest,
    ::testing::Values(ConnectionCase{"NotConnected", 6, std::nullopt, true, L"", 0, {}},
                      ConnectionCase{"SevenUsesThePlatformName",
                                     6,
                                     wlan::ConnectionAttributes{"Office wifi", Bytes("Office"),
                                                                wlan::BssType::kInfrastructure},
                                     true,
                                     L"Office wifi",
                                     1,
                                     {}},
                      ConnectionCase{"XpInfrastructure",
                                     5,
                                     wlan::ConnectionAttributes{"ignored", Bytes("Office"),
                                                                wlan::BssType::kInfrastructure},
                                     true,
                                     L"Office",
                                     1,
                                     {}},
                      ConnectionCase{"XpIndependent",
                                     5,
                                     wlan::ConnectionAttributes{"ignored", Bytes("Office"),
                                                                wlan::BssType::kIndependent},
                                     true,
                                     L"Office-adhoc",
                                     2,
                                     {}},
                      ConnectionCase{"XpUnknownType",
                                     5,
                                     wlan::ConnectionAttributes{"ignored", Bytes("Office"),
                                                                wlan::BssType::kUnknown},
                                     false,
                                     L"",
                                     0,
                                     {6}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(ManagerTest, ConnectionInfoFailures) {
    WlanConnectionInfo info;
    CResult noHandle;
    // Without an open handle, the connection lookup fails but adds no code.
    EXPECT_FALSE(manager->GetClientWlanConnectionInfo(ToGuid(kGuidText), info, noHandle));
    EXPECT_TRUE(noHandle.GetCodes().empty());
    OpenManager();
    wlanClient->SetResult(wlan::FakeOperation::kQueryCurrentConnection, 31);
    CResult failed;
    EXPECT_FALSE(manager->GetClientWlanConnectionInfo(ToGuid(kGuidText), info, failed));
    // A failed query of the current connection adds code 36.
    EXPECT_EQ(failed.GetCodes(), std::vector<int>{36});
}

TEST_F(ManagerTest, ResetOfAConnectionThatWasNotConnectedOnlyDisconnects) {
    WlanConnectionInfo none;
    CResult noHandle;
    // Without a handle, reset fails with code 3.
    EXPECT_FALSE(manager->ResetClientWlanConnection(ToGuid(kGuidText), none, noHandle));
    EXPECT_EQ(noHandle.GetCodes(), std::vector<int>{3});

    OpenManager();
    wlanClient->SetResult(wlan::FakeOperation::kDisconnect, 31);  // ignored here
    CResult result;
    EXPECT_TRUE(manager->ResetClientWlanConnection(ToGuid(kGuidText), none, result));
    EXPECT_TRUE(result.GetCodes().empty());
    // An empty saved connection leads only to a disconnect, and no connect call is made.
    EXPECT_THAT(wlanClient->Calls(), ElementsAre("Open", "Disconnect " + kGuidText));
}

TEST_F(ManagerTest, ResetReconnectsTheSavedProfile) {
    OpenManager();
    WlanConnectionInfo saved;
    saved.profileName = L"Office wifi";
    // The saved SSID is six bytes long and is copied into the fixed buffer with its length set by
    // hand.
    saved.ssid.uSSIDLength = 6;
    std::copy_n("Office", 6, saved.ssid.ucSSID.begin());
    saved.bssType = 1;
    CResult result;
    EXPECT_TRUE(manager->ResetClientWlanConnection(ToGuid(kGuidText), saved, result));
    EXPECT_EQ(wlanClient->Calls().back(),
              "Connect " + kGuidText + " Office wifi ssid=Office type=1");
    wlanClient->SetResult(wlan::FakeOperation::kConnect, 31);
    CResult failed;
    EXPECT_FALSE(manager->ResetClientWlanConnection(ToGuid(kGuidText), saved, failed));
    // A failed connect adds code 37 and returns false.
    EXPECT_EQ(failed.GetCodes(), std::vector<int>{37});
}

TEST_F(ManagerTest, DisconnectAndDeleteProfile) {
    OpenManager();
    wlanClient->SetResult(wlan::FakeOperation::kDisconnect, 31);
    CResult disconnect;
    EXPECT_FALSE(manager->DisconnectWirelessLAN(ToGuid(kGuidText), disconnect));
    // A failed disconnect adds code 38.
    EXPECT_EQ(disconnect.GetCodes(), std::vector<int>{38});

    CResult missing;
    EXPECT_FALSE(manager->DeleteProfile(ToGuid(kGuidText), L"VTS1ABCD", missing));
    // Deleting a profile the client does not have fails without a code, yet the delete call is
    // still made.
    EXPECT_TRUE(missing.GetCodes().empty());
    EXPECT_EQ(wlanClient->Calls().back(), "DeleteProfile " + kGuidText + " VTS1ABCD");

    // Under version 5 the manager is opened again, and the profile name gets the "-adhoc" suffix
    // seen in the connection table.
    UseXp();
    OpenManager();
    CResult xp;
    manager->DeleteProfile(ToGuid(kGuidText), L"VTS1ABCD", xp);
    EXPECT_EQ(wlanClient->Calls().back(), "DeleteProfile " + kGuidText + " VTS1ABCD-adhoc");
}

// Every user of the client handle takes the manager's lock, so a handle replaced by Open is
// never used by a scan or a lookup running at the same time.
TEST_F(ManagerTest, OpenRacingScansAndLookups) {
    // One interface and one projector network are set before the threads start, so every scan and
    // lookup has something to find.
    wlanClient->SetInterfaces({{kGuidText, "wlp2s0"}});
    wlanClient->SetNetworkLists({{{Bytes("VTS1ABCDroom"), wlan::BssType::kIndependent}}});
    OpenManager();
    std::atomic<bool> stop{false};
    std::atomic<int> handleErrors{0};
    // Reopens 200 times, replacing the handle each time, then signals the searcher to stop.
    std::thread opener([&] {
        for (int i = 0; i < 200; ++i) {
            CResult result;
            manager->Open(result);
        }
        stop = true;
    });
    std::thread searcher([&] {
        while (!stop) {
            CResult result;
            ProjectorList found;
            // A scan or lookup that fails while the handle is being replaced is counted. Every
            // call shares one result object, so only the return values are checked.
            if (!manager->StartAdHocProjectorsScan(ToGuid(kGuidText), result) ||
                !manager->FindAdHocProjectors(found, result, ToGuid(kGuidText))) {
                ++handleErrors;
            }
            ProjectorList adapters;
            manager->GetWLANAdapterList(result, adapters);
            CProjector::ClearProjectorList(adapters);
            CProjector::ClearProjectorList(found);
            CResult profile;
            manager->DeleteProfile(ToGuid(kGuidText), L"VTS1ABCDroom", profile);
        }
    });
    opener.join();
    searcher.join();
    // No call failed during the race, and exactly one handle is left open.
    EXPECT_EQ(handleErrors.load(), 0);
    EXPECT_EQ(wlanClient->OpenHandles(), 1);
}

// A projector's SSID is kept exactly; the code and name shown from it lose control
// characters.
TEST(AdHocProjectorRecord, CodeAndNameFromTheSsidLoseControlCharacters) {
    // Each row gives an SSID and the code and name expected from it.
    struct Case {
        std::wstring ssid;
        std::wstring code;
        std::wstring name;
    };
    // The newline inside "A\nCD" is removed after the four code characters are taken, leaving the
    // three-character code "ACD". Escape, tab, carriage return, U+0085 and U+202E are all dropped
    // from the name. Markup such as "<b>" is kept as plain text, and the VTS0 row skips twelve
    // characters before its name.
    const Case cases[] = {
        {L"VTS1ABCDMeeting Room", L"ABCD", L"Meeting Room"},
        {L"VTS1A\nCDRoom\x1b[2J\tB", L"ACD", L"Room[2JB"},
        {L"VTS1<b>x</b>\u202eRoom", L"<b>x", L"</b>Room"},
        {L"VTS0abcdefghijklHa\rll\u0085", L"", L"Hall"},
    };
    for (const Case& c : cases) {
        // MakeAdHocProjector is called without a manager instance. The unique_ptr takes the
        // returned record and frees it at the end of each row.
        std::unique_ptr<IProjector> record(CWirelessLANManager::MakeAdHocProjector(c.ssid));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetCode(), c.code);
        EXPECT_EQ(record->GetName(), c.name);
        EXPECT_EQ(record->GetSSID(), c.ssid);
        EXPECT_EQ(record->GetInternalUniqueID(), c.ssid);
    }
}

}  // namespace
}  // namespace wireless_test
