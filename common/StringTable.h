#pragma once

#include <cstdint>
#include <string>

namespace tavex::pathwick::common {

inline constexpr std::uint16_t kEnglishLanguageId = 1033;

// The language of every Skyvane text in this process: chosen once, on first use, from the
// UI language, and the same on every thread. A UI language that is not one of the seven
// supported besides English (or that cannot be read) gives English.
std::uint16_t GetProcessUILanguage();

// The string table that serves a language: the supported languages have their own table,
// every other language reads the English one.
std::uint16_t StringTableLanguageFor(std::uint16_t languageId);

// The text of a string id in the process's UI language; empty when the id is missing.
std::wstring LoadResourceString(std::uint32_t id);
// The text of a string id in the table that serves `languageId`; empty when it is missing.
std::wstring LoadResourceString(std::uint32_t id, std::uint16_t languageId);

}  // namespace tavex::pathwick::common
