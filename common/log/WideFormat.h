#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace tavex::common {

// Rewrites a printf format written by Windows rules for glibc's wide printf:
// %s and %c take wide arguments, %S, %C, %hs and %hc narrow (UTF-8) ones; %ls, %ws stay wide;
// an integer's l modifier means 32 bits (as long does there) and is dropped, I64 becomes ll,
// I32 is dropped and I becomes z; L on a floating conversion is dropped.
std::wstring TranslateWindowsFormat(const wchar_t* format);

// Fills a Windows-rule format into at most `capacity` - 1 characters; longer output is cut.
// Narrow arguments are read as UTF-8 whatever the process's locale.
std::wstring FormatWindowsV(std::size_t capacity, const wchar_t* format, va_list args);
std::wstring FormatWindows(std::size_t capacity, const wchar_t* format, ...);

// Wide text to UTF-8.
std::string WideToUtf8(const std::wstring& text);

}  // namespace tavex::common
