#pragma once
// What a wireless profile document (version 1 of the profile schema) asks for, read with
// libxml2. Only the elements the wireless LAN manager writes are understood.

#include <optional>
#include <string>
#include <vector>

#include "platform/wlan/Wlan.h"

namespace platform::wlan {

inline constexpr char kProfileNamespace[] = "http://www.microsoft.com/networking/WLAN/profile/v1";

struct WlanProfile {
    std::string name;
    std::vector<std::uint8_t> ssid;
    BssType bssType = BssType::kInfrastructure;  // connectionType IBSS or ESS
    bool autoConnect = false;                    // connectionMode auto
    bool sharedKeyAuthentication = false;        // authentication shared, else open
    bool wep = false;                            // encryption WEP, else none
    std::string wepKey;                          // keyMaterial, WEP only
    unsigned keyIndex = 0;
};

// Nothing for a document that is not well formed, not of the profile schema, or asks for
// something this client does not support.
std::optional<WlanProfile> ParseProfileXml(const std::string& xml);

}  // namespace platform::wlan
