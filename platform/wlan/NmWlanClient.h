#pragma once
// The wireless client over NetworkManager's D-Bus interface, and the service check over
// NetworkManager's bus name and systemd. Each handle owns a private bus connection. A call that
// NetworkManager leaves unanswered (see netcfg::Bus::CallNm) fails with
// kErrorServiceRequestTimeout.

#include <string>

#include "platform/wlan/Wlan.h"

namespace platform::wlan {

// NetworkManager's actions that ad hoc work needs: joining and leaving networks and changing a
// device's addresses, scanning, and storing a connection that belongs to the user.
inline constexpr const char* kAdHocPermissions[] = {
    "org.freedesktop.NetworkManager.network-control",
    "org.freedesktop.NetworkManager.wifi.scan",
    "org.freedesktop.NetworkManager.settings.modify.own",
};

enum class AdapterPermission {
    kGranted,              // every action answered "yes"
    kRefused,              // an action answered "auth", "no" or nothing
    kServiceNotRunning,    // no NetworkManager on the bus, or no bus
    kServiceNotAnswering,  // NetworkManager holds its name but gave no answer in time
};

struct AdapterPermissionAnswer {
    AdapterPermission permission = AdapterPermission::kServiceNotRunning;
    std::string detail;  // "network-control=yes wifi.scan=auth ...", for the log
};

// NetworkManager's answers (GetPermissions) for the calling user. "auth" counts as refused:
// every call is made without interactive authorisation. An empty address means the system bus.
// Like every call to NetworkManager here, it waits at most netcfg::kNmCallTimeoutMs, and not
// at all while NetworkManager is remembered as silent (netcfg::kNmSilenceRememberedMs).
AdapterPermissionAnswer QueryAdapterPermission(const std::string& busAddress = "");

class NmWlanClient : public IWlanClient {
public:
    // An empty address means the system bus.
    explicit NmWlanClient(std::string busAddress = "") : m_busAddress(std::move(busAddress)) {}
    ErrorCode OpenHandle(std::unique_ptr<IWlanHandle>& handle) override;

private:
    std::string m_busAddress;
};

class NmServiceControl : public IServiceControl {
public:
    // How long a start usually takes, reported as the wait hint.
    static constexpr std::uint32_t kWaitHintMs = 1000;

    explicit NmServiceControl(std::string busAddress = "") : m_busAddress(std::move(busAddress)) {}
    // kErrorServiceRequestTimeout when NetworkManager holds its name but does not answer
    // within netcfg::kNmCallTimeoutMs.
    ErrorCode QueryStatus(const std::string& serviceName, ServiceStatus& status) override;
    // Never starts NetworkManager: kErrorServiceNotStarted while it is not running.
    ErrorCode Start(const std::string& serviceName) override;

private:
    std::string m_busAddress;
};

}  // namespace platform::wlan
