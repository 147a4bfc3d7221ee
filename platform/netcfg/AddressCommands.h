#pragma once
// Address text checks, the kernel's route table and the argument vectors of address changes.

#include <optional>
#include <string>
#include <vector>

#include "platform/netcfg/NetConfig.h"

namespace platform::netcfg {

// Dotted IPv4 text as inet_pton accepts it.
bool IsIPv4Address(const std::string& text);
// Prefix length of a contiguous dotted mask; nothing for any other text.
std::optional<int> MaskPrefixLength(const std::string& mask);
// Dotted mask of a prefix length 0..32.
std::string PrefixMask(int prefixLength);
// A kernel interface name that is safe as one argument.
bool IsInterfaceName(const std::string& name);

// The gateway of the first default route through `adapterName` in the text of
// /proc/net/route; empty when there is none.
std::string DefaultGatewayFromRouteTable(const std::string& routeTable,
                                         const std::string& adapterName);

enum class AddressTool { kNmcli, kIp };

using CommandList = std::vector<std::vector<std::string>>;

// The commands that make the change, or nothing when an address, the mask or the name does not
// validate. A DHCP request through `ip` only removes the static addresses.
std::optional<CommandList> MakeAddressCommands(AddressTool tool, const std::string& adapterName,
                                               const AddressChange& change);

}  // namespace platform::netcfg
