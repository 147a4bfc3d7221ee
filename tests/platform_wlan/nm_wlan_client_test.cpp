// The NetworkManager client against python3-dbusmock's NetworkManager on a private bus.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "platform/netcfg/AdapterGuid.h"
#include "platform/netcfg/LinuxNetConfig.h"
#include "platform/wlan/NmWlanClient.h"
#include "platform/wlan/WlanProfile.h"
#include "tests/platform_wlan/MockNetworkManager.h"

namespace wlan_test {
namespace {

using namespace platform::wlan;
using platform::netcfg::VariantPtr;

// Interfaces that the tests patch on the mock's objects through AddMethod and SetProperty.
constexpr char kWirelessInterface[] = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr char kDeviceInterface[] = "org.freedesktop.NetworkManager.Device";
constexpr char kConnectionInterface[] = "org.freedesktop.NetworkManager.Settings.Connection";

// An ad hoc (IBSS) profile with open authentication and a WEP network key at index 0. It uses the
// SSID as both profile name and network name, so the same string finds the stored connection
// later. The profile test checks the key and index that come out in the stored settings.
std::string WepProfile(const std::string& ssid) {
    return std::string("<?xml version=\"1.0\" encoding=\"US-ASCII\"?><WLANProfile xmlns=\"") +
           kProfileNamespace + "\">    <name>" + ssid +
           "</name>    <SSIDConfig>        <SSID>            <name>" + ssid +
           "</name>        </SSID>        <nonBroadcast>false</nonBroadcast>    </SSIDConfig>    "
           "<connectionType>IBSS</connectionType>    <connectionMode>manual</connectionMode>    "
           "<MSM>        <security>            <authEncryption>                "
           "<authentication>open</authentication>                <encryption>WEP</encryption>   "
           "         </authEncryption>            <sharedKey>                "
           "<keyType>networkKey</keyType>                <protected>false</protected>          "
           "      <keyMaterial>Kp7mWq2xLd5Vz</keyMaterial>            </sharedKey>            "
           "<keyIndex>0</keyIndex>        </security>    </MSM></WLANProfile>";
}

// Renders one settings value as text so tests can compare strings. "<missing>" means the group or
// key is absent, and "<other>" means a type not handled here. Byte arrays such as the SSID come
// back as raw bytes.
std::string Text(GVariant* settings, const char* group, const char* key) {
    VariantPtr g(g_variant_lookup_value(settings, group, G_VARIANT_TYPE("a{sv}")));
    VariantPtr v(g ? g_variant_lookup_value(g.get(), key, nullptr) : nullptr);
    if (!v) {
        return "<missing>";
    }
    if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING)) {
        return g_variant_get_string(v.get(), nullptr);
    }
    if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_BOOLEAN)) {
        return g_variant_get_boolean(v.get()) ? "true" : "false";
    }
    if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32)) {
        return std::to_string(g_variant_get_uint32(v.get()));
    }
    if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_BYTESTRING)) {
        gsize n = 0;
        // An element size of 1 reads the "ay" value as bytes. n receives the length, which is why
        // the string is built with an explicit size.
        const char* data = static_cast<const char*>(g_variant_get_fixed_array(v.get(), &n, 1));
        return std::string(data, n);
    }
    return "<other>";
}

// The method names of logged calls, and the flags argument (the second) of each; 0 when the
// call has none.
std::vector<std::pair<std::string, std::uint32_t>> MethodsAndFlags(
    const std::vector<MockNetworkManager::Call>& calls) {
    std::vector<std::pair<std::string, std::uint32_t>> result;
    for (const auto& call : calls) {
        std::uint32_t flags = 0;
        // Calls with one argument or none keep flags 0. An argument in the second place that is
        // not a uint32 also leaves 0.
        if (g_variant_n_children(call.args.get()) > 1) {
            VariantPtr boxed(g_variant_get_child_value(call.args.get(), 1));
            VariantPtr value(g_variant_get_variant(boxed.get()));
            if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
                flags = g_variant_get_uint32(value.get());
            }
        }
        result.emplace_back(call.method, flags);
    }
    return result;
}

// Each test gets a fresh mock with one disconnected wireless device named wlan0 and an open client
// handle on the private bus. SetUp skips, rather than fails, on a machine without dbus-daemon or
// dbusmock.
class NmClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = MockNetworkManager::Unavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        mock = std::make_unique<MockNetworkManager>();
        ASSERT_TRUE(mock->Started()) << mock->Error();
        device = mock->AddWiFiDevice("wlan0", "wlan0", MockNetworkManager::kDisconnected);
        ASSERT_FALSE(device.empty());
        client = std::make_unique<NmWlanClient>(mock->BusAddress());
        // The client is given the private bus address, so it never reaches the machine's real
        // NetworkManager.
        ASSERT_EQ(client->OpenHandle(handle), kSuccess);
        // The mock's device has the permanent address 11:22:33:44:55:66.
        guid = platform::netcfg::AdapterGuidText({0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    }

    std::unique_ptr<MockNetworkManager> mock;
    std::string device;
    std::unique_ptr<NmWlanClient> client;
    std::unique_ptr<IWlanHandle> handle;
    std::string guid;
};

TEST_F(NmClientTest, WirelessDevicesWithStableIdentifiers) {
    std::vector<InterfaceInfo> interfaces;
    ASSERT_EQ(handle->EnumInterfaces(interfaces), kSuccess);
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces[0].guidText, guid);
    // 38 characters: 32 hex digits, four dashes and two braces.
    EXPECT_EQ(interfaces[0].guidText.size(), 38u);
    EXPECT_EQ(interfaces[0].description, "wlan0");
    // A second handle, like a later run, sees the same identifier.
    std::unique_ptr<IWlanHandle> second;
    ASSERT_EQ(client->OpenHandle(second), kSuccess);
    std::vector<InterfaceInfo> again;
    ASSERT_EQ(second->EnumInterfaces(again), kSuccess);
    EXPECT_EQ(again[0].guidText, guid);
    EXPECT_EQ(second->Close(), kSuccess);
    // A handle closes only once: the second Close must fail.
    EXPECT_NE(second->Close(), kSuccess);

    std::vector<AvailableNetwork> networks;
    // A well-formed GUID that matches no device is an invalid parameter, not an empty list.
    EXPECT_EQ(handle->GetAvailableNetworkList("{00000000-0000-5000-8000-000000000000}", networks),
              kErrorInvalidParameter);
}

TEST_F(NmClientTest, AccessPointsWithTheirModes) {
    // Mode 1 must come back as kIndependent and mode 2 as kInfrastructure, in the order the access
    // points were added.
    ASSERT_FALSE(mock->AddAccessPoint(device, "ap1", "VTS1ABCDMeeting", 1).empty());
    ASSERT_FALSE(mock->AddAccessPoint(device, "ap2", "HomeNetwork", 2).empty());
    std::vector<AvailableNetwork> networks;
    ASSERT_EQ(handle->GetAvailableNetworkList(guid, networks), kSuccess);
    ASSERT_EQ(networks.size(), 2u);
    EXPECT_EQ(std::string(networks[0].ssid.begin(), networks[0].ssid.end()), "VTS1ABCDMeeting");
    EXPECT_EQ(networks[0].bssType, BssType::kIndependent);
    EXPECT_EQ(networks[1].bssType, BssType::kInfrastructure);
}

// The first Scan meets the mock's own RequestScan. The next two replace it with one that raises
// NotAllowed, which must count as done, and one that raises Failed, which must not.
TEST_F(NmClientTest, ScanRefusedForRateCountsAsDone) {
    EXPECT_EQ(handle->Scan(guid), kSuccess);
    ASSERT_TRUE(mock->AddMethod(device, kWirelessInterface, "RequestScan", "a{sv}", "",
                                "raise dbus.exceptions.DBusException('Scanning not allowed "
                                "immediately following previous scan', "
                                "name='org.freedesktop.NetworkManager.Device.NotAllowed')"));
    EXPECT_EQ(handle->Scan(guid), kSuccess);
    ASSERT_TRUE(mock->AddMethod(device, kWirelessInterface, "RequestScan", "a{sv}", "",
                                "raise dbus.exceptions.DBusException('no', "
                                "name='org.freedesktop.NetworkManager.Device.Failed')"));
    EXPECT_EQ(handle->Scan(guid), kErrorGenFailure);
}

// A connection of the user's own with the same id is added directly over the bus, with its own
// uuid. Writing our profile twice must neither touch it nor add a third connection.
TEST_F(NmClientTest, ProfilesAreTaggedAndOnlyOursAreTouched) {
    // The user's own connection with the same name.
    {
        GVariantBuilder all;
        g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
        GVariantBuilder general;
        g_variant_builder_init(&general, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&general, "{sv}", "id", g_variant_new_string("VTS0abcdefghijkl"));
        g_variant_builder_add(&general, "{sv}", "uuid",
                              g_variant_new_string("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"));
        g_variant_builder_add(&general, "{sv}", "type", g_variant_new_string("802-11-wireless"));
        g_variant_builder_add(&all, "{sa{sv}}", "connection", &general);
        platform::netcfg::BusError error;
        GVariant* settings = g_variant_builder_end(&all);
        ASSERT_TRUE(mock->Bus().Call(platform::netcfg::kNmService,
                                     platform::netcfg::kNmSettingsPath,
                                     platform::netcfg::kNmSettingsInterface, "AddConnection",
                                     g_variant_new_tuple(&settings, 1), "(o)", error));
    }
    ASSERT_EQ(mock->Connections().size(), 1u);
    const std::string ssid = "VTS0abcdefghijkl";
    ASSERT_EQ(handle->SetProfile(guid, WepProfile(ssid), true), kSuccess);
    ASSERT_EQ(handle->SetProfile(guid, WepProfile(ssid), true), kSuccess);  // overwritten
    auto connections = mock->Connections();
    ASSERT_EQ(connections.size(), 2u);
    // This NetworkManager has neither AddConnection2 nor Update2: the older methods serve.
    const auto stored =
        mock->Calls(platform::netcfg::kNmService, platform::netcfg::kNmSettingsPath);
    // Two AddConnection calls in total: the user's one above and our first SetProfile. The second
    // SetProfile must have gone through Update.
    EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                            [](const auto& call) { return call.method == "AddConnection"; }),
              2);  // the user's and ours
    // Taken as ours because it was stored second. The user's connection is first in the list.
    const auto updated = mock->Calls(platform::netcfg::kNmService, connections[1]);
    EXPECT_TRUE(std::any_of(updated.begin(), updated.end(),
                            [](const auto& call) { return call.method == "Update"; }));
    VariantPtr ours = mock->ConnectionSettings(connections[1]);
    ASSERT_TRUE(ours);
    EXPECT_EQ(Text(ours.get(), "connection", "id"), ssid);
    // Ours carries its own uuid, not the uuid of the user's connection with the same id.
    EXPECT_NE(Text(ours.get(), "connection", "uuid"), "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    EXPECT_EQ(Text(ours.get(), "connection", "autoconnect"), "false");
    EXPECT_EQ(Text(ours.get(), "connection", "interface-name"), "wlan0");
    EXPECT_EQ(Text(ours.get(), "802-11-wireless", "ssid"), ssid);
    EXPECT_EQ(Text(ours.get(), "802-11-wireless", "mode"), "adhoc");
    EXPECT_EQ(Text(ours.get(), "802-11-wireless-security", "key-mgmt"), "none");
    EXPECT_EQ(Text(ours.get(), "802-11-wireless-security", "wep-key0"), "Kp7mWq2xLd5Vz");
    EXPECT_EQ(Text(ours.get(), "802-11-wireless-security", "wep-tx-keyidx"), "0");
    EXPECT_EQ(Text(ours.get(), "ipv4", "method"), "link-local");
    // Writing an existing profile without overwrite gives 183.
    EXPECT_EQ(handle->SetProfile(guid, WepProfile(ssid), false), 183u);

    // Deleting removes our connection only. A second delete finds nothing, and XML that is not a
    // full profile is refused as a bad profile.
    ASSERT_EQ(handle->DeleteProfile(guid, ssid), kSuccess);
    connections = mock->Connections();
    ASSERT_EQ(connections.size(), 1u);  // the user's stays
    EXPECT_EQ(handle->DeleteProfile(guid, ssid), kErrorNotFound);
    EXPECT_EQ(handle->SetProfile(guid, "<WLANProfile/>", true), kErrorBadProfile);
}

// A NetworkManager with AddConnection2 and Update2 keeps our profiles in memory only (flag 2),
// so none is left on disk after a crash; an older one gets AddConnection and Update, as the
// test above shows.
TEST_F(NmClientTest, ProfilesAreKeptInMemoryWhereNetworkManagerCan) {
    using Calls = std::vector<std::pair<std::string, std::uint32_t>>;
    const std::string ssid = "VTS0abcdefghijkl";
    // Teaches the mock's settings object AddConnection2, forwarding the settings to the mock's own
    // SettingsAddConnection and answering an empty result map.
    ASSERT_TRUE(mock->AddMethod(
        platform::netcfg::kNmSettingsPath, platform::netcfg::kNmSettingsInterface, "AddConnection2",
        "a{sa{sv}}ua{sv}", "oa{sv}", "ret = (self.SettingsAddConnection(args[0]), {})"));
    ASSERT_EQ(handle->SetProfile(guid, WepProfile(ssid), true), kSuccess);
    auto connections = mock->Connections();
    ASSERT_EQ(connections.size(), 1u);
    // Update2 is per connection object, so it can only be added once the first SetProfile has
    // created the connection.
    ASSERT_TRUE(mock->AddMethod(connections[0], kConnectionInterface, "Update2", "a{sa{sv}}ua{sv}",
                                "a{sv}", "self.ConnectionUpdate(self, args[0])\nret = {}"));
    ASSERT_EQ(handle->SetProfile(guid, WepProfile(ssid), true), kSuccess);  // overwritten
    // The same path list after the overwrite shows the connection was updated in place, not
    // replaced.
    EXPECT_EQ(mock->Connections(), connections);

    const auto stored = MethodsAndFlags(
        mock->Calls(platform::netcfg::kNmService, platform::netcfg::kNmSettingsPath));
    EXPECT_EQ(std::count(stored.begin(), stored.end(),
                         std::pair<std::string, std::uint32_t>("AddConnection2", 2u)),
              1);
    EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                            [](const auto& call) { return call.first == "AddConnection"; }),
              0);
    // The client reads the stored settings before it writes them back with Update2 and flags 2.
    EXPECT_EQ(MethodsAndFlags(mock->Calls(platform::netcfg::kNmService, connections[0])),
              (Calls{{"GetSettings", 0}, {"Update2", 2}}));
    VariantPtr ours = mock->ConnectionSettings(connections[0]);
    ASSERT_TRUE(ours);
    EXPECT_EQ(Text(ours.get(), "802-11-wireless", "ssid"), ssid);
}

TEST_F(NmClientTest, AdHocProfileOnADeviceWithoutAdHocIsNoMatch) {
    // With WirelessCapabilities set to 0x0F, the device no longer qualifies for the ad hoc
    // profile, and SetProfile must answer kErrorNoMatch.
    ASSERT_TRUE(mock->SetProperty(device, kWirelessInterface, "WirelessCapabilities",
                                  g_variant_new_uint32(0x0F)));
    EXPECT_EQ(handle->SetProfile(guid, WepProfile("VTS0abcdefghijkl"), true), kErrorNoMatch);
}

TEST_F(NmClientTest, ConnectQueryAndDisconnect) {
    const std::string ssid = "VTS0abcdefghijkl";
    ConnectionAttributes current;
    // Before any connection there is nothing to query, which gives kErrorInvalidState. Disconnect
    // with nothing active still succeeds.
    EXPECT_EQ(handle->QueryCurrentConnection(guid, current), kErrorInvalidState);
    std::optional<InterfaceState> state;
    ASSERT_EQ(handle->QueryInterfaceState(guid, state), kSuccess);
    EXPECT_EQ(state, InterfaceState::kDisconnected);
    EXPECT_EQ(handle->Disconnect(guid), kSuccess);  // nothing to end

    // Connect needs a stored profile of that name, so it fails as not found until SetProfile has
    // run.
    EXPECT_EQ(handle->Connect(guid, ssid, {ssid.begin(), ssid.end()}, BssType::kIndependent),
              kErrorNotFound);
    ASSERT_EQ(handle->SetProfile(guid, WepProfile(ssid), true), kSuccess);
    ASSERT_EQ(handle->Connect(guid, ssid, {ssid.begin(), ssid.end()}, BssType::kIndependent),
              kSuccess);
    ASSERT_EQ(handle->QueryInterfaceState(guid, state), kSuccess);
    EXPECT_EQ(state, InterfaceState::kConnected);
    ASSERT_EQ(handle->QueryCurrentConnection(guid, current), kSuccess);
    EXPECT_EQ(current.profileName, ssid);
    EXPECT_EQ(std::string(current.ssid.begin(), current.ssid.end()), ssid);
    EXPECT_EQ(current.bssType, BssType::kIndependent);

    ASSERT_EQ(handle->Disconnect(guid), kSuccess);
    EXPECT_EQ(handle->QueryCurrentConnection(guid, current), kErrorInvalidState);
    // A device state that is not mapped leaves the optional empty, while the query itself
    // succeeds.
    ASSERT_TRUE(mock->SetProperty(device, kDeviceInterface, "State", g_variant_new_uint32(999)));
    ASSERT_EQ(handle->QueryInterfaceState(guid, state), kSuccess);
    EXPECT_FALSE(state.has_value());
}

TEST_F(NmClientTest, ServiceSeenThroughItsBusName) {
    // Wlansvc is reported through NetworkManager's bus name. A service name that is not handled,
    // such as Spooler, gives an error.
    NmServiceControl service(mock->BusAddress());
    ServiceStatus status;
    ASSERT_EQ(service.QueryStatus("Wlansvc", status), kSuccess);
    EXPECT_EQ(status.state, ServiceState::kRunning);
    EXPECT_EQ(service.Start("Wlansvc"), kErrorServiceAlreadyRunning);
    EXPECT_NE(service.QueryStatus("Spooler", status), kSuccess);
}

// NetworkManager stopped: its unit is never started (it manages every interface), and the
// service counts as running only once NetworkManager's name is on the bus by other means.
TEST(NmService, NeverStartedThroughSystemd) {
    if (const std::string why = MockNetworkManager::Unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // Only the bus runs, so NetworkManager's name has no owner.
    MockNetworkManager bus(false);
    ASSERT_TRUE(bus.Started()) << bus.Error();
    NmServiceControl service(bus.BusAddress());
    ServiceStatus status;
    ASSERT_EQ(service.QueryStatus("Wlansvc", status), kSuccess);
    EXPECT_EQ(status.state, ServiceState::kStopped);
    EXPECT_EQ(status.waitHintMs, NmServiceControl::kWaitHintMs);
    // Without a systemd mock, starting is refused, not attempted.
    EXPECT_EQ(service.Start("Wlansvc"), kErrorServiceNotStarted);  // no systemd yet

    // Adds a systemd mock that knows NetworkManager.service. Even then Start must not start that
    // unit, as the logged calls below show.
    ASSERT_TRUE(bus.StartTemplate("systemd", "org.freedesktop.systemd1")) << bus.Error();
    platform::netcfg::BusError error;
    ASSERT_TRUE(bus.Bus().Call("org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                               "org.freedesktop.DBus.Mock", "AddMockUnit",
                               g_variant_new("(s)", "NetworkManager.service"), nullptr, error))
        << error.message;
    // WZCSVC is answered from the same NetworkManager state as Wlansvc.
    ASSERT_EQ(service.QueryStatus("WZCSVC", status), kSuccess);
    EXPECT_EQ(status.state, ServiceState::kStopped);
    EXPECT_EQ(service.Start("WZCSVC"), kErrorServiceNotStarted);
    EXPECT_EQ(service.Start("Wlansvc"), kErrorServiceNotStarted);
    ASSERT_EQ(service.QueryStatus("WZCSVC", status), kSuccess);
    EXPECT_EQ(status.state, ServiceState::kStopped);
    const auto calls = bus.Calls("org.freedesktop.systemd1", "/org/freedesktop/systemd1");
    ASSERT_FALSE(calls.empty()) << "the status queries are logged";
    for (const auto& call : calls) {
        EXPECT_NE(call.method, "StartUnit");
    }

    // The service counts as running once the networkmanager template owns the name. Start then
    // reports it as already running.
    ASSERT_TRUE(bus.StartTemplate("networkmanager", platform::netcfg::kNmService)) << bus.Error();
    ASSERT_EQ(service.QueryStatus("WZCSVC", status), kSuccess);
    EXPECT_EQ(status.state, ServiceState::kRunning);
    EXPECT_EQ(service.Start("WZCSVC"), kErrorServiceAlreadyRunning);
}

// The user may change the adapters through NetworkManager only when each of the three actions
// answers "yes": "auth" would need a password prompt, which no call of ours allows.
TEST_F(NmClientTest, AdapterPermissionNeedsYesForEachAction) {
    using Answers = std::vector<std::pair<std::string, std::string>>;
    // detail lists network-control, wifi.scan and settings.modify.own, in that order, with
    // "(none)" for a missing answer. Other actions such as settings.modify.system never appear in
    // it.
    struct Case {
        const char* label;
        Answers answers;
        AdapterPermission expected;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"a desktop user",
         {{"network-control", "yes"},
          {"wifi.scan", "yes"},
          {"settings.modify.own", "yes"},
          {"settings.modify.system", "auth"}},
         AdapterPermission::kGranted,
         "network-control=yes wifi.scan=yes settings.modify.own=yes"},
        {"own settings only with a password",
         {{"network-control", "yes"}, {"wifi.scan", "yes"}, {"settings.modify.own", "auth"}},
         AdapterPermission::kRefused,
         "network-control=yes wifi.scan=yes settings.modify.own=auth"},
        {"no network control",
         {{"network-control", "no"}, {"wifi.scan", "yes"}, {"settings.modify.own", "yes"}},
         AdapterPermission::kRefused,
         "network-control=no wifi.scan=yes settings.modify.own=yes"},
        {"no answer for scanning",
         {{"network-control", "yes"}, {"settings.modify.own", "yes"}},
         AdapterPermission::kRefused,
         "network-control=yes wifi.scan=(none) settings.modify.own=yes"},
        {"system settings do not stand in for own ones",
         {{"network-control", "yes"}, {"wifi.scan", "yes"}, {"settings.modify.system", "yes"}},
         AdapterPermission::kRefused,
         "network-control=yes wifi.scan=yes settings.modify.own=(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case replaces GetPermissions on the same mock, so no answer carries over between
        // cases.
        ASSERT_TRUE(mock->SetPermissions(c.answers));
        const AdapterPermissionAnswer answer = QueryAdapterPermission(mock->BusAddress());
        EXPECT_EQ(answer.permission, c.expected);
        EXPECT_EQ(answer.detail, c.detail);
    }
    // GetPermissions failing with an AccessDenied error must also be a refusal.
    ASSERT_TRUE(mock->AddMethod(platform::netcfg::kNmPath, platform::netcfg::kNmInterface,
                                "GetPermissions", "", "a{ss}",
                                "raise dbus.exceptions.DBusException('denied', "
                                "name='org.freedesktop.DBus.Error.AccessDenied')"));
    EXPECT_EQ(QueryAdapterPermission(mock->BusAddress()).permission, AdapterPermission::kRefused);
}

// A NetworkManager that holds its name but answers nothing (stopped) has failed: the start's
// questions give up after a short bound, far below a call's usual one, and say so, and once
// one went unanswered the next does not wait again.
TEST_F(NmClientTest, ANetworkManagerThatDoesNotAnswerHasFailed) {
    using Clock = std::chrono::steady_clock;
    // Elapsed whole milliseconds since start.
    const auto millisecondsSince = [](Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    ASSERT_TRUE(mock->SetPermissions(
        {{"network-control", "yes"}, {"wifi.scan", "yes"}, {"settings.modify.own", "yes"}}));
    ASSERT_EQ(QueryAdapterPermission(mock->BusAddress()).permission, AdapterPermission::kGranted);
    // Stopped only after one full answer, so the name is owned and permissions are set when the
    // silence begins.
    ASSERT_TRUE(mock->Freeze(true));

    platform::netcfg::BusError error;
    // A Ping with a 500 ms bound shows that the stopped mock produces the bus's no-reply failure,
    // the condition the following checks are about.
    EXPECT_FALSE(mock->Bus().Call(platform::netcfg::kNmService, platform::netcfg::kNmPath,
                                  "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, error,
                                  500));
    EXPECT_TRUE(error.failed);
    EXPECT_TRUE(error.noReply) << error.name << ": " << error.message;

    auto start = Clock::now();
    const AdapterPermissionAnswer answer = QueryAdapterPermission(mock->BusAddress());
    const auto firstMs = millisecondsSince(start);
    EXPECT_EQ(answer.permission, AdapterPermission::kServiceNotAnswering) << answer.detail;
    // The start-up question must give up in under half the default call timeout.
    EXPECT_LT(firstMs, platform::netcfg::kDefaultCallTimeoutMs / 2)
        << "a start-up question waits as long as any call";

    // Asked again at once (the start asks twice), and the service check: no second wait.
    start = Clock::now();
    EXPECT_EQ(QueryAdapterPermission(mock->BusAddress()).permission,
              AdapterPermission::kServiceNotAnswering);
    NmServiceControl service(mock->BusAddress());
    ServiceStatus status;
    EXPECT_EQ(service.QueryStatus("Wlansvc", status), kErrorServiceRequestTimeout);
    EXPECT_NE(status.state, ServiceState::kRunning);
    // Both the repeated question and the service check together must stay under one call bound, so
    // neither waited for NetworkManager.
    EXPECT_LT(millisecondsSince(start), platform::netcfg::kNmCallTimeoutMs) << "waited again";
    // Continued before the fixture ends, so the mock is not left stopped while it is torn down.
    ASSERT_TRUE(mock->Freeze(false));
}

using Clock = std::chrono::steady_clock;

// Elapsed whole milliseconds since start, for the timing checks below.
long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The mock stopped (SIGSTOP) for the guard's life: it keeps its name and answers nothing.
class Stopped {
public:
    // Holds() is false when the mock could not be stopped, so tests assert it first. Resume only
    // sends SIGCONT while stopped and may be called more than once. The destructor resumes even
    // after a failed assertion.
    explicit Stopped(MockNetworkManager& mock) : m_mock(mock) { m_stopped = m_mock.Freeze(true); }
    ~Stopped() { Resume(); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    bool Holds() const { return m_stopped; }
    void Resume() {
        if (m_stopped) {
            m_mock.Freeze(false);
            m_stopped = false;
        }
    }

private:
    MockNetworkManager& m_mock;
    bool m_stopped = false;
};

// Every call the program makes to NetworkManager, on `handle`, with what it answers when
// NetworkManager does not.
std::vector<std::pair<std::string, std::function<ErrorCode()>>> HandleCalls(
    IWlanHandle& handle, const std::string& guid) {
    // guid is captured by value but handle by reference, so the handle must outlive the returned
    // functions. Each function runs one handle method and returns its error code.
    return {
        {"EnumInterfaces",
         [&handle] {
             std::vector<InterfaceInfo> interfaces;
             return handle.EnumInterfaces(interfaces);
         }},
        {"Scan", [&handle, guid] { return handle.Scan(guid); }},
        {"GetAvailableNetworkList",
         [&handle, guid] {
             std::vector<AvailableNetwork> networks;
             return handle.GetAvailableNetworkList(guid, networks);
         }},
        {"QueryCurrentConnection",
         [&handle, guid] {
             ConnectionAttributes connection;
             return handle.QueryCurrentConnection(guid, connection);
         }},
        {"QueryInterfaceState",
         [&handle, guid] {
             std::optional<InterfaceState> state;
             return handle.QueryInterfaceState(guid, state);
         }},
        {"SetProfile",
         [&handle, guid] { return handle.SetProfile(guid, WepProfile("VTS0abcdefghijkl"), true); }},
        {"DeleteProfile",
         [&handle, guid] { return handle.DeleteProfile(guid, "VTS0abcdefghijkl"); }},
        {"Connect",
         [&handle, guid] {
             return handle.Connect(guid, "VTS0abcdefghijkl", {'V', 'T', 'S', '0'},
                                   BssType::kIndependent);
         }},
        {"Disconnect", [&handle, guid] { return handle.Disconnect(guid); }},
    };
}

// NetworkManager stops answering: the first call gives up after the short bound, and every
// other call (of every kind, on any connection of the program, the service check, the rights
// question and the device query of the address settings) fails at once the same way.
TEST_F(NmClientTest, ASilentNetworkManagerCostsOneShortWaitForAllCalls) {
    // A successful scan first, so NetworkManager has answered this client before it falls silent.
    ASSERT_EQ(handle->Scan(guid), kSuccess);
    std::unique_ptr<IWlanHandle> second;
    ASSERT_EQ(client->OpenHandle(second), kSuccess);
    // Stopped after the second handle is open, so both handles existed before the silence.
    Stopped stopped(*mock);
    ASSERT_TRUE(stopped.Holds());

    auto start = Clock::now();
    std::vector<InterfaceInfo> interfaces;
    EXPECT_EQ(handle->EnumInterfaces(interfaces), kErrorServiceRequestTimeout);
    const long long firstMs = MillisecondsSince(start);
    std::printf("the first call gave up after %lld ms\n", firstMs);
    // The first call may take the whole bound, plus 2 s of slack for scheduling.
    EXPECT_LT(firstMs, platform::netcfg::kNmCallTimeoutMs + 2000);

    start = Clock::now();
    // Both handles must fail at once: the silence seen through the first handle also holds for the
    // second.
    for (IWlanHandle* h : {handle.get(), second.get()}) {
        for (const auto& [name, call] : HandleCalls(*h, guid)) {
            SCOPED_TRACE(name);
            EXPECT_EQ(call(), kErrorServiceRequestTimeout);
        }
    }
    std::unique_ptr<IWlanHandle> third;
    // Opening a handle still works, because the bus reports the name as owned. Its calls then fail
    // at once like the rest.
    EXPECT_EQ(client->OpenHandle(third), kSuccess);  // the bus says it holds its name
    for (const auto& [name, call] : HandleCalls(*third, guid)) {
        SCOPED_TRACE(name + " on a handle opened meanwhile");
        EXPECT_EQ(call(), kErrorServiceRequestTimeout);
    }
    EXPECT_EQ(QueryAdapterPermission(mock->BusAddress()).permission,
              AdapterPermission::kServiceNotAnswering);
    ServiceStatus status;
    EXPECT_EQ(NmServiceControl(mock->BusAddress()).QueryStatus("Wlansvc", status),
              kErrorServiceRequestTimeout);
    platform::netcfg::NmDeviceState state;
    // The address settings' device query shares the same remembered silence.
    EXPECT_FALSE(platform::netcfg::NmDeviceQuery(mock->BusAddress()).Query("wlan0", state));
    const long long restMs = MillisecondsSince(start);
    std::printf("every further call, together: %lld ms\n", restMs);
    // Everything after the first call, together, must stay under a single bound.
    EXPECT_LT(restMs, platform::netcfg::kNmCallTimeoutMs) << "a call waited again";
}

// NetworkManager answers again while a call waits for it (a stop that ends within the bound):
// the call takes the answer, and nothing is remembered against it.
TEST_F(NmClientTest, AnAnswerWithinTheBoundIsTaken) {
    Stopped stopped(*mock);
    ASSERT_TRUE(stopped.Holds());
    // Resumes the mock after 1 s, while EnumInterfaces below is still waiting within its bound.
    std::thread resume([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        stopped.Resume();
    });
    std::vector<InterfaceInfo> interfaces;
    const auto start = Clock::now();
    EXPECT_EQ(handle->EnumInterfaces(interfaces), kSuccess);
    EXPECT_EQ(interfaces.size(), 1u);
    resume.join();
    // A wait answered within the bound takes no longer than the bound plus slack.
    EXPECT_LT(MillisecondsSince(start), platform::netcfg::kNmCallTimeoutMs + 2000);
    // Nothing was remembered: the next call goes straight to NetworkManager and succeeds.
    EXPECT_EQ(handle->Scan(guid), kSuccess);
}

// A silence is remembered past the end of the stop and is asked about again once the memory
// has run out; twice in a row, the second time as a scan that NetworkManager keeps for longer
// than the bound (alive, but too slow): it counts as silent just the same.
TEST_F(NmClientTest, ASilenceIsRememberedForAWhileEachTime) {
    // The first round stops the mock. The second resumes it at once and makes RequestScan sleep 5
    // s instead.
    for (const bool slowScan : {false, true}) {
        SCOPED_TRACE(slowScan ? "a scan answered after 5 s" : "stopped");
        Stopped stopped(*mock);
        if (slowScan) {
            stopped.Resume();
            ASSERT_TRUE(mock->AddMethod(device, kWirelessInterface, "RequestScan", "a{sv}", "",
                                        "__import__('time').sleep(5)"));
        } else {
            ASSERT_TRUE(stopped.Holds());
        }
        // Either way the scan gives up at the bound and the silence is remembered.
        EXPECT_EQ(handle->Scan(guid), kErrorServiceRequestTimeout);
        const auto silent = Clock::now();
        stopped.Resume();
        std::vector<InterfaceInfo> interfaces;
        // The mock answers again by now, yet the remembered silence makes this call fail without
        // waiting.
        EXPECT_EQ(handle->EnumInterfaces(interfaces), kErrorServiceRequestTimeout)
            << "asked again at once";
        EXPECT_LT(MillisecondsSince(silent), platform::netcfg::kNmCallTimeoutMs);

        bool answered = false;
        // Long enough for the memory to run out and for up to two further bounded waits, plus 10 s
        // of slack.
        const auto limit = std::chrono::milliseconds(platform::netcfg::kNmSilenceRememberedMs +
                                                     2 * platform::netcfg::kNmCallTimeoutMs) +
                           std::chrono::seconds(10);
        // Asks every 200 ms until a call succeeds again or the limit passes.
        while (!answered && Clock::now() - silent < limit) {
            answered = handle->EnumInterfaces(interfaces) == kSuccess;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_TRUE(answered) << "not asked again after the memory ran out";
        std::printf("answered again %lld ms after the silence\n", MillisecondsSince(silent));
        EXPECT_EQ(interfaces.size(), 1u);
        if (slowScan) {
            // Gives RequestScan an empty body again, so the scan succeeds and no slow method is
            // left on the device.
            ASSERT_TRUE(
                mock->AddMethod(device, kWirelessInterface, "RequestScan", "a{sv}", "", ""));
            EXPECT_EQ(handle->Scan(guid), kSuccess);
        }
    }
}

// Only the program's own bound running out counts as silence: a NetworkManager that answers,
// even with the bus's "no reply" error (as when it leaves the bus during the call, restarting),
// is asked again at once.
TEST_F(NmClientTest, OnlyAnUnansweredCallIsRemembered) {
    // The mock raises the bus's NoReply error itself, so NetworkManager did answer. The scan fails
    // with the timeout code, but the next call is sent at once and succeeds.
    ASSERT_TRUE(mock->AddMethod(device, kWirelessInterface, "RequestScan", "a{sv}", "",
                                "raise dbus.exceptions.DBusException('gone', "
                                "name='org.freedesktop.DBus.Error.NoReply')"));
    EXPECT_EQ(handle->Scan(guid), kErrorServiceRequestTimeout);
    std::vector<InterfaceInfo> interfaces;
    EXPECT_EQ(handle->EnumInterfaces(interfaces), kSuccess);
    EXPECT_EQ(interfaces.size(), 1u);
}

TEST(NmPermission, WithoutNetworkManagerTheServiceIsMissing) {
    if (const std::string why = MockNetworkManager::Unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    MockNetworkManager bus(false);
    ASSERT_TRUE(bus.Started()) << bus.Error();
    // A bus where NetworkManager's name has no owner and an address with no bus behind it must
    // both give kServiceNotRunning.
    EXPECT_EQ(QueryAdapterPermission(bus.BusAddress()).permission,
              AdapterPermission::kServiceNotRunning);
    EXPECT_EQ(QueryAdapterPermission("unix:path=/nonexistent/skv-no-bus").permission,
              AdapterPermission::kServiceNotRunning);
}

// Run by the test below as another user: stores the ad hoc profile of kOwnedSsid.
constexpr char kOwnedSsid[] = "VTS0ownedbyuser1";
// Carries the private bus address to the child run. Its presence is what tells
// StoreAsTheCallingUser that it runs as the child.
constexpr char kChildBusVariable[] = "SKV_NM_PROFILE_OWNER_BUS";

TEST(NmProfileOwner, StoreAsTheCallingUser) {
    const char* bus = std::getenv(kChildBusVariable);
    if (bus == nullptr) {
        // In an ordinary run this test does nothing. The parent test starts it in a child process.
        GTEST_SKIP() << "run by ProfileStoredByAUserBelongsToThatUser";
    }
    NmWlanClient client(bus);
    std::unique_ptr<IWlanHandle> handle;
    ASSERT_EQ(client.OpenHandle(handle), kSuccess);
    const std::string guid =
        platform::netcfg::AdapterGuidText({0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    ASSERT_EQ(handle->SetProfile(guid, WepProfile(kOwnedSsid), true), kSuccess);
}

// The connection.permissions of each stored connection; "<none>" without the key.
std::vector<std::string> ConnectionPermissions(MockNetworkManager& mock) {
    std::vector<std::string> result;
    for (const std::string& path : mock.Connections()) {
        VariantPtr settings = mock.ConnectionSettings(path);
        VariantPtr general(
            settings ? g_variant_lookup_value(settings.get(), "connection", G_VARIANT_TYPE("a{sv}"))
                     : nullptr);
        VariantPtr list(general ? g_variant_lookup_value(general.get(), "permissions",
                                                         G_VARIANT_TYPE_STRING_ARRAY)
                                : nullptr);
        if (!list) {
            result.push_back("<none>");
            continue;
        }
        std::string text;
        for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
            VariantPtr item(g_variant_get_child_value(list.get(), i));
            text += (i > 0 ? "," : "") + std::string(g_variant_get_string(item.get(), nullptr));
        }
        result.push_back(text);
    }
    return result;
}

// A user who is not root stores the ad hoc profile as their own (settings.modify.own is enough
// for it); root stores it for every user.
TEST(NmProfileOwner, ProfileStoredByAUserBelongsToThatUser) {
    if (const std::string why = MockNetworkManager::Unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (::geteuid() != 0) {
        // Only root can switch to another user with setpriv.
        GTEST_SKIP() << "running as another user needs root";
    }
    // anyUser opens the bus to other users, so the child running as nobody can connect to it.
    MockNetworkManager mock(true, true);
    ASSERT_TRUE(mock.Started()) << mock.Error();
    ASSERT_FALSE(mock.AddWiFiDevice("wlan0", "wlan0", MockNetworkManager::kDisconnected).empty());

    platform::process::RunOptions options;
    options.timeLimit = std::chrono::seconds(60);
    options.captureStdout = true;
    options.extraEnv = {std::string(kChildBusVariable) + "=" + mock.BusAddress()};
    // The child is this same test binary, run as nobody with no groups or capabilities, and
    // filtered down to the storing test.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto run = platform::process::ProcessRunner().Run(
        {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--inh-caps=-all",
         "--bounding-set=-all", self, "--gtest_filter=NmProfileOwner.StoreAsTheCallingUser"},
        options);
    ASSERT_TRUE(run.Succeeded()) << run.output;
    // Checked because a skipped test would also exit successfully. Only the PASSED line shows the
    // profile was stored.
    ASSERT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    // The profile stored by nobody is limited to that user.
    EXPECT_EQ(ConnectionPermissions(mock), std::vector<std::string>{"user:nobody:"});

    NmWlanClient client(mock.BusAddress());
    std::unique_ptr<IWlanHandle> handle;
    ASSERT_EQ(client.OpenHandle(handle), kSuccess);
    const std::string guid =
        platform::netcfg::AdapterGuidText({0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    // A profile stored by root has no permissions key, so it stays open to every user.
    ASSERT_EQ(handle->SetProfile(guid, WepProfile("VTS0ownedbyroot1"), true), kSuccess);
    EXPECT_EQ(ConnectionPermissions(mock), (std::vector<std::string>{"user:nobody:", "<none>"}));
}

TEST(NmClient, NoBusMeansNoHandle) {
    NmWlanClient client("unix:path=/nonexistent/skv-no-bus");
    std::unique_ptr<IWlanHandle> handle;
    // An address with no bus behind it gives kErrorServiceNotActive and leaves the handle null.
    EXPECT_EQ(client.OpenHandle(handle), kErrorServiceNotActive);
    EXPECT_FALSE(handle);
}

}  // namespace
}  // namespace wlan_test
