/*
 * Builds the program's string tables once, from the embedded sources, into one map per language
 * id, and looks strings up by id with a fallback to English. Each source line reads "<id> <text>",
 * and the text may hold the escapes \n and \\. g_language chooses the table for the one-argument
 * lookups. WithoutMnemonics strips '&' mnemonic marks for labels that have no control to lead to.
 */
#include "slidepress/app/Strings.h"

#include <atomic>
#include <map>
#include <sstream>

#include "resources/slidepress/SlidepressResources.h"

namespace slidepress::app {

namespace {

using Table = std::map<unsigned, std::wstring>;

// The text is decoded from UTF-8 first. Only "\n" and "\\" are escapes, so "a\tb" keeps its
// backslash and t, and a trailing lone backslash is kept too.
std::wstring Unescape(const std::string& utf8) {
    std::wstring text =
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdWString();
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\\' && i + 1 < text.size()) {
            if (text[i + 1] == L'n') {
                out.push_back(L'\n');
                ++i;
                continue;
            }
            if (text[i + 1] == L'\\') {
                out.push_back(L'\\');
                ++i;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

Table Parse(const char* source) {
    Table table;
    std::istringstream lines(source);
    std::string line;
    while (std::getline(lines, line)) {
        // Blank lines and '#' lines are skipped, as are lines with no space or with a leading
        // space. The text is everything after the first space.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto space = line.find(' ');
        if (space == std::string::npos || space == 0) {
            continue;
        }
        try {
            // A later line with the same id replaces an earlier one. An id that stoul cannot parse
            // throws, and the line is dropped.
            table[static_cast<unsigned>(std::stoul(line.substr(0, space)))] =
                Unescape(line.substr(space + 1));
        } catch (const std::exception&) {
        }
    }
    return table;
}

const std::map<unsigned, Table>& Tables() {
    // The tables are built on first use, and C++ runs this static initialiser only once, even when
    // several threads call at the same time.
    static const std::map<unsigned, Table> tables = [] {
        std::map<unsigned, Table> all;
        for (const auto& source : resources::StringTableSources()) {
            // Two sources with the same language id leave only the later one.
            all[source.languageId] = Parse(source.text);
        }
        return all;
    }();
    return tables;
}

// Atomic, so the language can be read and set from different threads. English is the default until
// SetUiLanguage is called.
std::atomic<unsigned> g_language{kEnglish};

const std::wstring* Find(unsigned id, unsigned languageId) {
    const auto table = Tables().find(languageId);
    if (table == Tables().end()) {
        return nullptr;
    }
    const auto text = table->second.find(id);
    return text == table->second.end() ? nullptr : &text->second;
}

}  // namespace

void SetUiLanguage(unsigned languageId) {
    g_language = languageId;
}

unsigned UiLanguage() {
    return g_language;
}

std::wstring LoadSpString(unsigned id, unsigned languageId) {
    if (const auto* text = Find(id, languageId)) {
        return *text;
    }
    // A language with no table, or a table without the id, falls back to English. An empty string
    // means neither table has the id.
    if (const auto* text = Find(id, kEnglish)) {
        return *text;
    }
    return {};
}

bool HasSpString(unsigned id, unsigned languageId) {
    return Find(id, languageId) != nullptr;
}

std::wstring LoadSpString(unsigned id) {
    return LoadSpString(id, g_language);
}

QString SpText(unsigned id) {
    return QString::fromStdWString(LoadSpString(id));
}

// For example, "&File" becomes "File", "A && B" becomes "A & B", and a trailing '&' is dropped.
QString WithoutMnemonics(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace slidepress::app
