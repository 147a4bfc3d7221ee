/*
 * Reads adapters in two passes over getifaddrs: link entries fix the list, its order and each
 * adapter's GUID, and IPv4 entries then fill in address and mask. Each adapter's gateway then
 * comes from the route table, and its DHCP state from NetworkManager when a query object is given.
 * NmDeviceQuery opens its own bus connection per query and asks NetworkManager for the device, its
 * Managed flag, the IPv4 method of the applied connection and the DHCP server. Apply uses the
 * Managed flag to choose nmcli or ip, then runs the resulting commands one after another under a
 * single shared deadline.
 */
#include "platform/netcfg/LinuxNetConfig.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/fd/UniqueFd.h"
#include "platform/netcfg/AdapterGuid.h"
#include "platform/netcfg/AddressCommands.h"
#include "platform/netcfg/NmBus.h"

namespace platform::netcfg {

namespace {

using Clock = std::chrono::steady_clock;
using platform::fd::UniqueFd;

// Deleter, so the getifaddrs list is freed on every return path of ListAdapters.
struct IfAddrsFree {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// Only IPv4 is rendered; a null address, another family or a failed conversion yields empty text,
// which AdapterInfo reads as "none".
std::string AddressText(const sockaddr* address) {
    if (address == nullptr || address->sa_family != AF_INET) {
        return "";
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr ? text : "";
}

// A missing or unreadable file gives empty text rather than an error, so ListAdapters still
// succeeds.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

std::optional<MacAddress> PermanentMacAddress(const std::string& adapterName) {
    if (!IsInterfaceName(adapterName)) {
        return std::nullopt;
    }
    // The socket only serves as a handle for the ethtool ioctl; the interface is chosen by the
    // name in ifreq.
    const UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        return std::nullopt;
    }
    // The request header followed by room for the address.
    alignas(ethtool_perm_addr) std::uint8_t buffer[sizeof(ethtool_perm_addr) + MAX_ADDR_LEN] = {};
    auto* request = reinterpret_cast<ethtool_perm_addr*>(buffer);
    request->cmd = ETHTOOL_GPERMADDR;
    // On input the room the driver may fill; on return the length it wrote, which must be 6 for
    // the address to be accepted.
    request->size = MAX_ADDR_LEN;
    ifreq ifr{};
    std::memcpy(ifr.ifr_name, adapterName.c_str(), adapterName.size());
    ifr.ifr_data = reinterpret_cast<char*>(buffer);
    if (::ioctl(socket.Get(), SIOCETHTOOL, &ifr) != 0 || request->size != 6) {
        return std::nullopt;
    }
    MacAddress mac{};
    std::memcpy(mac.data(), buffer + sizeof(ethtool_perm_addr), mac.size());
    // An all-zero permanent address counts as none, so ListAdapters falls back to the current
    // address.
    if (IsZeroMac(mac)) {
        return std::nullopt;
    }
    return mac;
}

bool NmDeviceQuery::Query(const std::string& adapterName, NmDeviceState& state) {
    // Reset first, so a false return leaves the defaults: unmanaged, DHCP off, no server.
    state = {};
    BusError error;
    auto bus = Bus::Connect(m_busAddress, error);
    // Checked before any NetworkManager call, so a bus without NetworkManager fails here instead
    // of waiting out CallNm's time-out.
    if (!bus || !bus->NameHasOwner(kNmService)) {
        return false;
    }
    VariantPtr found = bus->CallNm(kNmPath, kNmInterface, "GetDeviceByIpIface",
                                   g_variant_new("(s)", adapterName.c_str()), "(o)", error);
    if (!found) {
        return false;
    }
    const gchar* rawPath = nullptr;
    // "&o" borrows the path from the reply; it is copied into device at once.
    g_variant_get(found.get(), "(&o)", &rawPath);
    const std::string device = rawPath;
    VariantPtr managed = bus->GetNmProperty(device, kNmDeviceInterface, "Managed", error);
    // A failed or mistyped read leaves managed false instead of failing the query.
    state.managed = managed && g_variant_is_of_type(managed.get(), G_VARIANT_TYPE_BOOLEAN) &&
                    g_variant_get_boolean(managed.get());

    BusError appliedError;
    VariantPtr applied = bus->CallNm(device, kNmDeviceInterface, "GetAppliedConnection",
                                     g_variant_new("(u)", 0u), "(a{sa{sv}}t)", appliedError);
    // A failure here is not fatal: dhcpEnabled stays false and the query still succeeds.
    if (applied) {
        // Child 0 of the reply is the settings dictionary; the trailing integer is ignored.
        VariantPtr settings(g_variant_get_child_value(applied.get(), 0));
        VariantPtr ipv4(g_variant_lookup_value(settings.get(), "ipv4", G_VARIANT_TYPE("a{sv}")));
        if (ipv4) {
            VariantPtr method(g_variant_lookup_value(ipv4.get(), "method", G_VARIANT_TYPE_STRING));
            // Only the method "auto" counts as DHCP; "manual", a missing method or a missing ipv4
            // section leaves it false.
            state.dhcpEnabled = VariantText(method.get()) == "auto";
        }
    }
    if (state.dhcpEnabled) {
        VariantPtr config = bus->GetNmProperty(device, kNmDeviceInterface, "Dhcp4Config", error);
        const std::string configPath = VariantText(config.get());
        // "/" is NetworkManager's path for no object, so it is skipped along with an empty one.
        if (!configPath.empty() && configPath != "/") {
            VariantPtr options = bus->GetNmProperty(
                configPath, "org.freedesktop.NetworkManager.DHCP4Config", "Options", error);
            if (options && g_variant_is_of_type(options.get(), G_VARIANT_TYPE("a{sv}"))) {
                VariantPtr server(g_variant_lookup_value(options.get(), "dhcp_server_identifier",
                                                         G_VARIANT_TYPE_STRING));
                state.dhcpServer = VariantText(server.get());
            }
        }
    }
    // True even when some properties could not be read; only the bus, NetworkManager's presence
    // and the device lookup must succeed.
    return true;
}

LinuxNetConfig::LinuxNetConfig(process::IProcessRunner& runner, std::shared_ptr<INmDeviceQuery> nm,
                               std::string routeTablePath)
    : m_runner(runner), m_nm(std::move(nm)), m_routeTablePath(std::move(routeTablePath)) {}

bool LinuxNetConfig::ListAdapters(std::vector<AdapterInfo>& adapters) {
    adapters.clear();
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        return false;
    }
    std::unique_ptr<ifaddrs, IfAddrsFree> list(raw);
    std::map<std::string, std::size_t> index;
    // Hardware addresses first, in the kernel's order.
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET ||
            (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen != 6 ||
            index.count(entry->ifa_name) != 0) {
            continue;
        }
        AdapterInfo adapter;
        adapter.name = entry->ifa_name;
        std::memcpy(adapter.mac.data(), link->sll_addr, adapter.mac.size());
        const auto permanent = PermanentMacAddress(adapter.name);
        // A device without a permanent address, such as a virtual one, gets its GUID from its
        // current address.
        adapter.guidText = AdapterGuidText(permanent ? *permanent : adapter.mac);
        index[adapter.name] = adapters.size();
        adapters.push_back(std::move(adapter));
    }
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        auto it = index.find(entry->ifa_name);
        if (it == index.end() || !adapters[it->second].ipAddress.empty()) {
            continue;
        }
        adapters[it->second].ipAddress = AddressText(entry->ifa_addr);
        adapters[it->second].subnetMask = AddressText(entry->ifa_netmask);
    }
    // Read once and shared by every adapter.
    const std::string routes = ReadWholeFile(m_routeTablePath);
    for (AdapterInfo& adapter : adapters) {
        adapter.gateway = DefaultGatewayFromRouteTable(routes, adapter.name);
        NmDeviceState state;
        // When there is no query object, or NetworkManager is absent or does not know the adapter,
        // dhcpEnabled keeps its default false.
        if (m_nm && m_nm->Query(adapter.name, state)) {
            adapter.dhcpEnabled = state.dhcpEnabled;
            adapter.dhcpServer = state.dhcpEnabled ? state.dhcpServer : "";
        }
    }
    return true;
}

bool LinuxNetConfig::ReadConfiguredAddresses(const std::string&, ConfiguredAddresses& configured) {
    configured = {};
    return true;
}

ApplyStatus LinuxNetConfig::Apply(const std::string& adapterName, const AddressChange& change,
                                  std::chrono::milliseconds limit) {
    NmDeviceState state;
    // A failed query or an unmanaged device sends the change through ip.
    const bool viaNm = m_nm && m_nm->Query(adapterName, state) && state.managed;
    const auto commands =
        MakeAddressCommands(viaNm ? AddressTool::kNmcli : AddressTool::kIp, adapterName, change);
    // Empty means validation failed before anything ran.
    if (!commands) {
        return ApplyStatus::kInvalid;
    }
    // One deadline for all commands. With a 5000 ms limit and a first command that took 3000 ms,
    // the second gets about 2000 ms; once the deadline is past, max clamps the limit to 0 instead
    // of a negative value.
    const auto deadline = Clock::now() + limit;
    for (const auto& argv : *commands) {
        process::RunOptions options;
        options.timeLimit = std::max(
            std::chrono::milliseconds(0),
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        options.discardStderr = true;
        // The exit code is not inspected; only a failed start or a time-out stops the sequence,
        // and commands that already ran stay applied.
        const process::RunResult run = m_runner.Run(argv, options);
        if (!run.started) {
            return ApplyStatus::kNotStarted;
        }
        if (run.timedOut) {
            return ApplyStatus::kTimedOut;
        }
    }
    return ApplyStatus::kApplied;
}

}  // namespace platform::netcfg
