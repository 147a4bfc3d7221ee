#pragma once
// Whole-text conversions between wide text and the 8-bit code page (UTF-8 here).

#include <string>

namespace slidepress {

// False for text that has no UTF-8 form (surrogates, values beyond U+10FFFF); out is then
// empty.
bool UTF16ToANSI(const std::wstring& in, std::string& out);
// False for bytes that are not valid UTF-8; out is then empty.
bool ANSIToUTF16(const std::string& in, std::wstring& out);

// Lossy forms for log lines and paths: what cannot be converted becomes U+FFFD / '?'.
std::string ToNarrow(const std::wstring& in);
std::wstring ToWide(const std::string& in);

}  // namespace slidepress
