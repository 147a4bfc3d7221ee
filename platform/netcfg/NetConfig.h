#pragma once
// The IPv4 settings of the machine's network adapters, read and changed.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::netcfg {

using MacAddress = std::array<std::uint8_t, 6>;

struct AdapterInfo {
    std::string name;        // kernel interface name
    std::string guidText;    // braced, derived from the permanent hardware address
    MacAddress mac{};        // current hardware address
    std::string ipAddress;   // first IPv4 address, dotted; empty when none
    std::string subnetMask;  // its mask; empty when none
    std::string gateway;     // default route through this adapter; empty when none
    bool dhcpEnabled = false;
    std::string dhcpServer;  // empty when DHCP is off or no server is known
};

// Addresses configured for the adapter while it has none in effect.
struct ConfiguredAddresses {
    std::vector<std::string> ipAddresses;
    std::vector<std::string> subnetMasks;
    std::vector<std::string> gateways;
};

// A requested change. Static without an address removes every IPv4 address.
struct AddressChange {
    bool dhcp = false;
    std::string ipAddress;
    std::string subnetMask;
    std::string gateway;  // may be empty
};

enum class ApplyStatus {
    kApplied,     // every command ran to its end (their exit codes are not judged)
    kInvalid,     // an address, mask or adapter name did not validate; nothing ran
    kNotStarted,  // a command could not be started
    kTimedOut,    // a command did not end within the limit; it was killed and reaped
};

class INetConfig {
public:
    virtual ~INetConfig() = default;
    // Every adapter with an Ethernet-style hardware address; false when they cannot be read.
    virtual bool ListAdapters(std::vector<AdapterInfo>& adapters) = 0;
    // False when the configuration cannot be read.
    virtual bool ReadConfiguredAddresses(const std::string& adapterName,
                                         ConfiguredAddresses& configured) = 0;
    virtual ApplyStatus Apply(const std::string& adapterName, const AddressChange& change,
                              std::chrono::milliseconds limit) = 0;
};

}  // namespace platform::netcfg
