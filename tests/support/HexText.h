#pragma once
// Bytes as lower-case hexadecimal text, as command-line tools take keys.

#include <string>

namespace skvtest {

inline std::string ToHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

}  // namespace skvtest
