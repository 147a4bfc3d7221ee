#pragma once

#include <span>
#include <string_view>

namespace tavex::resources {

// One linked library's notice: its title, the Debian package and the package's copyright
// file as installed when the program was built (UTF-8, LF line ends).
struct LicenceNotice {
    std::string_view title;
    std::string_view package;
    std::string_view text;
};

std::span<const LicenceNotice> LicenceNotices();

}  // namespace tavex::resources
