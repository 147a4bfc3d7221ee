/*
 * Checks IPv4, mask and interface-name text, reads the default gateway from /proc/net/route text,
 * and builds argument vectors for nmcli or ip from an AddressChange. Every address, the mask and
 * the name are checked before any argument is built, and one invalid value yields no commands at
 * all.
 */
#include "platform/netcfg/AddressCommands.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace platform::netcfg {

namespace {

bool ParseHex(const std::string& text, unsigned long& value) {
    // At most 8 hex digits, one 32-bit field of the route table; the whole text must be consumed.
    if (text.empty() || text.size() > 8) {
        return false;
    }
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 16);
    return end != nullptr && *end == '\0';
}

}  // namespace

bool IsIPv4Address(const std::string& text) {
    in_addr address{};
    // Shorter than INET_ADDRSTRLEN, so at most 15 characters.
    return !text.empty() && text.size() < INET_ADDRSTRLEN &&
           inet_pton(AF_INET, text.c_str(), &address) == 1;
}

std::optional<int> MaskPrefixLength(const std::string& mask) {
    in_addr address{};
    if (!IsIPv4Address(mask) || inet_pton(AF_INET, mask.c_str(), &address) != 1) {
        return std::nullopt;
    }
    const std::uint32_t bits = ntohl(address.s_addr);
    const std::uint32_t inverted = ~bits;
    if ((inverted & (inverted + 1)) != 0) {
        return std::nullopt;  // ones after a zero
    }
    return __builtin_popcount(bits);
}

std::string PrefixMask(int prefixLength) {
    const std::uint32_t bits =
        prefixLength <= 0 ? 0 : (prefixLength >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefixLength));
    in_addr address{htonl(bits)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

bool IsInterfaceName(const std::string& name) {
    // The name must be shorter than IFNAMSIZ. A leading '-' would be read as an option, and
    // spaces, control bytes, '/', ':' and non-ASCII bytes are refused.
    if (name.empty() || name.size() >= IFNAMSIZ || name[0] == '-' || name == "." || name == "..") {
        return false;
    }
    for (unsigned char c : name) {
        if (c <= ' ' || c == '/' || c == ':' || c >= 0x7F) {
            return false;
        }
    }
    return true;
}

std::string DefaultGatewayFromRouteTable(const std::string& routeTable,
                                         const std::string& adapterName) {
    std::istringstream lines(routeTable);
    std::string line;
    std::getline(lines, line);  // column names
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string destination;
        std::string gateway;
        std::string flags;
        std::string refCount;
        std::string use;
        std::string metric;
        std::string mask;
        // Only the first eight columns, up to Mask, are read; shorter lines are skipped.
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >>
              mask)) {
            continue;
        }
        // A default route has a zero destination and a zero mask, and its flags must mark it as up
        // and going via a gateway.
        if (name != adapterName || destination != "00000000" || mask != "00000000") {
            continue;
        }
        unsigned long flagBits = 0;
        unsigned long gatewayBits = 0;
        if (!ParseHex(flags, flagBits) || !ParseHex(gateway, gatewayBits) ||
            (flagBits & RTF_UP) == 0 || (flagBits & RTF_GATEWAY) == 0) {
            continue;
        }
        // The kernel prints the address in memory order as one hexadecimal number.
        in_addr address{static_cast<in_addr_t>(gatewayBits)};
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address, text, sizeof text) != nullptr) {
            return text;
        }
    }
    return "";
}

std::optional<CommandList> MakeAddressCommands(AddressTool tool, const std::string& adapterName,
                                               const AddressChange& change) {
    if (!IsInterfaceName(adapterName)) {
        return std::nullopt;
    }
    // A static change with no address means removing the IPv4 configuration. With dhcp, the
    // address, mask and gateway are not checked.
    const bool clear = !change.dhcp && change.ipAddress.empty();
    std::string cidr;
    if (!change.dhcp && !clear) {
        const auto prefix = MaskPrefixLength(change.subnetMask);
        if (!IsIPv4Address(change.ipAddress) || !prefix) {
            return std::nullopt;
        }
        if (!change.gateway.empty() && !IsIPv4Address(change.gateway)) {
            return std::nullopt;
        }
        cidr = change.ipAddress + "/" + std::to_string(*prefix);
    }
    CommandList commands;
    // nmcli gets the whole change in one modify call; its empty values clear the addresses and the
    // gateway.
    if (tool == AddressTool::kNmcli) {
        std::vector<std::string> modify = {"nmcli", "device", "modify", adapterName};
        if (change.dhcp) {
            modify.insert(modify.end(),
                          {"ipv4.method", "auto", "ipv4.addresses", "", "ipv4.gateway", ""});
        } else if (clear) {
            modify.insert(modify.end(),
                          {"ipv4.method", "disabled", "ipv4.addresses", "", "ipv4.gateway", ""});
        } else {
            modify.insert(modify.end(), {"ipv4.method", "manual", "ipv4.addresses", cidr,
                                         "ipv4.gateway", change.gateway});
        }
        commands.push_back(std::move(modify));
        return commands;
    }
    // Every ip case starts with the flush, so old addresses are gone before the new one is added.
    // The default route comes last, once the address is on the device.
    commands.push_back({"ip", "-4", "address", "flush", "dev", adapterName});
    if (!change.dhcp && !clear) {
        commands.push_back({"ip", "-4", "address", "add", cidr, "dev", adapterName});
        if (!change.gateway.empty()) {
            commands.push_back({"ip", "-4", "route", "replace", "default", "via", change.gateway,
                                "dev", adapterName});
        }
    }
    return commands;
}

}  // namespace platform::netcfg
