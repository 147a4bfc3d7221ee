#pragma once

#include <string>
#include <vector>

namespace tavex::vandock {

enum class ProgramKind { eOneFile = 1, eWholeFolder = 2 };

// What the two switches chose: the program's kind and the string ids the flow uses.
struct ProgramState {
    ProgramKind kind = ProgramKind::eOneFile;
    unsigned sourceId = 0;
    unsigned programFileId = 0;
    unsigned shortcutId = 0;
    unsigned copiedFileId = 0;  // 0 when the kind copies a folder
    unsigned promptId = 0;
    unsigned questionId = 0;
    unsigned captionId = 0;
};

// args: the whole command line, program name first. It must hold exactly a program
// switch then a language switch, each matched exactly (case-sensitive). True only when
// both matched; state is filled as far as they did.
bool ParseSwitches(const std::vector<std::wstring>& args, ProgramState& state);

}  // namespace tavex::vandock
