#pragma once
// NetworkManager's 802.11 modes against the BSS types our files store: the two number ad hoc
// and infrastructure the other way round.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/wlan/Wlan.h"

namespace platform::wlan {

// NetworkManager's NM80211Mode value of an access point or device.
BssType BssTypeFromNmMode(std::uint32_t nmMode);
// The "mode" text of a NetworkManager wireless setting.
BssType BssTypeFromNmModeText(const std::string& mode);
std::string NmModeTextFromBssType(BssType type);

}  // namespace platform::wlan
