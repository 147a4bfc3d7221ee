/*
 * Converts between wide text and UTF-16LE byte strings and counts substrings, so the log tests can
 * read log files back.
 */
#pragma once

#include <string>

#include "tests/support/HexText.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempFiles.h"

namespace skvtest {

// UTF-16LE bytes to wide text (BMP only, enough for the tests).
inline std::wstring FromUtf16Le(const std::string& bytes) {
    std::wstring text;
    // A trailing odd byte is ignored: three bytes give one character.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return text;
}

inline std::string ToUtf16Le(const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) {
        // Only the low 16 bits of each character are written.
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
}

inline std::size_t Count(const std::wstring& text, const std::wstring& part) {
    std::size_t n = 0;
    // Searching again from at + 1 counts overlapping matches: "aaa" holds "aa" twice.
    for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace skvtest
