// Joining a projector's ad hoc network over the in-memory wireless client: the profile
// documents, the lookups with their scans and sleeps, the wait for the connection and the
// link-local address.
#include <gmock/gmock.h>

#include "common/util/TextUtility.h"
#include "platform/wlan/WlanProfile.h"
#include "tests/model_discovery/WirelessFixture.h"
#include "tests/support/LogCapture.h"

namespace wireless_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// These templates are byte-exact copies of the expected profile XML, with SSID and KEY as
// placeholder text between tags.
const std::wstring kHead =
    L"<?xml version=\"1.0\" encoding=\"US-ASCII\"?><WLANProfile "
    L"xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">    <name>SSID</name>    "
    L"<SSIDConfig>        <SSID>            <name>SSID</name>        </SSID>        "
    L"<nonBroadcast>false</nonBroadcast>    </SSIDConfig>    "
    L"<connectionType>IBSS</connectionType>    <connectionMode>manual</connectionMode>    "
    L"<MSM>        <security>            <authEncryption>                "
    L"<authentication>open</authentication>";
const std::wstring kOpenTail =
    L"                <encryption>none</encryption>            </authEncryption>        "
    L"</security>    </MSM></WLANProfile>";
const std::wstring kWepTail =
    L"                <encryption>WEP</encryption>            </authEncryption>            "
    L"<sharedKey>                <keyType>networkKey</keyType>                "
    L"<protected>false</protected>                <keyMaterial>KEY</keyMaterial>            "
    L"</sharedKey>            <keyIndex>0</keyIndex>        </security>    </MSM></WLANProfile>";

// Only text directly between tags (">SSID<" or ">KEY<") is replaced, so the tag names <SSID> and
// </SSIDConfig> stay untouched. Each search restarts one character after the match, which is the
// start of the inserted text.
std::wstring Expected(std::wstring templateText, const std::wstring& ssid,
                      const std::wstring& key = L"") {
    for (const auto& [from, to] :
         {std::pair<std::wstring, std::wstring>{L"SSID", ssid}, {L"KEY", key}}) {
        for (auto pos = templateText.find(L">" + from + L"<"); pos != std::wstring::npos;
             pos = templateText.find(L">" + from + L"<", pos + 1)) {
            templateText.replace(pos + 1, from.size(), to);
        }
    }
    return templateText;
}

class AdHocTest : public WirelessFixture {};

TEST_F(AdHocTest, ProfileDocumentsAreByteExact) {
    // The templates' lengths with their placeholders: 607 and 848 characters.
    const std::size_t openPlaceholders = 18 + 13 + 11 - 4 - 4 - 4;
    // Replacing each placeholder with itself leaves the template as written, so these checks fix
    // the raw template lengths against the stated totals.
    EXPECT_EQ(Expected(kHead + kOpenTail, L"SSID").size() + openPlaceholders, 607u);
    EXPECT_EQ(
        Expected(kHead + kWepTail, L"SSID", L"KEY").size() + openPlaceholders + (12 - 3) + 18 - 1,
        848u);

    const std::wstring open = L"VTS1ABCDMeeting Room";
    // The open profile builder is called on the class, while the WEP builder needs the manager
    // because the key comes from the platform it was built with.
    EXPECT_EQ(CWirelessLANManager::MakeOpenProfileXml(open), Expected(kHead + kOpenTail, open));
    const std::wstring wep = L"VTS0abcdefghijklHall";
    // The expected key is the fixture's default networkKey, which this test does not change.
    EXPECT_EQ(manager->MakeWepProfileXml(wep), Expected(kHead + kWepTail, wep, L"Kp7mWq2xLd5Vz"));
}

TEST_F(AdHocTest, NetworkKeyIsASetting) {
    networkKey = "Zz9yXx8wVv7uT";
    // The key is copied into the platform at Build, so the manager must be rebuilt to see the new
    // setting.
    Build();
    EXPECT_THAT(manager->MakeWepProfileXml(L"VTS0x"),
                HasSubstr(L"<keyMaterial>Zz9yXx8wVv7uT</keyMaterial>"));
}

// A name received over the air can only ever be a name: markup in it is escaped and reads
// back as the same bytes.
TEST_F(AdHocTest, SsidIsEscapedAndReadsBackUnchanged) {
    struct Row {
        std::string ssid;
        std::wstring escaped;
    };
    for (const Row& row : {
             Row{"VTS1<&x", L"VTS1&lt;&amp;x"},
             Row{"VTS1</name></SSID><x>", L"VTS1&lt;/name&gt;&lt;/SSID&gt;&lt;x&gt;"},
             Row{"VTS1 \"quoted\" 'x'", L"VTS1 \"quoted\" 'x'"},
             Row{"VTS1caf\xc3\xa9", L"VTS1caf&#xE9;"},
         }) {
        // The row text goes through the same narrow-to-wide conversion as an SSID, and the parsed
        // profile must return the original bytes.
        const std::wstring ssid = tavex::common::AnsiToWide(row.ssid);
        const std::wstring xml = CWirelessLANManager::MakeOpenProfileXml(ssid);
        EXPECT_THAT(xml, HasSubstr(L"<name>" + row.escaped + L"</name>"));
        // Parsing the generated XML checks that escaping round-trips: the profile name and the
        // SSID bytes must equal the input.
        const auto profile = wlan::ParseProfileXml(tavex::common::WideToAnsi(xml));
        ASSERT_TRUE(profile.has_value()) << row.ssid;
        EXPECT_EQ(profile->name, row.ssid);
        EXPECT_EQ(profile->ssid, Bytes(row.ssid));
        EXPECT_FALSE(profile->wep);
        EXPECT_EQ(profile->bssType, wlan::BssType::kIndependent);
    }
    // An SSID beginning with "VTS0" yields a WEP profile. The ampersand checks that escaping also
    // applies in the WEP document.
    const auto wep = wlan::ParseProfileXml(
        tavex::common::WideToAnsi(manager->MakeWepProfileXml(L"VTS0&abcdefghijkl")));
    ASSERT_TRUE(wep.has_value());
    EXPECT_TRUE(wep->wep);
    EXPECT_EQ(wep->wepKey, "Kp7mWq2xLd5Vz");
    EXPECT_EQ(wep->keyIndex, 0u);
}

TEST_F(AdHocTest, NeitherTheKeyNorTheProfileIsLogged) {
    skvtest::LogCapture capture;
    OpenManager();
    const std::string ssid = "VTS0abcdefghijklHall";
    // The first lookup returns an empty list, so the join succeeds only on the second lookup and
    // the log gets the retry message.
    wlanClient->SetNetworkLists({{}, {{Bytes(ssid), wlan::BssType::kIndependent}}});
    CResult joined;
    EXPECT_TRUE(manager->ConnectWirelessLAN(ToGuid(kGuidText), tavex::common::AnsiToWide(ssid),
                                            joined, nullptr));
    // Once setting the profile fails, the failure and its code appear in the log, but the key, the
    // keyMaterial element and the profile document must not.
    wlanClient->SetResult(wlan::FakeOperation::kSetProfile, wlan::kErrorBadProfile);
    CResult refused;
    EXPECT_FALSE(manager->ConnectWirelessLAN(ToGuid(kGuidText), tavex::common::AnsiToWide(ssid),
                                             refused, nullptr));
    const std::string log = capture.Take();
    EXPECT_NE(log.find("is not found. We will retry again."), std::string::npos) << log;
    EXPECT_NE(log.find("WlanSetProfile() is failed. ret=1206"), std::string::npos) << log;
    EXPECT_EQ(log.find("Kp7mWq2xLd5Vz"), std::string::npos) << log;
    EXPECT_EQ(log.find("keyMaterial"), std::string::npos) << log;
    EXPECT_EQ(log.find("WLANProfile"), std::string::npos) << log;
}

// Each row gives the OS version, when the ad hoc network first appears, an optional injected
// failure, and the expected result codes, scan count and total sleep.
struct ConnectCase {
    const char* title;
    int majorVersion;
    std::string ssid;
    std::size_t firstSeenInLookup;  // 0: never (only as an infrastructure network)
    std::optional<std::pair<wlan::FakeOperation, wlan::ErrorCode>> failure;
    bool ok;
    std::vector<int> codes;
    int scans;
    long long sleptMs;
};

class ConnectTest : public WirelessFixture, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectTest, LooksUpTheNetworkAndConnects) {
    const ConnectCase& c = GetParam();
    tavex::common::SetReportedOSVersion(c.majorVersion, 1);
    Build();
    OpenManager();
    std::vector<std::vector<wlan::AvailableNetwork>> lists;
    const wlan::AvailableNetwork other{Bytes("HomeNetwork"), wlan::BssType::kInfrastructure};
    const wlan::AvailableNetwork sameNameInfra{Bytes(c.ssid), wlan::BssType::kInfrastructure};
    const wlan::AvailableNetwork projector{Bytes(c.ssid), wlan::BssType::kIndependent};
    // Nine lookups are prepared. Before firstSeenInLookup, the SSID appears only as an
    // infrastructure network, so a matching name alone must not be taken as the projector.
    for (std::size_t lookup = 1; lookup <= 9; ++lookup) {
        if (c.firstSeenInLookup != 0 && lookup >= c.firstSeenInLookup) {
            lists.push_back({other, projector});
        } else {
            lists.push_back({other, sameNameInfra});
        }
    }
    // The lists are consumed in order, one per lookup.
    wlanClient->SetNetworkLists(lists);
    if (c.failure) {
        wlanClient->SetResult(c.failure->first, c.failure->second);
    }
    CResult result;
    const std::wstring ssid(c.ssid.begin(), c.ssid.end());
    EXPECT_EQ(manager->ConnectWirelessLAN(ToGuid(kGuidText), ssid, result, nullptr), c.ok);
    EXPECT_EQ(result.GetCodes(), c.codes);
    const auto calls = wlanClient->Calls();
    // The table's numbers show each missed lookup costing one scan and 4000 ms. The third-lookup
    // case gives 2 scans and 8000 ms, and never seeing the network gives 8 scans and 32000 ms over
    // the nine lookups, ending with code 43.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Scan " + kGuidText), c.scans);
    EXPECT_EQ(TotalMs(Sleeps()), c.sleptMs);
    if (c.ok) {
        // With OS major version 5 the connect call is expected to use the profile name with
        // "-adhoc" appended. Otherwise it uses the SSID itself.
        const std::string name = c.majorVersion == 5 ? c.ssid + "-adhoc" : c.ssid;
        EXPECT_EQ(calls.back(),
                  "Connect " + kGuidText + " " + name + " ssid=" + c.ssid + " type=2");
        const auto profiles = wlanClient->Profiles();
        ASSERT_EQ(profiles.count(c.ssid), 1u);
        // rfind(…, 0) == 0 tests for the "VTS0" prefix. Only those SSIDs must get a WEP profile.
        EXPECT_EQ(profiles.at(c.ssid).xml.find("WEP") != std::string::npos,
                  c.ssid.rfind("VTS0", 0) == 0);
    }
}

// Each failing operation maps to its own result code. In the ScanFails row, the first scan fails
// before any sleep, so the expected values are one scan and no sleep.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectTest,
    ::testing::Values(
        ConnectCase{"SeenAtOnce", 6, "VTS1ABCDroom", 1, std::nullopt, true, {}, 0, 0},
        ConnectCase{
            "WepSeenAtOnceOnXp", 5, "VTS0abcdefghijklHall", 1, std::nullopt, true, {}, 0, 0},
        ConnectCase{"SeenInTheThirdLookup", 6, "VTS1ABCDroom", 3, std::nullopt, true, {}, 2, 8000},
        ConnectCase{
            "OnlyAsInfrastructure", 6, "VTS1ABCDroom", 0, std::nullopt, false, {43}, 8, 32000},
        ConnectCase{"ProfileNotForThisInterface",
                    6,
                    "VTS1ABCDroom",
                    1,
                    std::pair{wlan::FakeOperation::kSetProfile, wlan::kErrorNoMatch},
                    false,
                    {40},
                    0,
                    0},
        ConnectCase{"ProfileRefused",
                    6,
                    "VTS1ABCDroom",
                    1,
                    std::pair{wlan::FakeOperation::kSetProfile, wlan::kErrorBadProfile},
                    false,
                    {39},
                    0,
                    0},
        ConnectCase{"NetworkListFails",
                    6,
                    "VTS1ABCDroom",
                    1,
                    std::pair{wlan::FakeOperation::kGetAvailableNetworkList, 31u},
                    false,
                    {41},
                    0,
                    0},
        ConnectCase{"ConnectFails",
                    6,
                    "VTS1ABCDroom",
                    1,
                    std::pair{wlan::FakeOperation::kConnect, 31u},
                    false,
                    {37},
                    0,
                    0},
        ConnectCase{"ScanFails",
                    6,
                    "VTS1ABCDroom",
                    3,
                    std::pair{wlan::FakeOperation::kScan, 31u},
                    false,
                    {44},
                    1,
                    0}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(AdHocTest, CancelDuringTheLookupSleepEndsAfterTheNextLookup) {
    OpenManager();
    // A single empty network list, so the first lookup finds nothing and a sleep follows.
    wlanClient->SetNetworkLists({{}});
    std::atomic<bool> cancel{false};
    // The hook sets cancel during the first 4000 ms sleep. One more lookup still happens, then the
    // connect gives up with no result code.
    onSleep = [&] { cancel = true; };
    CResult result;
    EXPECT_FALSE(manager->ConnectWirelessLAN(ToGuid(kGuidText), L"VTS1ABCD", result, &cancel));
    EXPECT_TRUE(result.GetCodes().empty());
    const auto calls = wlanClient->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "NetworkList " + kGuidText), 2);
    EXPECT_EQ(Sleeps(), std::vector<std::chrono::milliseconds>{4000ms});
}

// Each row gives the sequence of interface states returned by successive reads, the result of the
// query call, and the expected codes, read count and total sleep.
struct WaitCase {
    const char* title;
    int majorVersion;
    std::vector<std::optional<wlan::InterfaceState>> states;
    wlan::ErrorCode queryResult;
    bool ok;
    std::vector<int> codes;
    int reads;
    long long sleptMs;
};

class WaitTest : public WirelessFixture, public ::testing::WithParamInterface<WaitCase> {};

// The expected figures imply one-second pauses between reads and a 5000 ms pause after connecting
// on version 6 but none on XP. Connected at the third read gives 2000 + 5000 = 7000 ms, and 32
// reads that never connect give 31 pauses, 31000 ms.
TEST_P(WaitTest, ReadsTheInterfaceState) {
    const WaitCase& c = GetParam();
    tavex::common::SetReportedOSVersion(c.majorVersion, 1);
    Build();
    OpenManager();
    wlanClient->SetStates(c.states);
    // Injecting a query failure and returning a state with no valid value (nullopt) are both
    // expected to end with code 36.
    wlanClient->SetResult(wlan::FakeOperation::kQueryInterfaceState, c.queryResult);
    CResult result;
    EXPECT_EQ(manager->WaitForConnectWirelessLAN(ToGuid(kGuidText), result, nullptr), c.ok);
    EXPECT_EQ(result.GetCodes(), c.codes);
    const auto calls = wlanClient->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "QueryState " + kGuidText), c.reads);
    EXPECT_EQ(TotalMs(Sleeps()), c.sleptMs);
}

using State = wlan::InterfaceState;
INSTANTIATE_TEST_SUITE_P(
    Table, WaitTest,
    ::testing::Values(
        WaitCase{"ConnectedAtOnceOnSeven", 6, {State::kConnected}, 0, true, {}, 1, 5000},
        WaitCase{"ConnectedAtOnceOnXp", 5, {State::kConnected}, 0, true, {}, 1, 0},
        WaitCase{"ConnectedAtTheThirdRead",
                 6,
                 {State::kAssociating, State::kAuthenticating, State::kConnected},
                 0,
                 true,
                 {},
                 3,
                 7000},
        WaitCase{"NeverConnected", 6, {State::kDisconnected}, 0, false, {42}, 32, 31000},
        WaitCase{"NoValidValue", 6, {State::kAssociating, std::nullopt}, 0, false, {36}, 2, 1000},
        WaitCase{"QueryFails", 6, {State::kConnected}, 31, false, {36}, 1, 0}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(AdHocTest, CancelEndsTheWaitWithoutACode) {
    OpenManager();
    wlanClient->SetStates({State::kAssociating});
    // Cancel is set before the call, so the wait ends at once with no code and no sleep.
    std::atomic<bool> cancel{true};
    CResult result;
    EXPECT_FALSE(manager->WaitForConnectWirelessLAN(ToGuid(kGuidText), result, &cancel));
    EXPECT_TRUE(result.GetCodes().empty());
    EXPECT_TRUE(Sleeps().empty());
}

netcfg::AdapterInfo WirelessAdapter() {
    netcfg::AdapterInfo adapter;
    adapter.name = "wlp2s0";
    adapter.guidText = kGuidText;
    // The last two MAC bytes, 0x0a and 0xfe, are 10 and 254, and they become the link-local host
    // part 169.254.10.254.
    adapter.mac = {0x00, 0x1b, 0x21, 0x3c, 0x0a, 0xfe};
    adapter.ipAddress = "192.168.1.20";
    adapter.subnetMask = "255.255.255.0";
    adapter.gateway = "192.168.1.1";
    adapter.dhcpEnabled = true;
    adapter.dhcpServer = "192.168.1.1";
    return adapter;
}

TEST_F(AdHocTest, LinkLocalAddressFromTheLastTwoMacBytes) {
    net->SetAdapters({WirelessAdapter()});
    const std::wstring guid(kGuidText.begin(), kGuidText.end());
    CResult result;
    ASSERT_TRUE(manager->SetAdHocIPSettings(guid, result));
    const auto applied = net->AppliedChanges();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].adapterName, "wlp2s0");
    EXPECT_FALSE(applied[0].change.dhcp);
    // The applied change turns DHCP off, uses the /16 link-local mask with no gateway, and allows
    // 300000 ms (five minutes) for the change to apply.
    EXPECT_EQ(applied[0].change.ipAddress, "169.254.10.254");
    EXPECT_EQ(applied[0].change.subnetMask, "255.255.0.0");
    EXPECT_EQ(applied[0].change.gateway, "");
    EXPECT_EQ(applied[0].limit, 300000ms);

    CResult unknown;
    // A GUID that matches no adapter returns false with no result code.
    EXPECT_FALSE(manager->SetAdHocIPSettings(L"{11111111-2222-3333-4444-555555555555}", unknown));
    EXPECT_TRUE(unknown.GetCodes().empty());

    // A 4-byte buffer cannot hold the 6-byte MAC, which gives code 1.
    unsigned char small[4];
    CResult tooSmall;
    EXPECT_FALSE(manager->GetDeviceMacAddress(tooSmall, guid, small, sizeof small));
    EXPECT_EQ(tooSmall.GetCodes(), std::vector<int>{1});

    // When the adapter list cannot be read, setting the address fails with code 45.
    net->SetListWorks(false);
    CResult noList;
    EXPECT_FALSE(manager->SetAdHocIPSettings(guid, noList));
    EXPECT_EQ(noList.GetCodes(), std::vector<int>{45});
}

}  // namespace
}  // namespace wireless_test
