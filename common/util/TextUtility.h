#pragma once

#include <string>
#include <vector>

namespace tavex::common {

// The "ANSI code page" is UTF-8. Invalid sequences or code points become U+FFFD;
// an empty input gives an empty result.
std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);

// UTF-16 code units to and from wide text (surrogate pairs joined and split; a lone
// surrogate or a code point beyond U+10FFFF becomes U+FFFD).
std::wstring Utf16ToWide(const std::u16string& units);
std::wstring Utf16ToWide(const char16_t* units, std::size_t count);
std::u16string WideToUtf16(const std::wstring& text);

// Replaces every occurrence of `searched`, searching again from where each match started so
// text formed by a replacement is found as well. An empty `searched` changes nothing; a
// replacement that contains `searched` is not searched again (the search could never end).
void ReplaceAll(std::wstring& text, const std::wstring& searched, const std::wstring& replacement);
void ReplaceAll(std::string& text, const std::string& searched, const std::string& replacement);

// Splits at any of the delimiter characters. Every piece counts, empty ones included:
// "a..b" gives {"a", "", "b"}, "a." gives {"a", ""}, "" gives {""}.
std::vector<std::wstring> SplitString(const std::wstring& text, const std::wstring& delimiters);
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters);

// 0 when equal, otherwise -1 or 1 by ordinal comparison. A null C string counts as empty.
int EqualsText(const std::wstring& text, const wchar_t* other);

}  // namespace tavex::common
