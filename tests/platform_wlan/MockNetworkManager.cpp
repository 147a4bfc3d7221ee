/*
 * Starts a private dbus-daemon whose socket lies in a fresh temporary folder, connects a Bus to
 * it, and runs python3-dbusmock templates on that bus as child processes. The steps run in a fixed
 * order: daemon, then connection, then templates, because a template's readiness is seen through
 * that same connection. The remaining methods forward calls to the org.freedesktop.DBus.Mock
 * interface or read NetworkManager's settings objects over the connection. Failures are stored in
 * m_error rather than thrown. Destruction closes the connection before the mocks and the daemon
 * end.
 */
#include "tests/platform_wlan/MockNetworkManager.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace wlan_test {

namespace {

using platform::netcfg::BusError;
using platform::netcfg::VariantPtr;
using namespace std::chrono_literals;

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kMockPath[] = "/org/freedesktop";
constexpr char kMockInterface[] = "org.freedesktop.DBus.Mock";

// A failed call yields a null reply and so an empty string, which the Add methods hand back as
// their failure value. "&s" only borrows the text from the reply, so it is copied into the
// returned string while the reply still lives.
std::string ReplyPath(const VariantPtr& reply) {
    if (!reply) {
        return "";
    }
    const gchar* text = nullptr;
    g_variant_get(reply.get(), "(&s)", &text);
    return text;
}

}  // namespace

// Only checks that the daemon binary and dbusmock's networkmanager template are present. An empty
// result means the tests may run.
std::string MockNetworkManager::Unavailable() {
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) {
        return "dbus-daemon is not installed";
    }
    if (access("/usr/lib/python3/dist-packages/dbusmock/templates/networkmanager.py", R_OK) != 0) {
        return "python3-dbusmock is not installed";
    }
    return "";
}

MockNetworkManager::MockNetworkManager(bool startNetworkManager, bool anyUser) {
    // Each instance puts its socket in its own temporary folder, so parallel mocks never share a
    // bus.
    const std::string address = "unix:path=" + m_folder.File("bus");
    std::vector<std::string> daemon = {"dbus-daemon", "--session", "--nofork", "--print-address",
                                       "--address=" + address};
    // The folder keeps read and search rights for everyone but loses group and other write. This
    // lets other users reach the socket.
    if (anyUser) {
        // A session bus admits its own user only.
        std::filesystem::permissions(m_folder.path(), std::filesystem::perms::all &
                                                          ~std::filesystem::perms::group_write &
                                                          ~std::filesystem::perms::others_write);
        const std::string config = m_folder.File("bus.conf");
        skvtest::WriteText(
            config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>system</type><listen>" +
                address +
                "</listen><auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/></policy></busconfig>\n");
        // Replaces the session command entirely: the configuration file now gives both the listen
        // address and the policy that lets any user connect, own names and send anywhere.
        daemon = {"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"};
    }
    platform::process::SpawnOptions daemonOptions;
    daemonOptions.captureStdout = true;
    m_daemon = platform::process::ChildProcess::Spawn(daemon, daemonOptions);
    std::string printed;
    // --print-address writes the bus address as the daemon's first line. Waiting up to 10 s for it
    // confirms that the daemon is listening before anything connects.
    if (!m_daemon || !m_daemon->ReadLine(printed, 10s) || printed.empty()) {
        m_error = "dbus-daemon did not start";
        return;
    }
    // The printed address is used, not the one built above. Everything later, including the
    // templates' environment and BusAddress(), takes it from here.
    m_address = printed;
    BusError error;
    m_bus = platform::netcfg::Bus::Connect(m_address, error);
    if (!m_bus) {
        m_error = "no connection to the private bus: " + error.message;
        return;
    }
    // With startNetworkManager false, a bare bus already counts as started. Otherwise the object
    // is started only when the networkmanager template took its bus name.
    m_started =
        !startNetworkManager || StartTemplate("networkmanager", platform::netcfg::kNmService);
}

bool MockNetworkManager::StartTemplate(const std::string& templateName, const char* busName) {
    platform::process::SpawnOptions mockOptions;
    // Both variables point at the private bus, so the mock started with --system registers there
    // rather than on a real bus.
    mockOptions.extraEnv = {"DBUS_SYSTEM_BUS_ADDRESS=" + m_address,
                            "DBUS_SESSION_BUS_ADDRESS=" + m_address};
    mockOptions.discardStderr = true;
    auto mock = platform::process::ChildProcess::Spawn(
        {kPython, "-m", "dbusmock", "--system", "--template", templateName}, mockOptions);
    if (!mock) {
        m_error = "the " + templateName + " mock did not start";
        return false;
    }
    // Polls every 50 ms for up to 20 s. The wait also ends as a failure as soon as WaitFor(0ms)
    // reports on the child, so a mock that exited is not waited on for the full 20 s.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!m_bus->NameHasOwner(busName)) {
        if (std::chrono::steady_clock::now() > deadline || mock->WaitFor(0ms)) {
            m_error = "the " + templateName + " mock never took its name";
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    // Kept only after it owns its name. On the failure paths the local pointer goes out of scope
    // here instead.
    m_mocks.push_back(std::move(mock));
    return true;
}

// Acts on the oldest mock only. It returns false when no mock runs or kill fails. A stopped
// process keeps its connection, so the bus still lists it as the name's owner.
bool MockNetworkManager::Freeze(bool frozen) {
    return !m_mocks.empty() && ::kill(m_mocks.front()->Pid(), frozen ? SIGSTOP : SIGCONT) == 0;
}

// The connection goes first and the daemon last, so the client never outlives the bus it talks to.
// The temporary folder, as a member, is removed after all three.
MockNetworkManager::~MockNetworkManager() {
    m_bus.reset();
    m_mocks.clear();  // killed and reaped
    m_daemon.reset();
}

// state is cast to gint32 because the mock's AddWiFiDevice takes "(ssi)". The reply's "(s)" holds
// the new device's object path.
std::string MockNetworkManager::AddWiFiDevice(const std::string& name,
                                              const std::string& interfaceName, unsigned state) {
    BusError error;
    return ReplyPath(m_bus->Call(
        platform::netcfg::kNmService, kMockPath, kMockInterface, "AddWiFiDevice",
        g_variant_new("(ssi)", name.c_str(), interfaceName.c_str(), static_cast<gint32>(state)),
        "(s)", error));
}

// Only the device, name, SSID and mode vary. The hardware address and the remaining numeric fields
// are the same for every access point.
std::string MockNetworkManager::AddAccessPoint(const std::string& device, const std::string& name,
                                               const std::string& ssid, unsigned mode) {
    BusError error;
    return ReplyPath(m_bus->Call(
        platform::netcfg::kNmService, kMockPath, kMockInterface, "AddAccessPoint",
        g_variant_new("(ssssuuuyu)", device.c_str(), name.c_str(), ssid.c_str(),
                      "02:11:22:33:44:55", mode, 2412u, 11000u, static_cast<guchar>(70), 0u),
        "(s)", error));
}

bool MockNetworkManager::SetProperty(const std::string& path, const char* interface,
                                     const char* name, GVariant* value) {
    BusError error;
    return static_cast<bool>(
        m_bus->Call(platform::netcfg::kNmService, kMockPath, kMockInterface, "SetProperty",
                    g_variant_new("(sssv)", path.c_str(), interface, name, value), nullptr, error));
}

// Sent to the object at path itself rather than to kMockPath. The new method therefore belongs to
// that object, such as one device or one connection.
bool MockNetworkManager::AddMethod(const std::string& path, const char* interface, const char* name,
                                   const char* inSignature, const char* outSignature,
                                   const char* code) {
    BusError error;
    return static_cast<bool>(
        m_bus->Call(platform::netcfg::kNmService, path, kMockInterface, "AddMethod",
                    g_variant_new("(sssss)", interface, name, inSignature, outSignature, code),
                    nullptr, error));
}

// Builds a Python dict literal. For example, {{"wifi.scan", "yes"}} gives "ret =
// {'org.freedesktop.NetworkManager.wifi.scan': 'yes', }", where the trailing comma is valid
// Python. An empty list gives "ret = {}", so GetPermissions then answers an empty map.
bool MockNetworkManager::SetPermissions(
    const std::vector<std::pair<std::string, std::string>>& answers) {
    std::string code = "ret = {";
    for (const auto& [action, answer] : answers) {
        code += "'org.freedesktop.NetworkManager." + action + "': '" + answer + "', ";
    }
    code += "}";
    return AddMethod(platform::netcfg::kNmPath, platform::netcfg::kNmInterface, "GetPermissions",
                     "", "a{ss}", code.c_str());
}

// Each logged entry is a (t, s, av) tuple, and only the method name (child 1) and the argument
// array (child 2) are kept. A failed GetCalls gives an empty list, the same as no calls.
std::vector<MockNetworkManager::Call> MockNetworkManager::Calls(const char* busName,
                                                                const std::string& path) {
    BusError error;
    VariantPtr reply =
        m_bus->Call(busName, path, kMockInterface, "GetCalls", nullptr, "(a(tsav))", error);
    std::vector<Call> calls;
    if (!reply) {
        return calls;
    }
    VariantPtr list(g_variant_get_child_value(reply.get(), 0));
    for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
        VariantPtr entry(g_variant_get_child_value(list.get(), i));
        VariantPtr name(g_variant_get_child_value(entry.get(), 1));
        calls.push_back({g_variant_get_string(name.get(), nullptr),
                         VariantPtr(g_variant_get_child_value(entry.get(), 2))});
    }
    return calls;
}

// Asks the settings object's ListConnections. A failed call gives an empty list, indistinguishable
// from having no connections.
std::vector<std::string> MockNetworkManager::Connections() {
    BusError error;
    VariantPtr reply = m_bus->Call(platform::netcfg::kNmService, platform::netcfg::kNmSettingsPath,
                                   platform::netcfg::kNmSettingsInterface, "ListConnections",
                                   nullptr, "(ao)", error);
    std::vector<std::string> paths;
    if (!reply) {
        return paths;
    }
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(ao)", &iter);
    const gchar* path = nullptr;
    while (g_variant_iter_next(iter, "&o", &path)) {
        paths.emplace_back(path);
    }
    g_variant_iter_free(iter);
    return paths;
}

// GetSettings returns a one-element tuple, which is unwrapped here so callers can look groups up
// in the a{sa{sv}} map directly.
VariantPtr MockNetworkManager::ConnectionSettings(const std::string& path) {
    BusError error;
    VariantPtr reply = m_bus->Call(platform::netcfg::kNmService, path,
                                   "org.freedesktop.NetworkManager.Settings.Connection",
                                   "GetSettings", nullptr, "(a{sa{sv}})", error);
    if (!reply) {
        return nullptr;
    }
    return VariantPtr(g_variant_get_child_value(reply.get(), 0));
}

}  // namespace wlan_test
