#pragma once

#include <cstddef>
#include <string>

namespace tavex::pathwick::model {

// Characters kept of a projector's ID code and name found on the network.
inline constexpr std::size_t kMaxProjectorCodeChars = 4;
inline constexpr std::size_t kMaxProjectorNameChars = 16;

// A projector's text found on the network (a reply, an SSID) as the rest of the program may
// show it: without control characters (C0, DEL, C1, line and paragraph separators, invisible
// format and direction marks), then cut to maxChars characters.
std::wstring ProjectorDisplayText(std::wstring text, std::size_t maxChars);

}  // namespace tavex::pathwick::model
