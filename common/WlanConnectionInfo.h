#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tavex::pathwick::model {

// A wireless network name as the platform lays it out: a length and up to 32 bytes.
struct DOT11_SSID {
    std::uint32_t uSSIDLength = 0;
    std::array<std::uint8_t, 32> ucSSID{};
};

// The PC's wireless connection, saved before an ad hoc projection.
struct WlanConnectionInfo {
    std::wstring profileName;
    DOT11_SSID ssid;
    std::int32_t bssType = 0;  // 1 infrastructure, 2 independent
};

}  // namespace tavex::pathwick::model
