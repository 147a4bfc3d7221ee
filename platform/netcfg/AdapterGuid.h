#pragma once
// Stable adapter identifiers: a name-based (SHA-1) UUID of the permanent hardware address, in
// braced upper-case text, so the same adapter keeps its identifier between runs.

#include <optional>
#include <string>

#include "platform/netcfg/NetConfig.h"

namespace platform::netcfg {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string AdapterGuidText(const MacAddress& permanentAddress);

// A name-based UUID in our own namespace for any name, same text form.
std::string NameBasedGuidText(const std::string& name);

// "aa:bb:cc:dd:ee:ff" (either case); nothing for other text.
std::optional<MacAddress> ParseMacAddress(const std::string& text);
std::string MacAddressText(const MacAddress& mac);
bool IsZeroMac(const MacAddress& mac);

}  // namespace platform::netcfg
