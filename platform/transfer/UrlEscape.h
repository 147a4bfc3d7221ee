#pragma once

#include <string>
#include <string_view>

namespace platform::transfer {

// Percent-encodes every byte of text except the unreserved URL characters and those in
// alsoSafe.
inline std::string PercentEncode(std::string_view text, std::string_view alsoSafe = {}) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~' ||
            alsoSafe.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace platform::transfer
