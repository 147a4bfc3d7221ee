#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tavex::pathwick::common {

// A 16-byte globally unique identifier, laid out as the platform's interface GUIDs.
struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    friend bool operator==(const GUID&, const GUID&) = default;
};

// Length of the braced text form, e.g. "{0123ABCD-0123-4567-89AB-0123456789AB}".
inline constexpr std::size_t kGuidTextLength = 38;

// The braced form: upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12.
std::wstring GuidToText(const GUID& guid);

// Parses the braced form (hexadecimal digits of either case). False, with `guid` left alone,
// for any other text.
bool GuidFromText(const std::wstring& text, GUID& guid);

}  // namespace tavex::pathwick::common
