// The wireless LAN manager on the NetworkManager client, against python3-dbusmock's
// NetworkManager on a private bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "common/util/TextUtility.h"
#include "platform/netcfg/AdapterGuid.h"
#include "platform/wlan/NmWlanClient.h"
#include "tests/model_discovery/WirelessFixture.h"
#include "tests/platform_wlan/MockNetworkManager.h"
#include "tests/support/LogCapture.h"

namespace wireless_test {
namespace {

using wlan_test::MockNetworkManager;

// Runs the fixture's manager against a NetworkManager mock on a private bus. The mock holds one
// Wi-Fi device, wlan0, starting disconnected, which sees two access points; one of them carries
// the projector SSID kSsid.
class ManagerOnNetworkManager : public WirelessFixture {
protected:
    // The mock must exist before Build, because Build only swaps in the NetworkManager clients
    // when mock is set.
    void SetUp() override {
        if (const std::string why = MockNetworkManager::Unavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        mock = std::make_unique<MockNetworkManager>();
        ASSERT_TRUE(mock->Started()) << mock->Error();
        device = mock->AddWiFiDevice("wlan0", "wlan0", MockNetworkManager::kDisconnected);
        // An empty device path means the mock did not add the device, and every later step needs
        // it.
        ASSERT_FALSE(device.empty());
        ASSERT_FALSE(mock->AddAccessPoint(device, "home", "HomeNetwork", 2).empty());
        ASSERT_FALSE(mock->AddAccessPoint(device, "projector", kSsid, 1).empty());
        wlanClient.reset();
        Build();
    }

    // The manager on NetworkManager instead of the in-memory client.
    void Build() {
        // The base build runs first. If SetUp has not yet created a mock, it stops there and
        // leaves the base manager unchanged.
        WirelessFixture::Build();
        if (!mock) {
            return;
        }
        // Keeps the rest of the fixture's platform and only replaces wlan and service with
        // NetworkManager-backed ones on the mock's bus address.
        WirelessLANPlatform platform = Platform();
        platform.wlan = std::make_shared<wlan::NmWlanClient>(mock->BusAddress());
        platform.service = std::make_shared<wlan::NmServiceControl>(mock->BusAddress());
        manager = std::make_unique<CWirelessLANManager>(std::move(platform));
    }

    // Built with the same AdapterGuidText helper the adapter identifiers use, from
    // 11:22:33:44:55:66. The search and join tests expect the manager to report wlan0 under this
    // GUID.
    GUID DeviceGuid() const {
        return ToGuid(platform::netcfg::AdapterGuidText({0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    }

    // From this SSID the search test expects code ABCD and name "Meeting Room 2".
    static constexpr char kSsid[] = "VTS1ABCDMeeting Room 2";
    std::unique_ptr<MockNetworkManager> mock;
    std::string device;
};

// NetworkManager not running, though systemd has its unit: opening the manager does not start
// it; wireless is unavailable with the service start failure's code and log line, and the log
// says why.
class ManagerWithoutNetworkManager : public ManagerOnNetworkManager {
protected:
    void SetUp() override {
        if (const std::string why = MockNetworkManager::Unavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        // The mock is started with false, and systemd is then given a mock NetworkManager.service
        // unit. The unit exists, but nothing owns NetworkManager's bus name.
        mock = std::make_unique<MockNetworkManager>(false);
        ASSERT_TRUE(mock->Started()) << mock->Error();
        ASSERT_TRUE(mock->StartTemplate("systemd", kSystemd)) << mock->Error();
        platform::netcfg::BusError error;
        ASSERT_TRUE(mock->Bus().Call(kSystemd, kSystemdPath, "org.freedesktop.DBus.Mock",
                                     "AddMockUnit", g_variant_new("(s)", "NetworkManager.service"),
                                     nullptr, error))
            << error.message;
        Build();
    }

    static constexpr char kSystemd[] = "org.freedesktop.systemd1";
    static constexpr char kSystemdPath[] = "/org/freedesktop/systemd1";
};

// Open must fail with code 10 alone and log both lines. It must also leave NetworkManager
// unstarted.
TEST_F(ManagerWithoutNetworkManager, OpenLeavesItStoppedAndReportsTheServiceFailure) {
    skvtest::LogCapture capture;
    CResult result;
    EXPECT_FALSE(manager->Open(result));
    EXPECT_EQ(result.GetCodes(), std::vector<int>{10});
    const std::string log = capture.Take();
    EXPECT_NE(log.find("StartService() failed. ret=1058"), std::string::npos) << log;
    EXPECT_NE(log.find("NetworkManager is not running. It is not started here"), std::string::npos)
        << log;
    // Looks at every call recorded on the systemd object, so any StartUnit call at all fails the
    // test.
    for (const auto& call : mock->Calls(kSystemd, kSystemdPath)) {
        EXPECT_NE(call.method, "StartUnit");
    }
    // Confirms afterwards that no process took NetworkManager's bus name during Open.
    EXPECT_FALSE(mock->Bus().NameHasOwner(platform::netcfg::kNmService));
}

TEST_F(ManagerOnNetworkManager, AdHocProjectorAppearsInTheSearch) {
    OpenManager();
    ProjectorList adapters;
    CResult listed;
    ASSERT_TRUE(manager->GetWLANAdapterList(listed, adapters));
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters.front()->GetWlanAdapterName(), L"wlan0");
    GUID guid;
    ASSERT_TRUE(adapters.front()->GetWlanAdapterGuid(&guid));
    EXPECT_EQ(guid, DeviceGuid());
    // The adapter's GUID was copied out at 403, so the list can be cleared before the scan uses
    // it.
    CProjector::ClearProjectorList(adapters);

    CResult scanned;
    ASSERT_TRUE(manager->StartAdHocProjectorsScan(guid, scanned));
    ProjectorList found;
    CResult result;
    ASSERT_TRUE(manager->FindAdHocProjectors(found, result, guid));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->GetCode(), L"ABCD");
    EXPECT_EQ(found.front()->GetName(), L"Meeting Room 2");
    EXPECT_EQ(found.front()->GetSSID(), tavex::common::AnsiToWide(kSsid));
    // The projector found through the ad hoc scan is expected at 169.254.0.1.
    EXPECT_EQ(found.front()->GetIPAddress(), L"169.254.0.1");
    CProjector::ClearProjectorList(found);
}

TEST_F(ManagerOnNetworkManager, JoinWaitForTheDeviceStateAndCleanUp) {
    OpenManager();
    const std::wstring ssid = tavex::common::AnsiToWide(kSsid);
    const auto before = mock->Connections().size();
    CResult joined;
    ASSERT_TRUE(manager->ConnectWirelessLAN(DeviceGuid(), ssid, joined, nullptr));
    ASSERT_EQ(mock->Connections().size(), before + 1);  // our profile, stored
    WlanConnectionInfo current;
    CResult info;
    ASSERT_TRUE(manager->GetClientWlanConnectionInfo(DeviceGuid(), current, info));
    EXPECT_EQ(current.profileName, ssid);
    EXPECT_EQ(current.bssType, 2);

    // The device falls back to disconnected and comes up when the mock says so.
    ASSERT_TRUE(mock->SetProperty(device, "org.freedesktop.NetworkManager.Device", "State",
                                  g_variant_new_uint32(MockNetworkManager::kDisconnected)));
    int pauses = 0;
    // The fixture calls onSleep at each pause the manager takes. On the second pause the mock
    // device switches to activated, and the recorded sleeps are expected to be 1000, 1000 and 5000
    // ms.
    onSleep = [&] {
        if (++pauses == 2) {
            mock->SetProperty(device, "org.freedesktop.NetworkManager.Device", "State",
                              g_variant_new_uint32(MockNetworkManager::kActivated));
        }
    };
    CResult waited;
    EXPECT_TRUE(manager->WaitForConnectWirelessLAN(DeviceGuid(), waited, nullptr));
    EXPECT_EQ(Sleeps(), (std::vector<std::chrono::milliseconds>{1000ms, 1000ms, 5000ms}));
    // The hook captures this test's local pauses by reference, so it is cleared before anything
    // else can sleep.
    onSleep = nullptr;

    CResult disconnected;
    EXPECT_TRUE(manager->DisconnectWirelessLAN(DeviceGuid(), disconnected));
    CResult deleted;
    EXPECT_TRUE(manager->DeleteProfile(DeviceGuid(), ssid, deleted));
    EXPECT_EQ(mock->Connections().size(), before);
    CResult again;
    // The profile was already deleted at 451, so a second delete of the same SSID must fail.
    EXPECT_FALSE(manager->DeleteProfile(DeviceGuid(), ssid, again));
}

// NetworkManager stops answering after the manager was opened: every operation fails as the
// wireless service does at start (code 10 alone, not its own fatal code), and all of them
// together wait for NetworkManager once, for the short bound.
TEST_F(ManagerOnNetworkManager, ASilentNetworkManagerFailsEveryOperationAsTheService) {
    OpenManager();
    const GUID guid = DeviceGuid();
    const std::wstring ssid = tavex::common::AnsiToWide(kSsid);
    // Saved connection used by ResetClientWlanConnection. 11 is the length of "HomeNetwork", and
    // copy_n copies only those bytes, without the terminating NUL.
    WlanConnectionInfo saved;
    saved.profileName = L"HomeNetwork";
    saved.ssid.uSSIDLength = 11;
    std::copy_n("HomeNetwork", 11, saved.ssid.ucSSID.begin());
    saved.bssType = 1;
    // Each entry pairs a name for SCOPED_TRACE with a call that releases anything it creates. Open
    // comes last, so it runs against a manager that is already open.
    const std::vector<std::pair<const char*, std::function<bool(CResult&)>>> operations = {
        {"GetWLANAdapterList",
         [&](CResult& r) {
             ProjectorList adapters;
             const bool ok = manager->GetWLANAdapterList(r, adapters);
             CProjector::ClearProjectorList(adapters);
             return ok;
         }},
        {"GetSelectedWLANAdapter",
         [&](CResult& r) {
             std::unique_ptr<IProjector> settings(CProjector::CreateProjector());
             std::unique_ptr<IProjector> selected(CProjector::CreateProjector());
             return manager->GetSelectedWLANAdapter(r, settings.get(), selected.get());
         }},
        {"StartAdHocProjectorsScan",
         [&](CResult& r) { return manager->StartAdHocProjectorsScan(guid, r); }},
        {"FindAdHocProjectors",
         [&](CResult& r) {
             ProjectorList found;
             const bool ok = manager->FindAdHocProjectors(found, r, guid);
             CProjector::ClearProjectorList(found);
             return ok;
         }},
        {"GetClientWlanConnectionInfo",
         [&](CResult& r) {
             WlanConnectionInfo current;
             return manager->GetClientWlanConnectionInfo(guid, current, r);
         }},
        {"ConnectWirelessLAN",
         [&](CResult& r) { return manager->ConnectWirelessLAN(guid, ssid, r, nullptr); }},
        {"WaitForConnectWirelessLAN",
         [&](CResult& r) { return manager->WaitForConnectWirelessLAN(guid, r, nullptr); }},
        {"ResetClientWlanConnection",
         [&](CResult& r) { return manager->ResetClientWlanConnection(guid, saved, r); }},
        {"DisconnectWirelessLAN",
         [&](CResult& r) { return manager->DisconnectWirelessLAN(guid, r); }},
        {"Open", [&](CResult& r) { return manager->Open(r); }},
    };
    // The mock stops answering only now, after OpenManager succeeded.
    ASSERT_TRUE(mock->Freeze(true));
    skvtest::LogCapture capture;
    // Timing starts after the freeze and spans all ten operations. The total must stay under two
    // NetworkManager call timeouts, which leaves room for only one wait on the silent service.
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        CResult result;
        EXPECT_FALSE(operation(result));
        EXPECT_EQ(result.GetCodes(), std::vector<int>{10});
    }
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    // The mock answers again before the remaining checks and anything else talk to it.
    ASSERT_TRUE(mock->Freeze(false));
    std::printf("every operation, together: %lld ms\n", static_cast<long long>(tookMs));
    EXPECT_LT(tookMs, 2 * platform::netcfg::kNmCallTimeoutMs) << "waited more than once";
    const std::string log = capture.Take();
    EXPECT_NE(log.find("WlanEnumInterfaces() is failed. ret=1053"), std::string::npos) << log;
    EXPECT_NE(log.find("The wireless service does not answer."), std::string::npos) << log;
}

}  // namespace
}  // namespace wireless_test
