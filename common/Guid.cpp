/*
 * Converts a GUID to and from its 38-character braced text form. GuidToText writes each field as
 * fixed-width upper-case hex through AppendHex. GuidFromText first checks the length, both braces
 * and the four hyphens. It then reads each field with ReadHex at fixed offsets, which is what lets
 * ReadHex index the text without its own bounds checks.
 */
#include "common/Guid.h"

namespace tavex::pathwick::common {

namespace {

constexpr wchar_t kHexDigits[] = L"0123456789ABCDEF";

// Writes the low `digits` nibbles, most significant first, padding with zeros; e.g. value 0x1A
// with 4 digits takes shifts 12, 8, 4 and 0 and gives "001A".
void AppendHex(std::wstring& out, std::uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(kHexDigits[(value >> shift) & 0xF]);
    }
}

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    // Any non-hex character yields -1, which ReadHex treats as failure.
    return -1;
}

// Reads `digits` hexadecimal digits at `pos`; false when any is not a digit.
bool ReadHex(const std::wstring& text, std::size_t pos, int digits, std::uint64_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
        // There is no bounds check here, so the caller must ensure pos + digits stays within the
        // text; GuidFromText does this by checking the length first.
        const int v = HexValue(text[pos + i]);
        if (v < 0)
            return false;
        value = (value << 4) | static_cast<std::uint64_t>(v);
    }
    return true;
}

}  // namespace

std::wstring GuidToText(const GUID& guid) {
    std::wstring text;
    text.reserve(kGuidTextLength);
    text.push_back(L'{');
    AppendHex(text, guid.Data1, 8);
    text.push_back(L'-');
    AppendHex(text, guid.Data2, 4);
    text.push_back(L'-');
    AppendHex(text, guid.Data3, 4);
    text.push_back(L'-');
    AppendHex(text, guid.Data4[0], 2);
    AppendHex(text, guid.Data4[1], 2);
    text.push_back(L'-');
    // Data4[2] to Data4[7] form the final 12-digit group after the last hyphen.
    for (std::size_t i = 2; i < guid.Data4.size(); ++i)
        AppendHex(text, guid.Data4[i], 2);
    text.push_back(L'}');
    return text;
}

bool GuidFromText(const std::wstring& text, GUID& guid) {
    if (text.size() != kGuidTextLength || text.front() != L'{' || text.back() != L'}' ||
        text[9] != L'-' || text[14] != L'-' || text[19] != L'-' || text[24] != L'-') {
        return false;
    }
    // Fields are parsed into this local copy and written to `guid` only after every group has been
    // read, so a failure partway through leaves `guid` untouched.
    GUID parsed;
    std::uint64_t value = 0;
    if (!ReadHex(text, 1, 8, value))
        return false;
    // Eight hex digits fit in 32 bits, so the cast drops nothing.
    parsed.Data1 = static_cast<std::uint32_t>(value);
    if (!ReadHex(text, 10, 4, value))
        return false;
    parsed.Data2 = static_cast<std::uint16_t>(value);
    if (!ReadHex(text, 15, 4, value))
        return false;
    parsed.Data3 = static_cast<std::uint16_t>(value);
    // The last two groups hold the eight bytes of Data4: 2 bytes, a hyphen, 6 bytes.
    constexpr std::size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (std::size_t i = 0; i < parsed.Data4.size(); ++i) {
        if (!ReadHex(text, kBytePositions[i], 2, value))
            return false;
        parsed.Data4[i] = static_cast<std::uint8_t>(value);
    }
    guid = parsed;
    return true;
}

}  // namespace tavex::pathwick::common
