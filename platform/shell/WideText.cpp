/*
 * Converts between UTF-8 and 32-bit wide text one code point at a time. Every value that is not a
 * Unicode scalar, and every malformed byte sequence, becomes U+FFFD, so both directions always
 * produce output. Paths go through UTF-8, using the path's native bytes.
 */
#include "platform/shell/WideText.h"

namespace tavex::platform::shell {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Surrogates and values above U+10FFFF are not scalars.
bool IsValidScalar(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// For example, U+00E9 takes the two-byte branch and gives 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    if (!IsValidScalar(c)) {
        c = kReplacement;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::string Utf8FromWide(std::wstring_view text) {
    std::string out;
    // The input length is a lower bound on the output size.
    out.reserve(text.size());
    for (wchar_t ch : text) {
        AppendUtf8(out, static_cast<char32_t>(ch));
    }
    return out;
}

// The lead byte gives the sequence length and its payload bits. Each following byte of the form
// 10xxxxxx adds six more bits.
std::wstring WideFromUtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            c = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            c = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            c = lead & 0x07;
            minimum = 0x10000;
        } else {
            // A stray continuation byte or a 0xF8–0xFF lead gives one replacement per byte.
            out.push_back(static_cast<wchar_t>(kReplacement));
            ++i;
            continue;
        }
        size_t taken = 1;
        bool valid = true;
        for (; taken < length; ++taken) {
            // A truncated sequence is replaced, and only the bytes taken so far are skipped, so
            // the byte that broke it is read again as a new lead: "\xC3A" gives U+FFFD then 'A'.
            if (i + taken >= text.size()) {
                valid = false;
                break;
            }
            const auto next = static_cast<unsigned char>(text[i + taken]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (next & 0x3F);
        }
        // The minimum rejects overlong forms. For example, C0 80 decodes to 0, which is below
        // 0x80, so it is replaced and two bytes are skipped. UTF-8-encoded surrogates fail
        // IsValidScalar.
        if (!valid || c < minimum || !IsValidScalar(c)) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            i += taken;
            continue;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += length;
    }
    return out;
}

std::filesystem::path PathFromWide(std::wstring_view text) {
    return std::filesystem::path(Utf8FromWide(text));
}

std::wstring WideFromPath(const std::filesystem::path& path) {
    return WideFromUtf8(path.native());
}

}  // namespace tavex::platform::shell
