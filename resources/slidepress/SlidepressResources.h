#pragma once
// Slidepress's compiled-in resources.

#include <cstdint>
#include <span>
#include <string_view>

namespace slidepress::resources {

// One language's string table as it is stored: UTF-8 lines "<id> <text>", where "\n" in the
// text stands for a line break and "\\" for a backslash; lines starting with '#' are comments.
struct StringTableSource {
    std::uint16_t languageId;
    const char* text;
};

// Every compiled-in table, sorted by language id.
std::span<const StringTableSource> StringTableSources();

// The notice shown under the version line (UTF-8).
std::string_view VersionNotice();

}  // namespace slidepress::resources
