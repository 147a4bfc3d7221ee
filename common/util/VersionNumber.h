/*
 * Holds a program version as four unsigned 32-bit parts, all zero by default, compared field by
 * field.
 */
#pragma once

#include <cstdint>

namespace tavex::common {

// A four-part version: major.minor.build.revision.
struct VersionNumber {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    std::uint32_t revision = 0;

    friend bool operator==(const VersionNumber&, const VersionNumber&) = default;
};

}  // namespace tavex::common
