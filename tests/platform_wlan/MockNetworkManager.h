#pragma once
// NetworkManager as python3-dbusmock's template plays it, on a private message bus that this
// object starts in a fresh folder and ends (with the mock) on destruction.

#include <memory>
#include <string>
#include <vector>

#include "platform/netcfg/NmBus.h"
#include "platform/process/Process.h"
#include "tests/support/TempFiles.h"

namespace wlan_test {

class MockNetworkManager {
public:
    // NetworkManager's device states used by the tests.
    static constexpr unsigned kDisconnected = 30;
    static constexpr unsigned kActivated = 100;

    // Empty when the mock can run here; otherwise why not.
    static std::string Unavailable();

    // Without `startNetworkManager` only the bus runs; StartTemplate adds mocks later. With
    // `anyUser` every local user may connect to the bus, as to a system bus.
    explicit MockNetworkManager(bool startNetworkManager = true, bool anyUser = false);
    ~MockNetworkManager();
    MockNetworkManager(const MockNetworkManager&) = delete;
    MockNetworkManager& operator=(const MockNetworkManager&) = delete;

    bool Started() const { return m_started; }
    // Starts one more of dbusmock's templates on the bus and waits for its name.
    bool StartTemplate(const std::string& templateName, const char* busName);
    const std::string& Error() const { return m_error; }
    // Stops (SIGSTOP) or continues the first mock: stopped, it keeps its name on the bus and
    // answers nothing.
    bool Freeze(bool frozen);
    const std::string& BusAddress() const { return m_address; }

    // The mock's own methods; each returns the new object's path, empty on failure.
    std::string AddWiFiDevice(const std::string& name, const std::string& interfaceName,
                              unsigned state);
    // `mode` is NetworkManager's: 1 ad hoc, 2 infrastructure.
    std::string AddAccessPoint(const std::string& device, const std::string& name,
                               const std::string& ssid, unsigned mode);
    bool SetProperty(const std::string& path, const char* interface, const char* name,
                     GVariant* value);
    // Replaces (or adds) a method of an object with Python code run by the mock.
    bool AddMethod(const std::string& path, const char* interface, const char* name,
                   const char* inSignature, const char* outSignature, const char* code);
    // NetworkManager's GetPermissions answers: action name (without the common
    // "org.freedesktop.NetworkManager." in front) to "yes", "auth" or "no".
    bool SetPermissions(const std::vector<std::pair<std::string, std::string>>& answers);
    // A method call that a mock logged: its name and its arguments (an array of variants).
    struct Call {
        std::string method;
        platform::netcfg::VariantPtr args;
    };
    // The calls the mock owning `busName` logged on the object at `path`, oldest first.
    std::vector<Call> Calls(const char* busName, const std::string& path);
    // Object paths of the stored connections.
    std::vector<std::string> Connections();
    // The stored settings of a connection, null when it cannot be read.
    platform::netcfg::VariantPtr ConnectionSettings(const std::string& path);
    platform::netcfg::Bus& Bus() { return *m_bus; }

private:
    skvtest::TempFolder m_folder{"skv-nm-mock"};
    std::string m_address;
    std::unique_ptr<platform::process::ChildProcess> m_daemon;
    std::vector<std::unique_ptr<platform::process::ChildProcess>> m_mocks;
    std::unique_ptr<platform::netcfg::Bus> m_bus;
    bool m_started = false;
    std::string m_error;
};

}  // namespace wlan_test
