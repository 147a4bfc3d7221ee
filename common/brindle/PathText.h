#pragma once

#include <string>
#include <string_view>

namespace tavex::brindle::detail {

// Wide text to the 8-bit text of file names (UTF-8); invalid code points become U+FFFD.
std::string ToNarrow(std::wstring_view text);
// 8-bit file-name text (UTF-8) to wide text; invalid bytes become U+FFFD.
std::wstring ToWide(std::string_view text);

}  // namespace tavex::brindle::detail
