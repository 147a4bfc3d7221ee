// The wireless adapter's IP settings over in-memory adapters: the record read, the netsh text
// written to the log, the change applied and read back.
#include <gmock/gmock.h>

#include "tests/model_discovery/WirelessFixture.h"
#include "tests/support/LogCapture.h"

namespace wireless_test {
namespace {

// A wide copy of the fixture's adapter GUID text, made by widening each character. Manager calls
// that take a wide GUID use it to name the in-memory adapter built by Adapter below.
const std::wstring kGuid(kGuidText.begin(), kGuidText.end());

// dhcpEnabled is left at its default value, so only the three address fields describe a static
// request.
IPSettings Static(std::wstring ip, std::wstring mask, std::wstring gateway) {
    IPSettings s;
    s.ipAddress = std::move(ip);
    s.subnetMask = std::move(mask);
    s.defaultGateway = std::move(gateway);
    return s;
}

// All address fields stay empty. Only the DHCP flag is set.
IPSettings Dhcp() {
    IPSettings s;
    s.dhcpEnabled = 1;
    return s;
}

// One row of the netsh table. majorVersion is the OS major version reported before the manager is
// built, quotedName is passed to the manager with its quotes already in place, and command is the
// exact text expected back.
struct NetshCase {
    int majorVersion;
    std::string quotedName;
    IPSettings settings;
    std::string command;
};

class NetshCommandTest : public WirelessFixture, public ::testing::WithParamInterface<NetshCase> {};

TEST_P(NetshCommandTest, Text) {
    // The reported version has to be set before Build and OpenManager, or the manager would be
    // built and opened under the fixture's default version.
    tavex::common::SetReportedOSVersion(GetParam().majorVersion, 1);
    Build();
    OpenManager();  // the version is taken at Open
    EXPECT_EQ(manager->MakeNetshCommand(GetParam().quotedName, GetParam().settings),
              GetParam().command);
}

// Version 6 rows expect the "ipv4" context and version 5 rows expect "ip". A static request with
// an empty gateway ends in a trailing space on version 6. On version 5 the same request gives a
// double space followed by "none", and a real gateway is followed by " 0".
INSTANTIATE_TEST_SUITE_P(
    Table, NetshCommandTest,
    ::testing::Values(
        NetshCase{6, "\"Wireless Network Connection\"", Dhcp(),
                  "netsh interface ipv4 set address \"Wireless Network Connection\" source=dhcp"},
        NetshCase{5, "\"wlan0\"", Dhcp(), "netsh interface ip set address \"wlan0\" source=dhcp"},
        NetshCase{6, "\"wlan0\"", Static(L"169.254.10.254", L"255.255.0.0", L""),
                  "netsh interface ipv4 set address \"wlan0\" static 169.254.10.254 255.255.0.0 "},
        NetshCase{6, "\"wlan0\"", Static(L"192.168.1.20", L"255.255.255.0", L"192.168.1.1"),
                  "netsh interface ipv4 set address \"wlan0\" static 192.168.1.20 255.255.255.0 "
                  "192.168.1.1"},
        NetshCase{5, "\"wlan0\"", Static(L"169.254.10.254", L"255.255.0.0", L""),
                  "netsh interface ip set address \"wlan0\" static 169.254.10.254 255.255.0.0  "
                  "none"},
        NetshCase{5, "\"wlan0\"", Static(L"192.168.1.20", L"255.255.255.0", L"192.168.1.1"),
                  "netsh interface ip set address \"wlan0\" static 192.168.1.20 255.255.255.0 "
                  "192.168.1.1 0"}));

// Builds one in-memory adapter named wlp2s0 that carries kGuidText, so kGuid selects it.
// dhcpServer is empty unless a server is given.
netcfg::AdapterInfo Adapter(bool dhcp, std::string ip, std::string mask, std::string gateway,
                            std::string server = "") {
    netcfg::AdapterInfo adapter;
    adapter.name = "wlp2s0";
    adapter.guidText = kGuidText;
    adapter.mac = {0x00, 0x1b, 0x21, 0x3c, 0x0a, 0xfe};
    adapter.dhcpEnabled = dhcp;
    adapter.ipAddress = std::move(ip);
    adapter.subnetMask = std::move(mask);
    adapter.gateway = std::move(gateway);
    adapter.dhcpServer = std::move(server);
    return adapter;
}

class IPSettingsTest : public WirelessFixture {};

TEST_F(IPSettingsTest, RecordReadFromTheAdapter) {
    // A second adapter with a different GUID is listed first, so the lookup must match by GUID and
    // not by position.
    netcfg::AdapterInfo other = Adapter(false, "10.0.0.5", "255.0.0.0", "10.0.0.1");
    other.name = "eth0";
    other.guidText = kOtherGuidText;
    net->SetAdapters(
        {other, Adapter(true, "192.168.1.20", "255.255.255.0", "192.168.1.1", "192.168.1.254")});
    // Every field is prefilled with "stale" so the test can see that each field is overwritten
    // from the matching adapter.
    IPSettings record = Static(L"stale", L"stale", L"stale");
    CResult result;
    ASSERT_TRUE(manager->GetClientIPSettings(kGuid, record, result));
    EXPECT_EQ(record.ipAddress, L"192.168.1.20");
    EXPECT_EQ(record.subnetMask, L"255.255.255.0");
    EXPECT_EQ(record.defaultGateway, L"192.168.1.1");
    EXPECT_EQ(record.dhcpEnabled, 1);
    EXPECT_EQ(record.dhcpServer, L"192.168.1.254");
}

TEST_F(IPSettingsTest, AdapterWithoutAddressFallsBackToTheConfiguredOne) {
    // The adapter reports only zero addresses and DHCP off, which pushes the manager to the
    // configured addresses of wlp2s0. The configured lists are addresses, masks and gateways, and
    // the gateway list is empty.
    net->SetAdapters({Adapter(false, "0.0.0.0", "0.0.0.0", "0.0.0.0", "10.1.1.1")});
    net->SetConfigured("wlp2s0", {{"192.168.5.7"}, {"255.255.255.0"}, {}});
    IPSettings record;
    CResult result;
    ASSERT_TRUE(manager->GetClientIPSettings(kGuid, record, result));
    EXPECT_EQ(record.ipAddress, L"192.168.5.7");
    EXPECT_EQ(record.subnetMask, L"255.255.255.0");
    EXPECT_EQ(record.defaultGateway, L"");
    EXPECT_EQ(record.dhcpServer, L"");  // DHCP off
}

TEST_F(IPSettingsTest, TwoConfiguredAddressesFailWithoutACode) {
    net->SetAdapters({Adapter(false, "", "", "")});
    // Two configured addresses for one adapter give a failure that adds no code.
    net->SetConfigured("wlp2s0", {{"192.168.5.7", "192.168.5.8"}, {"255.255.255.0"}, {}});
    IPSettings record;
    CResult result;
    EXPECT_FALSE(manager->GetClientIPSettings(kGuid, record, result));
    EXPECT_TRUE(result.GetCodes().empty());

    // When the configured list cannot be read, the same lookup fails again and this time adds code
    // 45.
    net->SetListWorks(false);
    CResult noList;
    EXPECT_FALSE(manager->GetClientIPSettings(kGuid, record, noList));
    EXPECT_EQ(noList.GetCodes(), std::vector<int>{45});
}

// takesEffect says whether the adapter reads back the applied change, knownAdapter picks kGuid or
// a GUID that no adapter has, and sleptMs is the total time the manager is expected to sleep while
// polling.
struct SetCase {
    const char* title;
    IPSettings requested;
    netcfg::ApplyStatus status;
    bool takesEffect;
    bool knownAdapter;
    bool ok;
    std::vector<int> codes;
    long long sleptMs;
};

class SetIPSettingsTest : public WirelessFixture, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetIPSettingsTest, AppliesAndReadsBack) {
    const SetCase& c = GetParam();
    net->SetAdapters({Adapter(true, "192.168.1.20", "255.255.255.0", "192.168.1.1")});
    net->SetApplyStatus(c.status);
    net->SetTakesEffect(c.takesEffect);
    CResult result;
    // The GUID used when knownAdapter is false belongs to none of the adapters set above.
    const std::wstring guid = c.knownAdapter ? kGuid : L"{11111111-2222-3333-4444-555555555555}";
    EXPECT_EQ(manager->SetClientIPSettings(guid, c.requested, result), c.ok);
    EXPECT_EQ(result.GetCodes(), c.codes);
    EXPECT_EQ(TotalMs(Sleeps()), c.sleptMs);
    // The expected count depends only on knownAdapter. So the timed-out, invalid and not-started
    // rows still expect one recorded change, and an unknown adapter expects none.
    EXPECT_EQ(net->AppliedChanges().size(), c.knownAdapter ? 1u : 0u);
}

// The three rows that apply and read back cleanly expect no codes and no sleep. A change that
// never shows costs 5000 ms and adds code 67, an unknown adapter adds 49, a timeout adds 66, and
// both an invalid address and a command that does not start add 51.
INSTANTIATE_TEST_SUITE_P(
    Table, SetIPSettingsTest,
    ::testing::Values(
        SetCase{"StaticReadsBack",
                Static(L"169.254.10.254", L"255.255.0.0", L""),
                netcfg::ApplyStatus::kApplied,
                true,
                true,
                true,
                {},
                0},
        SetCase{"DhcpNeedsOnlyDhcpBack",
                Dhcp(),
                netcfg::ApplyStatus::kApplied,
                true,
                true,
                true,
                {},
                0},
        // Polled for five seconds before the difference counts.
        SetCase{"ChangeThatNeverShows",
                Static(L"169.254.10.254", L"255.255.0.0", L""),
                netcfg::ApplyStatus::kApplied,
                false,
                true,
                false,
                {67},
                5000},
        SetCase{
            "UnknownAdapter", Dhcp(), netcfg::ApplyStatus::kApplied, true, false, false, {49}, 0},
        SetCase{
            "CommandTimesOut", Dhcp(), netcfg::ApplyStatus::kTimedOut, true, true, false, {66}, 0},
        SetCase{"InvalidAddressIsNeverRun",
                Static(L"169.254.10.254 x", L"255.255.0.0", L""),
                netcfg::ApplyStatus::kInvalid,
                true,
                true,
                false,
                {51},
                0},
        SetCase{"CommandDoesNotStart",
                Dhcp(),
                netcfg::ApplyStatus::kNotStarted,
                true,
                true,
                false,
                {51},
                0}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(IPSettingsTest, TheChangeIsLoggedAsItsNetshCommand) {
    // The capture collects log output written while it is alive, and Take returns that text.
    skvtest::LogCapture capture;
    net->SetAdapters({Adapter(true, "192.168.1.20", "255.255.255.0", "192.168.1.1")});
    CResult result;
    ASSERT_TRUE(manager->SetClientIPSettings(kGuid, Static(L"169.254.10.254", L"255.255.0.0", L""),
                                             result));
    // The logged line matches the version 6 netsh text for an empty gateway, including the
    // trailing space before the newline. The adapter name wlp2s0 appears quoted.
    EXPECT_NE(capture.Take().find("netsh interface ipv4 set address \"wlp2s0\" static "
                                  "169.254.10.254 255.255.0.0 \n"),
              std::string::npos);
}

TEST_F(IPSettingsTest, ChangeShowingLateStillCounts) {
    net->SetAdapters({Adapter(true, "192.168.1.20", "255.255.255.0", "192.168.1.1")});
    // Read-back starts out showing the old settings, so the manager has to poll.
    net->SetTakesEffect(false);
    int pauses = 0;
    // The fixture calls onSleep on every pause. On the third pause the adapter is swapped for one
    // that shows the requested static address and mask with DHCP off.
    onSleep = [&] {
        if (++pauses == 3) {
            net->SetAdapters({Adapter(false, "169.254.10.254", "255.255.0.0", "")});
        }
    };
    CResult result;
    EXPECT_TRUE(manager->SetClientIPSettings(kGuid, Static(L"169.254.10.254", L"255.255.0.0", L""),
                                             result));
    // Exactly three pauses are recorded, so polling stops at the first read-back that matches,
    // well before the five-second limit seen in the table above.
    EXPECT_EQ(Sleeps().size(), 3u);
}

}  // namespace
}  // namespace wireless_test
