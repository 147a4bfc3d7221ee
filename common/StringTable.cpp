/*
 * Serves localized strings from embedded text tables: on first use every source is parsed once
 * into a per-language map from numeric ID to wide text, held in a function-local static. A lookup
 * maps the requested language through StringTableLanguageFor, falls back to the English table when
 * that table is absent, and returns an empty string for an ID the table lacks. The process UI
 * language is likewise read once and cached.
 */
#include "common/StringTable.h"

#include <string_view>
#include <unordered_map>

#include "common/util/SystemUtility.h"
#include "common/util/TextUtility.h"
#include "resources/strings/StringTableData.h"

namespace tavex::pathwick::common {

namespace {

using Table = std::unordered_map<std::uint32_t, std::wstring>;

// "\n" stands for a line break and "\\" for a backslash; any other backslash stays.
std::string Unescape(std::string_view text) {
    // Example: backslash then "n" becomes a line break, backslash then "t" stays as two
    // characters, and a trailing lone backslash is kept.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            out.push_back(text[i + 1] == 'n' ? '\n' : '\\');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Each line is "<decimal id> <text>"; blank and "#" lines are skipped, a CRLF ending is accepted,
// and a repeated ID overwrites the earlier text. Example: "105 Hello\r" gives 105 mapped to
// L"Hello".
Table ParseTable(std::string_view source) {
    Table table;
    while (!source.empty()) {
        const std::size_t end = source.find('\n');
        std::string_view line = source.substr(0, end);
        // A last line without a newline is consumed whole, ending the loop.
        source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t space = line.find(' ');
        // Lines with no space, or starting with one, carry no ID and are skipped.
        if (space == std::string_view::npos || space == 0)
            continue;
        std::uint32_t id = 0;
        bool numeric = true;
        for (char c : line.substr(0, space)) {
            if (c < '0' || c > '9') {
                numeric = false;
                break;
            }
            // Digits accumulate in decimal, e.g. "105" gives 1, then 10, then 105.
            id = id * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (!numeric)
            continue;
        // Everything after the first space is the text, further spaces included.
        table[id] = tavex::common::AnsiToWide(Unescape(line.substr(space + 1)));
    }
    return table;
}

const std::unordered_map<std::uint16_t, Table>& Tables() {
    // The static is initialized once, on first call; if two sources share a language ID, emplace
    // keeps the first.
    static const std::unordered_map<std::uint16_t, Table> tables = [] {
        std::unordered_map<std::uint16_t, Table> parsed;
        for (const auto& source : tavex::resources::StringTableSources()) {
            parsed.emplace(source.languageId, ParseTable(source.text));
        }
        return parsed;
    }();
    return tables;
}

}  // namespace

std::uint16_t StringTableLanguageFor(std::uint16_t languageId) {
    if (!tavex::common::detail::IsSupportedLanguageId(languageId))
        return kEnglishLanguageId;
    // Checked before the mask because 1122 (0x462) masks to 0x62, which would fall to English.
    if (languageId == 1122)
        return 1036;  // listed with the French ids
    // The low 10 bits select the primary language, e.g. 3084 (0x0C0C) masks to 0x0C and maps to
    // 1036.
    switch (languageId & 0x3FF) {
        case 0x11:
            return 1041;  // Japanese
        case 0x07:
            return 1031;  // German
        case 0x0C:
            return 1036;  // French
        case 0x10:
            return 1040;  // Italian
        case 0x0A:
            return 3082;  // Spanish
        case 0x13:
            return 1043;  // Dutch
        case 0x04:
            return 2052;  // simplified Chinese
        default:
            return kEnglishLanguageId;
    }
}

std::uint16_t GetProcessUILanguage() {
    // Read once per process; later changes to the UI language are not seen.
    static const std::uint16_t language = [] {
        std::uint16_t id = 0;
        if (!tavex::common::GetUILanguage(id) ||
            !tavex::common::detail::IsSupportedLanguageId(id)) {
            return kEnglishLanguageId;
        }
        return id;
    }();
    return language;
}

std::wstring LoadResourceString(std::uint32_t id) {
    return LoadResourceString(id, GetProcessUILanguage());
}

std::wstring LoadResourceString(std::uint32_t id, std::uint16_t languageId) {
    const auto& tables = Tables();
    auto table = tables.find(StringTableLanguageFor(languageId));
    if (table == tables.end())
        table = tables.find(kEnglishLanguageId);
    if (table == tables.end())
        return {};
    const auto text = table->second.find(id);
    return text == table->second.end() ? std::wstring() : text->second;
}

}  // namespace tavex::pathwick::common
