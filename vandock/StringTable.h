#pragma once

#include <string>

namespace tavex::vandock {

// String ids of the program's language-neutral string table.
enum StringId : unsigned {
    kIdTitle = 103,
    kIdClassName = 104,
    kIdSkyvaneSource = 105,
    kIdSlidepressFolder = 106,
    kIdSkyvaneProgram = 107,
    kIdSkyvaneShortcut = 108,
    kIdSlidepressProgram = 109,
    kIdSlidepressShortcut = 110,
    kIdSkyvaneCopiedFile = 188,
};

// The string with the id, cut to maxChars characters; empty when there is none.
std::wstring LoadVandockString(unsigned id, size_t maxChars = 260);

}  // namespace tavex::vandock
