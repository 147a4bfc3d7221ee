/*
 * Converts between wide strings, one code point per wchar_t, and UTF-8, in both directions and in
 * two styles. UTF16ToANSI and ANSIToUTF16 fail as a whole on the first bad unit and leave out
 * empty. ToNarrow and ToWide never fail, putting '?' or U+FFFD in place of each bad unit. All four
 * are built on EncodeOne and DecodeOne.
 */
#include "slidepress/TextConvert.h"

#include <cstdint>

namespace slidepress {

namespace {

// Appends the UTF-8 form of c. For example, U+00E9 is in the two-byte range and gives
// 0xC0|(0xE9>>6)=0xC3, then 0x80|(0xE9&0x3F)=0xA9. Surrogates and values from 0x110000 up have no
// encoding and append nothing.
bool EncodeOne(char32_t c, std::string& out) {
    if (c >= 0xD800 && c <= 0xDFFF) {
        return false;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        return false;
    }
    return true;
}

// Decodes one code point at i; false for a malformed sequence (i then skips one byte).
bool DecodeOne(const std::string& in, std::size_t& i, char32_t& c) {
    auto b = static_cast<std::uint8_t>(in[i]);
    int extra;
    char32_t min;
    if (b < 0x80) {
        c = b;
        ++i;
        return true;
    } else if ((b & 0xE0) == 0xC0) {
        extra = 1;
        c = b & 0x1F;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        c = b & 0x0F;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        c = b & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return false;
    }
    // All the continuation bytes must lie before the end of the string; e.g. a lone 0xE2 as the
    // last byte fails here.
    if (i + extra >= in.size()) {
        ++i;
        return false;
    }
    for (int k = 1; k <= extra; ++k) {
        auto t = static_cast<std::uint8_t>(in[i + k]);
        if ((t & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        c = (c << 6) | (t & 0x3F);
    }
    i += extra + 1;
    // The min check rejects overlong forms such as C0 80 for U+0000. For these, for surrogates and
    // for values beyond U+10FFFF, i has already moved past the whole sequence rather than one
    // byte.
    return c >= min && c < 0x110000 && !(c >= 0xD800 && c <= 0xDFFF);
}

}  // namespace

bool UTF16ToANSI(const std::wstring& in, std::string& out) {
    out.clear();
    std::string text;
    text.reserve(in.size());
    for (wchar_t w : in) {
        if (!EncodeOne(static_cast<char32_t>(w), text)) {
            return false;
        }
    }
    // out is assigned only after every character has been encoded, so a failure leaves it as
    // cleared above.
    out = std::move(text);
    return true;
}

bool ANSIToUTF16(const std::string& in, std::wstring& out) {
    out.clear();
    std::wstring text;
    text.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        char32_t c;
        if (!DecodeOne(in, i, c)) {
            return false;
        }
        text += static_cast<wchar_t>(c);
    }
    out = std::move(text);
    return true;
}

std::string ToNarrow(const std::wstring& in) {
    std::string out;
    for (wchar_t w : in) {
        if (!EncodeOne(static_cast<char32_t>(w), out)) {
            out += '?';
        }
    }
    return out;
}

std::wstring ToWide(const std::string& in) {
    std::wstring out;
    for (std::size_t i = 0; i < in.size();) {
        char32_t c;
        // One U+FFFD per failed DecodeOne call: a malformed lead byte or a cut-short sequence
        // gives one per byte skipped.
        out += DecodeOne(in, i, c) ? static_cast<wchar_t>(c) : L'\xFFFD';
    }
    return out;
}

}  // namespace slidepress
