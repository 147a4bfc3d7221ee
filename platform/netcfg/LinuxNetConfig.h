#pragma once
// The machine's adapters from getifaddrs, the ethtool permanent address and /proc/net/route;
// DHCP state from NetworkManager where it runs. Changes go through nmcli for devices that
// NetworkManager manages, through ip otherwise, each started with an argument vector.

#include <memory>
#include <optional>
#include <string>

#include "platform/netcfg/NetConfig.h"
#include "platform/process/Process.h"

namespace platform::netcfg {

struct NmDeviceState {
    bool managed = false;
    bool dhcpEnabled = false;  // the applied connection takes its address by DHCP
    std::string dhcpServer;
};

class INmDeviceQuery {
public:
    virtual ~INmDeviceQuery() = default;
    // False when NetworkManager does not run or does not know the interface.
    virtual bool Query(const std::string& adapterName, NmDeviceState& state) = 0;
};

class NmDeviceQuery : public INmDeviceQuery {
public:
    // An empty address means the system bus.
    explicit NmDeviceQuery(std::string busAddress = "") : m_busAddress(std::move(busAddress)) {}
    bool Query(const std::string& adapterName, NmDeviceState& state) override;

private:
    std::string m_busAddress;
};

class LinuxNetConfig : public INetConfig {
public:
    LinuxNetConfig(process::IProcessRunner& runner, std::shared_ptr<INmDeviceQuery> nm,
                   std::string routeTablePath = "/proc/net/route");

    bool ListAdapters(std::vector<AdapterInfo>& adapters) override;
    // NetworkManager keeps configured addresses in its profiles, which it applies itself:
    // nothing is reported here.
    bool ReadConfiguredAddresses(const std::string& adapterName,
                                 ConfiguredAddresses& configured) override;
    ApplyStatus Apply(const std::string& adapterName, const AddressChange& change,
                      std::chrono::milliseconds limit) override;

private:
    process::IProcessRunner& m_runner;
    std::shared_ptr<INmDeviceQuery> m_nm;
    std::string m_routeTablePath;
};

// The permanent hardware address of an interface, or nothing (virtual devices have none).
std::optional<MacAddress> PermanentMacAddress(const std::string& adapterName);

}  // namespace platform::netcfg
