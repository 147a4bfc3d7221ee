/*
 * Converts versions between dotted text and VersionNumber, and reports the running program's
 * version from the SKYVANE_VERSION_ macros. Parsing never fails outright: any malformed text
 * yields 0.0.0.0.
 */
#include "common/util/VersionUtility.h"

#include <cstdint>
#include <limits>

#include "common/util/TextUtility.h"

namespace tavex::common {

VersionNumber ParseVersionString(const std::wstring& text) {
    const std::vector<std::wstring> pieces = SplitString(text, L".");
    if (pieces.size() != 4) {
        return {};
    }
    std::uint32_t parts[4] = {};
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint64_t value = 0;
        for (wchar_t c : pieces[i]) {
            if (c < L'0' || c > L'9') {
                return {};
            }
            // Clamping after each digit keeps value at most 4294967295, so the next value * 10 + 9
            // stays far inside 64 bits; "99999999999" thus parses as 4294967295.
            value = value * 10 + static_cast<std::uint64_t>(c - L'0');
            if (value > std::numeric_limits<std::uint32_t>::max()) {
                value = std::numeric_limits<std::uint32_t>::max();
            }
        }
        parts[i] = static_cast<std::uint32_t>(value);
    }
    return {parts[0], parts[1], parts[2], parts[3]};
}

std::wstring FormatVersionString(const VersionNumber& version) {
    const auto part = [](std::uint32_t value) {
        // The cast makes parts above 2147483647 print negative: 4294967295 gives "-1".
        return std::to_wstring(static_cast<std::int32_t>(value));
    };
    return part(version.major) + L"." + part(version.minor) + L"." + part(version.build) + L"." +
           part(version.revision);
}

bool GetOwnFileVersion(VersionNumber& version) {
    version = {SKYVANE_VERSION_MAJOR, SKYVANE_VERSION_MINOR, SKYVANE_VERSION_PATCH,
               SKYVANE_VERSION_TWEAK};
    return true;
}

}  // namespace tavex::common
