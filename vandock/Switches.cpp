/*
 * Matches the two command-line switches against two fixed tables and copies the chosen rows'
 * string ids into a ProgramState. The program table gives the kind and the source, program-file,
 * shortcut and copied-file ids. The language table gives one base id, from which the prompt,
 * question and caption ids are derived. The program match runs first because the prompt id depends
 * on the kind it sets.
 */
#include "vandock/Switches.h"

#include <array>
#include <string_view>

#include "vandock/StringTable.h"

namespace tavex::vandock {

namespace {

struct ProgramRow {
    std::wstring_view program;
    ProgramKind kind;
    unsigned sourceId;
    unsigned programFileId;
    unsigned shortcutId;
    unsigned copiedFileId;
};

// The folder row has copied-file id 0, the value ProgramState keeps for the folder kind.
constexpr std::array<ProgramRow, 2> kPrograms = {{
    {L"/SK", ProgramKind::eOneFile, kIdSkyvaneSource, kIdSkyvaneProgram, kIdSkyvaneShortcut,
     kIdSkyvaneCopiedFile},
    {L"/SL", ProgramKind::eWholeFolder, kIdSlidepressFolder, kIdSlidepressProgram,
     kIdSlidepressShortcut, 0},
}};

// Each language's texts start at its base id n: prompts n and n+1, caption n+2,
// question n+3.
struct LanguageRow {
    std::wstring_view language;
    unsigned base;
};

// The bases are not in sorted order; each is looked up by a linear scan that stops at the first
// equal switch.
constexpr std::array<LanguageRow, 18> kLanguages = {{
    {L"/JP", 115},
    {L"/EN", 119},
    {L"/DE", 127},
    {L"/ES", 139},
    {L"/FR", 131},
    {L"/IT", 135},
    {L"/NL", 143},
    {L"/PT", 163},
    {L"/SV", 147},
    {L"/ZHS", 179},
    {L"/ZHT", 183},
    {L"/RU", 123},
    {L"/PL", 159},
    {L"/NO", 155},
    {L"/FI", 175},
    {L"/CS", 167},
    {L"/HU", 171},
    {L"/DA", 151},
}};

}  // namespace

bool ParseSwitches(const std::vector<std::wstring>& args, ProgramState& state) {
    // Any other count, a missing language switch included, fails before state is touched.
    if (args.size() != 3) {
        return false;
    }
    bool programFound = false;
    for (const auto& row : kPrograms) {
        if (args[1] == row.program) {
            state.kind = row.kind;
            state.sourceId = row.sourceId;
            state.programFileId = row.programFileId;
            state.shortcutId = row.shortcutId;
            state.copiedFileId = row.copiedFileId;
            programFound = true;
            break;
        }
    }
    bool languageFound = false;
    for (const auto& row : kLanguages) {
        if (args[2] == row.language) {
            // Reads the kind set by the program loop; when no program matched, it is whatever
            // state already held. Example: "/SL /DE" gives base 127, so prompt 128, caption 129
            // and question 130.
            state.promptId = state.kind == ProgramKind::eOneFile ? row.base : row.base + 1;
            state.questionId = row.base + 3;
            state.captionId = row.base + 2;
            languageFound = true;
            break;
        }
    }
    // Both loops always run, so a partial match still leaves its fields written.
    return programFound && languageFound;
}

}  // namespace tavex::vandock
