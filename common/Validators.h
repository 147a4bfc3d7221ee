#pragma once

#include <string>

namespace tavex::pathwick::common {

// Checks of typed or loaded text. Each is a whole-text match of a fixed pattern, written as a
// single pass so that text of any length is safe.

// Exactly four ASCII digits: ^[0-9]{4,4}$
bool IsValidIdCode(std::wstring text);
// Four dotted decimal parts of one to three digits, each 0 to 255, leading zeros allowed.
bool IsValidIPv4Address(std::wstring text);
// An ASCII letter first, then letters, digits, dots and hyphens; ends with a letter or digit;
// no two separators side by side.
bool IsValidProjectorName(std::wstring text);
// Empty, or at most five characters ending with a digit whose leading number is at most 65535.
bool IsValidPortNumber(std::wstring text);
// The last character is an ASCII digit and no line break (LF or CR) comes before it: .*[0-9]$
bool EndsWithDigit(std::wstring text);
// Every byte of the text in the ANSI code page lies between 0x20 and 0x7E.
bool IsPrintableAscii(std::wstring text);
// No character is wide or full-width.
bool IsHalfWidthText(std::wstring text);

}  // namespace tavex::pathwick::common
