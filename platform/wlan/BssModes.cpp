/*
 * Translates NetworkManager's 802.11 mode, given as a number or as setting text, to and from
 * BssType, all through one table.
 */
#include "platform/wlan/BssModes.h"

#include <array>

namespace platform::wlan {

namespace {

struct ModeRow {
    std::uint32_t nmMode;
    const char* nmText;
    BssType bssType;
};

// NM_802_11_MODE_*: 0 unknown, 1 adhoc, 2 infra, 3 ap, 4 mesh.
constexpr std::array<ModeRow, 3> kModes = {{
    {1, "adhoc", BssType::kIndependent},
    {2, "infrastructure", BssType::kInfrastructure},
    {3, "ap", BssType::kInfrastructure},
}};

}  // namespace

// Numbers without a row, such as 0 or 4, give kUnknown.
BssType BssTypeFromNmMode(std::uint32_t nmMode) {
    for (const ModeRow& row : kModes) {
        if (row.nmMode == nmMode) {
            return row.bssType;
        }
    }
    return BssType::kUnknown;
}

BssType BssTypeFromNmModeText(const std::string& mode) {
    if (mode.empty()) {
        return BssType::kInfrastructure;  // NetworkManager's default mode
    }
    for (const ModeRow& row : kModes) {
        if (mode == row.nmText) {
            return row.bssType;
        }
    }
    return BssType::kUnknown;
}

// Both "infrastructure" and "ap" map to kInfrastructure; the first matching row wins, so
// kInfrastructure gives "infrastructure", and kUnknown gives an empty string.
std::string NmModeTextFromBssType(BssType type) {
    for (const ModeRow& row : kModes) {
        if (row.bssType == type) {
            return row.nmText;
        }
    }
    return "";
}

}  // namespace platform::wlan
