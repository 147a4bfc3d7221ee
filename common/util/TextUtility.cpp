/*
 * Converts text between UTF-8 in std::string (the "Ansi" functions), std::wstring holding one code
 * point per wchar_t, and UTF-16. Every invalid or unpaired value becomes U+FFFD instead of causing
 * a failure. Decoding goes one sequence at a time through DecodeUtf8 and encoding through
 * AppendUtf8, and both rely on IsValidCodePoint. ReplaceAll and SplitString are each one template
 * used for both narrow and wide strings, and EqualsText is a three-way comparison.
 */
#include "common/util/TextUtility.h"

#include <cstdint>

namespace tavex::common {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsValidCodePoint(char32_t cp) {
    // Rejects the UTF-16 surrogate range D800 to DFFF and values past U+10FFFF.
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (!IsValidCodePoint(cp)) {
        cp = kReplacement;
    }
    // Example: U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at `pos`; an invalid one yields U+FFFD and consumes its
// longest valid prefix (at least one byte).
char32_t DecodeUtf8(const std::string& in, std::size_t& pos) {
    // pos must be below in.size() on entry.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    // Leads C0 and C1 and anything above F4 are rejected at once, since they can only start
    // overlong or out-of-range sequences; a stray continuation byte also lands in the else branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    std::size_t i = 1;
    for (; i < length; ++i) {
        if (pos + i >= in.size() || (byte(pos + i) & 0xC0) != 0x80) {
            break;
        }
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    pos += i;
    // minimum rejects overlong forms such as E0 80 80, and IsValidCodePoint rejects encoded
    // surrogates such as ED A0 80 and values above U+10FFFF. A truncated "\xE2\x82" at the end
    // consumes both bytes.
    if (i < length || cp < minimum || !IsValidCodePoint(cp)) {
        return kReplacement;
    }
    return cp;
}

template <typename String>
void ReplaceAllImpl(String& text, const String& searched, const String& replacement) {
    if (searched.empty()) {
        return;
    }
    // A replacement holding the searched text would match again forever: skip past it.
    const bool skipReplacement = replacement.find(searched) != String::npos;
    std::size_t pos = text.find(searched);
    while (pos != String::npos) {
        text.replace(pos, searched.size(), replacement);
        // Without skipping, the search restarts at the replacement, so a match it forms with the
        // following text is replaced too: replacing "ab" with "a" turns "abb" into "a". With
        // skipping, replacing "a" with "aa" turns "a" into "aa" just once.
        pos = text.find(searched, skipReplacement ? pos + replacement.size() : pos);
    }
}

template <typename String>
std::vector<String> SplitStringImpl(const String& text, const String& delimiters) {
    std::vector<String> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Each delimiter character splits on its own, and adjacent delimiters give empty pieces:
        // "a::b:" with ":" gives "a", "", "b", "". Empty text gives one empty piece, and empty
        // delimiters give the whole text.
        const std::size_t pos = text.find_first_of(delimiters, start);
        if (pos == String::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    return pieces;
}

}  // namespace

std::wstring AnsiToWide(const std::string& text) {
    std::wstring out;
    // Each code point takes at least one byte, so the byte count bounds the result length.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        out.push_back(static_cast<wchar_t>(DecodeUtf8(text, pos)));
    }
    return out;
}

std::string WideToAnsi(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        // The cast through uint32 turns a negative wchar_t into a large invalid value, which is
        // written as U+FFFD.
        AppendUtf8(out, static_cast<char32_t>(static_cast<std::uint32_t>(c)));
    }
    return out;
}

std::wstring Utf16ToWide(const char16_t* units, std::size_t count) {
    std::wstring out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t unit = units[i];
        // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            const char32_t low = units[++i];
            out.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(kReplacement));
        } else {
            out.push_back(static_cast<wchar_t>(unit));
        }
    }
    return out;
}

std::wstring Utf16ToWide(const std::u16string& units) {
    return Utf16ToWide(units.data(), units.size());
}

std::u16string WideToUtf16(const std::wstring& text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        char32_t cp = static_cast<char32_t>(static_cast<std::uint32_t>(c));
        if (!IsValidCodePoint(cp)) {
            cp = kReplacement;
        }
        // Example: 0x1F600 minus 0x10000 is 0xF600, giving D800 + 0x3D = D83D and DC00 + 0x200 =
        // DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

void ReplaceAll(std::wstring& text, const std::wstring& searched, const std::wstring& replacement) {
    ReplaceAllImpl(text, searched, replacement);
}

void ReplaceAll(std::string& text, const std::string& searched, const std::string& replacement) {
    ReplaceAllImpl(text, searched, replacement);
}

std::vector<std::wstring> SplitString(const std::wstring& text, const std::wstring& delimiters) {
    return SplitStringImpl(text, delimiters);
}

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters) {
    return SplitStringImpl(text, delimiters);
}

int EqualsText(const std::wstring& text, const wchar_t* other) {
    // Null compares as an empty string. The comparison is by wchar_t values, and the result is
    // reduced to -1, 0 or 1 rather than a yes or no.
    const int result = text.compare(other != nullptr ? other : L"");
    return (result > 0) - (result < 0);
}

}  // namespace tavex::common
