// The switch to a projector's ad hoc network and back, and the reset of settings saved by an
// earlier run.
#include "common/util/SystemUtility.h"
#include "tests/model_projection/engine_fixture.h"

namespace engine_test {
namespace {

using tavex::pathwick::common::GUID;
using tavex::pathwick::model::IPSettings;
using tavex::pathwick::model::WlanConnectionInfo;
using ::testing::DoAll;
using ::testing::ElementsAre;
using ::testing::InSequence;
using ::testing::IsEmpty;
using ::testing::NiceMock;
using ::testing::SetArgReferee;
using ::testing::StrictMock;

// The adapter GUID as text. AdapterGuid parses the same text, so the calls that take text and the
// calls that take a GUID must both name this one adapter.
const std::wstring kGuidText = L"{0123ABCD-0123-4567-89AB-0123456789AB}";
const std::wstring kSsid = L"PJ-0001";

// The result of StringToGuid is not checked; the GUID it fills in is what the expectations compare
// with.
GUID AdapterGuid() {
    GUID guid;
    CProjector::StringToGuid(kGuidText, &guid);
    return guid;
}

// The client's address before the switch: the fake reports it when asked, and it must come back
// when the network is restored.
IPSettings SavedIp() {
    IPSettings ip;
    ip.ipAddress = L"192.0.2.10";
    ip.subnetMask = L"255.255.255.0";
    return ip;
}

// Only the address is compared, so the subnet mask plays no part in a match.
MATCHER(IsSavedIp, "") {
    return arg.ipAddress == L"192.0.2.10";
}
// Picks out the saved connection by its profile name, which is "home" in SetUp and in Expect.
MATCHER(IsHomeConnection, "") {
    return arg.profileName == L"home";
}

// An engine whose wireless LAN manager answers every call with success unless a test says
// otherwise.
class AdHocFixture : public EngineFixture {
protected:
    // Every wireless LAN call and every save or delete of the client settings succeeds by default.
    // The two reads also fill their second argument with SavedIp and the home connection. All of
    // this is set before the base SetUp runs.
    void SetUp() override {
        WlanConnectionInfo home;
        home.profileName = L"home";
        ON_CALL(network, GetClientIPSettings(_, _, _))
            .WillByDefault(DoAll(SetArgReferee<1>(SavedIp()), Return(true)));
        ON_CALL(network, GetClientWlanConnectionInfo(_, _, _))
            .WillByDefault(DoAll(SetArgReferee<1>(home), Return(true)));
        ON_CALL(network, SetClientIPSettings(_, _, _)).WillByDefault(Return(true));
        ON_CALL(network, ResetClientWlanConnection(_, _, _)).WillByDefault(Return(true));
        ON_CALL(network, SetAdHocIPSettings(_, _)).WillByDefault(Return(true));
        ON_CALL(network, ConnectWirelessLAN(_, _, _, _)).WillByDefault(Return(true));
        ON_CALL(network, DisconnectWirelessLAN(_, _)).WillByDefault(Return(true));
        ON_CALL(network, WaitForConnectWirelessLAN(_, _, _)).WillByDefault(Return(true));
        ON_CALL(network, DeleteProfile(_, _, _)).WillByDefault(Return(true));
        ON_CALL(settings, SaveClientWlanSettings(_, _, _, _)).WillByDefault(Return(true));
        ON_CALL(settings, DeleteClientWlanSettings()).WillByDefault(Return(true));
        // Each selection adds one record with the test adapter's GUID and the name "Wireless
        // Adapter". The failure test looks for that name in the error message.
        ON_CALL(settings, SelectWirelessAdapter(_, _))
            .WillByDefault(Invoke([](ProjectorList& list, CResult&) {
                IProjector* record = CProjector::CreateProjector();
                record->SetWlanAdapterGuidText(kGuidText);
                record->SetWlanAdapterName(L"Wireless Adapter");
                list.push_back(record);
                return true;
            }));
        EngineFixture::SetUp();
    }
    // The order tests change the reported system version, so it is reset after every test.
    void TearDown() override {
        EngineFixture::TearDown();
        tavex::common::ResetReportedOSVersion();
    }

    // Connects one projector through the ad hoc path: it carries the SSID and the adapter GUID. It
    // is also added to requested, next to the projectors the fixture makes.
    bool ConnectAdHoc(const char* name, CResult& result) {
        ProjectorList list = MakeProjectors({name});
        list.front()->SetSSID(kSsid);
        list.front()->SetWlanAdapterGuidText(kGuidText);
        requested.insert(requested.end(), list.begin(), list.end());
        return engine->Connect(list, result);
    }
};

// label names the instantiation, majorVersion is the system version the test reports, and steps
// lists the expected calls in the order they must come.
struct OrderCase {
    const char* label;
    std::uint32_t majorVersion;
    Strings steps;
};

class AdHocOrderTest : public AdHocFixture, public ::testing::WithParamInterface<OrderCase> {
protected:
    // The engine gets the strict mock, so any network call the steps do not name fails the test.
    tavex::pathwick::model::INetworkSettings* Network() override { return &strict; }

    // Turns a step name into one expectation that fires once and succeeds. The network calls go to
    // the strict mock, and the two calls on the saved client settings go to the settings mock.
    // Because they are created inside an InSequence scope, their order is enforced across both
    // mocks.
    void Expect(const std::string& step) {
        WlanConnectionInfo home;
        home.profileName = L"home";
        if (step == "GetClientIPSettings") {
            EXPECT_CALL(strict, GetClientIPSettings(kGuidText, _, _))
                .WillOnce(DoAll(SetArgReferee<1>(SavedIp()), Return(true)));
        } else if (step == "GetClientWlanConnectionInfo") {
            EXPECT_CALL(strict, GetClientWlanConnectionInfo(AdapterGuid(), _, _))
                .WillOnce(DoAll(SetArgReferee<1>(home), Return(true)));
        } else if (step == "SaveClientWlanSettings") {
            EXPECT_CALL(settings, SaveClientWlanSettings(_, IsHomeConnection(), IsSavedIp(), _))
                .WillOnce(Return(true));
        } else if (step == "SetAdHocIPSettings") {
            EXPECT_CALL(strict, SetAdHocIPSettings(kGuidText, _)).WillOnce(Return(true));
        } else if (step == "DisconnectWirelessLAN") {
            EXPECT_CALL(strict, DisconnectWirelessLAN(AdapterGuid(), _)).WillOnce(Return(true));
        } else if (step == "ConnectWirelessLAN") {
            EXPECT_CALL(strict, ConnectWirelessLAN(AdapterGuid(), kSsid, _, _))
                .WillOnce(Return(true));
        } else if (step == "WaitForConnectWirelessLAN") {
            EXPECT_CALL(strict, WaitForConnectWirelessLAN(AdapterGuid(), _, _))
                .WillOnce(Return(true));
        } else if (step == "SetClientIPSettings") {
            EXPECT_CALL(strict, SetClientIPSettings(kGuidText, IsSavedIp(), _))
                .WillOnce(Return(true));
        } else if (step == "ResetClientWlanConnection") {
            EXPECT_CALL(strict, ResetClientWlanConnection(AdapterGuid(), IsHomeConnection(), _))
                .WillOnce(Return(true));
        } else if (step == "DeleteClientWlanSettings") {
            EXPECT_CALL(settings, DeleteClientWlanSettings()).WillOnce(Return(true));
        } else if (step == "DeleteProfile") {
            EXPECT_CALL(strict, DeleteProfile(AdapterGuid(), kSsid, _)).WillOnce(Return(true));
        } else {
            // An unknown step name fails at once, so a misspelt step cannot go unchecked.
            FAIL() << step;
        }
    }

    StrictMock<MockNetworkSettings> strict;
};

// The version is set before the expectations and the Connect, and Connect and Disconnect must make
// the listed calls in exactly that order. The notices are checked as the exact sequences shown.
TEST_P(AdHocOrderTest, SwitchAndRestoreInTheOrderOfTheSystemVersion) {
    tavex::common::SetReportedOSVersion(GetParam().majorVersion, 0);
    {
        InSequence sequence;
        for (const std::string& step : GetParam().steps) {
            Expect(step);
        }
    }
    CResult result;
    ASSERT_TRUE(ConnectAdHoc("P1", result));
    EXPECT_THAT(listener.Take(), ElementsAre("connection 1", "connection 3", "connection 2",
                                             "connection 4", "connection 11", "connection 9"));
    ASSERT_TRUE(Disconnect({"P1"}, result));
    EXPECT_THAT(listener.Take(), ElementsAre("disconnection 1", "connection 3", "disconnection 9"));
}

// The undo sequence, the same for both versions: restore the address, leave the ad hoc network,
// reconnect the saved profile, wait for it, delete the saved settings, and delete the projector's
// profile.
const Strings kRestore = {"SetClientIPSettings",       "DisconnectWirelessLAN",
                          "ResetClientWlanConnection", "WaitForConnectWirelessLAN",
                          "DeleteClientWlanSettings",  "DeleteProfile"};

// Takes a by value and returns a with b appended.
Strings Join(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The two versions differ only in where SetAdHocIPSettings falls: before the disconnect on version
// 5 and after the wait on version 10. The labels become the test names.
INSTANTIATE_TEST_SUITE_P(
    Versions, AdHocOrderTest,
    ::testing::Values(
        OrderCase{"Version5AddressBeforeJoin", 5,
                  Join({"GetClientIPSettings", "GetClientWlanConnectionInfo",
                        "SaveClientWlanSettings", "SetAdHocIPSettings", "DisconnectWirelessLAN",
                        "ConnectWirelessLAN", "WaitForConnectWirelessLAN"},
                       kRestore)},
        OrderCase{"Version10AddressAfterJoin", 10,
                  Join({"GetClientIPSettings", "GetClientWlanConnectionInfo",
                        "SaveClientWlanSettings", "DisconnectWirelessLAN", "ConnectWirelessLAN",
                        "WaitForConnectWirelessLAN", "SetAdHocIPSettings"},
                       kRestore)}),
    [](const auto& info) { return std::string(info.param.label); });

// The join calls CancelConnect from inside itself and checks that the cancel flag it was given is
// already set. It then fails with code 66. That code does not reach the caller's result, no
// projector is opened, and the address and saved settings are still restored once.
TEST_F(AdHocFixture, CancelDuringTheJoinRestoresWithoutAnError) {
    EXPECT_CALL(network, ConnectWirelessLAN(_, _, _, _))
        .WillOnce(
            Invoke([this](GUID, std::wstring, CResult& result, const std::atomic<bool>* cancel) {
                CResult ignored;
                engine->CancelConnect(ignored);
                EXPECT_TRUE(cancel != nullptr && cancel->load());
                result.Add(66, nullptr);
                return false;
            }));
    EXPECT_CALL(network, SetClientIPSettings(kGuidText, IsSavedIp(), _)).Times(1);
    EXPECT_CALL(settings, DeleteClientWlanSettings()).Times(1);
    CResult result;
    EXPECT_FALSE(ConnectAdHoc("P1", result));
    EXPECT_THAT(result.GetCodes(), IsEmpty());
    EXPECT_EQ(world.log.Count("Initiate P1"), 0);
    EXPECT_THAT(listener.Notices(), ElementsAre("connection 1", "connection 3", "connection 11",
                                                "connection 3", "connection 8"));
}

// A cancel that comes during the save stops the switch before the join. The saved address and
// settings are still undone.
TEST_F(AdHocFixture, CancelRightAfterTheSaveStillRestores) {
    EXPECT_CALL(settings, SaveClientWlanSettings(_, _, _, _))
        .WillOnce(Invoke(
            [this](const IProjector*, const WlanConnectionInfo&, const IPSettings&, CResult&) {
                CResult ignored;
                engine->CancelConnect(ignored);
                return true;
            }));
    EXPECT_CALL(network, ConnectWirelessLAN(_, _, _, _)).Times(0);
    EXPECT_CALL(network, SetClientIPSettings(kGuidText, IsSavedIp(), _)).Times(1);
    EXPECT_CALL(settings, DeleteClientWlanSettings()).Times(1);
    CResult result;
    EXPECT_FALSE(ConnectAdHoc("P1", result));
    EXPECT_THAT(result.GetCodes(), IsEmpty());
}

// The network switch succeeds but the projector fails to open. The result holds just code 71, and
// the address is put back.
TEST_F(AdHocFixture, ProjectorThatFailsToOpenLeavesTheNetworkRestored) {
    world.scripts["P1"] = ProjectorScript{};
    world.scripts["P1"].initiateOk = false;
    EXPECT_CALL(network, SetClientIPSettings(kGuidText, IsSavedIp(), _)).Times(1);
    CResult result;
    EXPECT_FALSE(ConnectAdHoc("P1", result));
    EXPECT_THAT(result.GetCodes(), ElementsAre(71));
}

// When the address cannot be restored at disconnect, the result holds code 65 and the saved
// settings are not deleted. The message names the adapter; on failure it is printed widened to
// narrow for the test output.
TEST_F(AdHocFixture, FailedRestoreAtDisconnectGivesCode65AndKeepsTheFile) {
    CResult result;
    ASSERT_TRUE(ConnectAdHoc("P1", result));
    EXPECT_CALL(network, SetClientIPSettings(_, _, _)).WillOnce(Return(false));
    EXPECT_CALL(settings, DeleteClientWlanSettings()).Times(0);
    EXPECT_FALSE(Disconnect({"P1"}, result));
    EXPECT_THAT(result.GetCodes(), ElementsAre(65));
    EXPECT_NE(result.GetFirstMessage().find(L"Wireless Adapter"), std::wstring::npos)
        << std::string(result.GetFirstMessage().begin(), result.GetFirstMessage().end());
}

// A second Connect with P1 and P2 during an ad hoc projection must end within 10 s. It makes no
// new save and does not open P2, and the capture keeps running. The return value is not checked.
TEST_F(AdHocFixture, SecondProjectorDuringAnAdHocProjectionIsNotAwaited) {
    CResult result;
    ASSERT_TRUE(ConnectAdHoc("P1", result));
    EXPECT_CALL(settings, SaveClientWlanSettings(_, _, _, _)).Times(0);
    bool ok = false;
    ASSERT_TRUE(FinishesWithin(std::chrono::seconds(10), [&] {
        ProjectorList list = MakeProjectors({"P1", "P2"});
        requested.insert(requested.end(), list.begin(), list.end());
        ok = engine->Connect(list, result);
    }));
    EXPECT_EQ(world.log.Count("Initiate P2"), 0);
    EXPECT_TRUE(world.CaptureRunning());
    (void)ok;
}

// With no wireless LAN manager given to the engine, an ad hoc Connect fails with code 3. The
// projector list and the engine are cleaned up by hand, since no fixture does it here.
TEST(AdHocWithoutNetwork, NoWirelessLanManagerGivesCode3) {
    FakeWorld world;
    NiceMock<MockSettings> settings;
    ON_CALL(settings, SelectWirelessAdapter(_, _))
        .WillByDefault(Invoke([](ProjectorList& list, CResult&) {
            list.push_back(CProjector::CreateProjector());
            return true;
        }));
    ON_CALL(settings, LoadUserSettings(_, _)).WillByDefault(Return(true));
    CConnectEngine engine(nullptr, &settings, world.MakeParts());
    CResult result;
    ASSERT_TRUE(engine.Initiate(result));
    ProjectorList list = MakeProjectors({"P1"});
    list.front()->SetSSID(kSsid);
    list.front()->SetWlanAdapterGuidText(kGuidText);
    EXPECT_FALSE(engine.Connect(list, result));
    EXPECT_THAT(result.GetCodes(), ElementsAre(3));
    CProjector::ClearProjectorList(list);
    engine.Finalize(result);
}

// ---- reset of settings an earlier run left behind ---------------------------------------

struct ResetCase {
    // label names the instantiation.
    const char* label;
    // The value IsAdHocAvailable returns.
    bool administrator;
    // The return value of LoadClientWlanSettings.
    bool loadOk;
    // Whether the adapter list holds the saved GUID or a different one.
    bool adapterPresent;
    // The return value of SetClientIPSettings.
    bool setIpOk;
    // The saved profile name; in the NotConnectedBefore case it is empty, and no reconnect is
    // expected.
    std::wstring savedProfile;
    bool expectOk;
    Codes expectCodes;
    bool expectFileDeleted;
    // How many times DeleteProfile and ResetClientWlanConnection are expected.
    int expectDeleteProfile;
    int expectReconnect;
    // The one notice the listener must record.
    const char* expectNotice;
};

class ResetTest : public AdHocFixture, public ::testing::WithParamInterface<ResetCase> {};

// The loaders capture the parameter by reference; it stays valid for the whole test.
TEST_P(ResetTest, RestoresOrKeepsTheSavedFile) {
    const ResetCase& c = GetParam();
    ON_CALL(settings, IsAdHocAvailable()).WillByDefault(Return(c.administrator));
    ON_CALL(settings, LoadClientWlanSettings(_, _, _, _))
        .WillByDefault(Invoke(
            [&c](IProjector* record, WlanConnectionInfo& connection, IPSettings& ip, CResult&) {
                record->SetWlanAdapterGuidText(kGuidText);
                record->SetWlanAdapterName(L"Wireless Adapter");
                record->SetSSID(kSsid);
                connection.profileName = c.savedProfile;
                ip = SavedIp();
                return c.loadOk;
            }));
    ON_CALL(settings, LoadWirelessAdapterList(_, _))
        .WillByDefault(Invoke([&c](ProjectorList& list, CResult&) {
            IProjector* adapter = CProjector::CreateProjector();
            adapter->SetWlanAdapterGuidText(
                c.adapterPresent ? kGuidText : L"{00000000-0000-0000-0000-000000000001}");
            list.push_back(adapter);
            return true;
        }));
    ON_CALL(network, SetClientIPSettings(_, _, _)).WillByDefault(Return(c.setIpOk));
    EXPECT_CALL(settings, DeleteClientWlanSettings()).Times(c.expectFileDeleted ? 1 : 0);
    EXPECT_CALL(network, DeleteProfile(AdapterGuid(), kSsid, _)).Times(c.expectDeleteProfile);
    EXPECT_CALL(network, ResetClientWlanConnection(_, _, _)).Times(c.expectReconnect);

    CResult result;
    EXPECT_EQ(engine->ResetConnectionSettings(result), c.expectOk);
    EXPECT_EQ(result.GetCodes(), c.expectCodes);
    EXPECT_THAT(listener.Notices(), ElementsAre(c.expectNotice));
}

// Without administrator rights nothing is touched and the reset still succeeds. A missing adapter
// deletes only the file. An unreadable file fails with code 65 and is kept. When the address
// restore fails, the profile is deleted but the file is kept, code 65 is added, and the notice is
// "reset 8" instead of "reset 9".
INSTANTIATE_TEST_SUITE_P(
    Saved, ResetTest,
    ::testing::Values(
        ResetCase{
            "NotAdministrator", false, true, true, true, L"home", true, {}, false, 0, 0, "reset 9"},
        ResetCase{"Restored", true, true, true, true, L"home", true, {}, true, 1, 1, "reset 9"},
        ResetCase{
            "NotConnectedBefore", true, true, true, true, L"", true, {}, true, 1, 0, "reset 9"},
        ResetCase{"AdapterGone", true, true, false, true, L"home", true, {}, true, 0, 0, "reset 9"},
        ResetCase{"FileUnreadable",
                  true,
                  false,
                  true,
                  true,
                  L"home",
                  false,
                  {65},
                  false,
                  0,
                  0,
                  "reset 8"},
        ResetCase{"AddressRestoreFails",
                  true,
                  true,
                  true,
                  false,
                  L"home",
                  false,
                  {65},
                  false,
                  1,
                  0,
                  "reset 8"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace engine_test
