/*
 * Builds request parameter texts and refuses (nullopt) any text longer than kMaxParameterLength or
 * holding a control byte, so a parameter cannot put a CR into the request. The up/down text is one
 * of two fixed letters and needs no check.
 */
#include "beaconet/Parameter.h"

#include <algorithm>

namespace beaconet {

namespace {

// Bytes below 0x20 and DEL count as control; bytes above 0x7f pass.
bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

}  // namespace

std::optional<std::string> CheckedParameter(std::string text) {
    if (text.size() > kMaxParameterLength || std::any_of(text.begin(), text.end(), IsControl)) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> NumberParameter(int number) {
    return CheckedParameter(std::to_string(number));
}

std::optional<std::string> PairParameter(int first, int second) {
    // No separator: 1 and 23 give "123", the same text as 12 and 3.
    return CheckedParameter(std::to_string(first) + std::to_string(second));
}

std::optional<std::string> CharacterParameter(int character) {
    // A character of 0 gives a one-byte string holding NUL, a control byte, and is refused.
    return CheckedParameter(std::string(1, static_cast<char>(character & 0xff)));
}

std::string UpDownParameter(int up) {
    return up != 0 ? "U" : "D";
}

}  // namespace beaconet
