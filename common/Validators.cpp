/*
 * Whole-text checks of typed or loaded text, each a fixed pattern written as plain loops over the
 * characters. Small character tests feed two shared helpers: MatchesAnyThenLast for patterns that
 * end in a required character, and IsAddressPart for one dotted part of an address.
 * IsValidPortNumber builds on EndsWithDigit, IsPrintableAscii on the ANSI conversion, and
 * IsHalfWidthText on a sorted table of ranges.
 */
#include "common/Validators.h"

#include <cstdint>
#include <cwchar>

#include "common/util/TextUtility.h"

namespace tavex::pathwick::common {

namespace {

bool IsAsciiDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool IsAsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool IsSeparator(wchar_t c) {
    return c == L'.' || c == L'-';
}

// What "." matches: any character but a line feed or carriage return.
bool IsAnyCharacter(wchar_t c) {
    return c != L'\n' && c != L'\r';
}

// ".*X$" as a whole-text match: the last character satisfies `last`, every other one is
// matched by ".".
template <typename Last>
bool MatchesAnyThenLast(const std::wstring& text, Last last) {
    // Empty text fails at once, and testing the last character first lets the loop stop one short
    // of the end.
    if (text.empty() || !last(text.back()))
        return false;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (!IsAnyCharacter(text[i]))
            return false;
    }
    return true;
}

// One part of an address: one to three digits whose value is at most 255.
bool IsAddressPart(const std::wstring& text, std::size_t begin, std::size_t end) {
    // An empty part has length 0 and fails, as between the dots of "1..2.3" or after a trailing
    // dot.
    const std::size_t length = end - begin;
    if (length < 1 || length > 3)
        return false;
    int value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (!IsAsciiDigit(text[i]))
            return false;
        // Three digits keep value at most 999, so it cannot overflow: "256" fails the final test,
        // while "007" gives 7 and passes.
        value = value * 10 + (text[i] - L'0');
    }
    return value <= 255;
}

// Wide and full-width characters (East Asian width W and F).
bool IsWideCharacter(std::uint32_t c) {
    struct Range {
        std::uint32_t first, last;
    };
    static constexpr Range kWide[] = {
        {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
        {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
        {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
        {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
        {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
        {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
        {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
        {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
        {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
        {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
        {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
        {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
        {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
        {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F},
        {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
        {0x30000, 0x3FFFD},
    };
    // The loop relies on the table's ascending order and stops once c lies below a range's first
    // value; a range added out of order would hide every later one.
    for (const Range& range : kWide) {
        if (c < range.first)
            return false;
        if (c <= range.last)
            return true;
    }
    return false;
}

}  // namespace

bool IsValidIdCode(std::wstring text) {
    if (text.size() != 4)
        return false;
    for (wchar_t c : text) {
        if (!IsAsciiDigit(c))
            return false;
    }
    return true;
}

bool IsValidIPv4Address(std::wstring text) {
    std::size_t begin = 0;
    // Parts 0 to 2 must each end at a '.', and part 3 must find none: "1.2.3" fails when part 2
    // finds no dot, and "1.2.3.4.5" fails when part 3 finds one.
    for (int part = 0; part < 4; ++part) {
        std::size_t end = text.find(L'.', begin);
        if (part == 3) {
            if (end != std::wstring::npos)
                return false;
            end = text.size();
        } else if (end == std::wstring::npos) {
            return false;
        }
        if (!IsAddressPart(text, begin, end))
            return false;
        begin = end + 1;
    }
    return true;
}

bool IsValidProjectorName(std::wstring text) {
    // ^[a-zA-Z][a-zA-Z0-9\.-]*$
    if (text.empty() || !IsAsciiLetter(text.front()))
        return false;
    // Only letters, digits, '.' and '-' pass this loop, so no line break can remain and the next
    // test decides only the last character.
    for (wchar_t c : text) {
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && !IsSeparator(c))
            return false;
    }
    // .*[a-zA-Z0-9]$
    if (!MatchesAnyThenLast(text, [](wchar_t c) { return IsAsciiLetter(c) || IsAsciiDigit(c); })) {
        return false;
    }
    // (?:(?!(--)|(\.\.)|(-\.)|(\.-)).)*
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (IsSeparator(text[i]) && IsSeparator(text[i + 1]))
            return false;
    }
    return true;
}

bool IsValidPortNumber(std::wstring text) {
    if (text.empty())
        return true;
    // Five characters read as at most 99999, so only the 65535 bound decides: "65535" passes and
    // "65536" fails.
    if (text.size() > 5)
        return false;
    // A required last digit rejects text such as "80x", which wcstoul would still read as 80.
    if (!EndsWithDigit(text))
        return false;
    // The C library's reading: leading white space, one sign, digits up to the first other
    // character; a negative number wraps around and so fails.
    const unsigned long value = std::wcstoul(text.c_str(), nullptr, 10);
    return static_cast<std::uint32_t>(value) <= 65535;
}

bool EndsWithDigit(std::wstring text) {
    return MatchesAnyThenLast(text, IsAsciiDigit);
}

bool IsPrintableAscii(std::wstring text) {
    for (char byte : tavex::common::WideToAnsi(text)) {
        // Read as signed, every byte from 0x80 up is negative, so non-ASCII bytes fail the lower
        // bound along with control characters.
        const auto value = static_cast<signed char>(byte);
        if (value < 0x20 || value > 0x7E)
            return false;
    }
    return true;
}

bool IsHalfWidthText(std::wstring text) {
    for (wchar_t c : text) {
        if (IsWideCharacter(static_cast<std::uint32_t>(c)))
            return false;
    }
    return true;
}

}  // namespace tavex::pathwick::common
