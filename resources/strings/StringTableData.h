#pragma once

#include <cstdint>
#include <span>

namespace tavex::resources {

// One language's string table as it is stored: UTF-8 lines "<id> <text>", where "\n" in the
// text stands for a line break and "\\" for a backslash; lines starting with '#' are comments.
struct StringTableSource {
    std::uint16_t languageId;
    const char* text;
};

// Every compiled-in table, sorted by language id.
std::span<const StringTableSource> StringTableSources();

}  // namespace tavex::resources
