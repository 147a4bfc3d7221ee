/*
 * Turns a numeric result code into localized text in three steps. ClassifyResultCode sorts the
 * code, kMessageOfCode maps it to a string-table id, and LoadResourceString fetches that string in
 * the requested language. When the message id has an entry in kRemedyBlocks, the text is wrapped
 * with two headings and followed by the remedy lines from that entry.
 */
#include "common/MessageByLocale.h"

#include <array>

#include "common/StringTable.h"
#include "common/log/AppLog.h"

namespace tavex::pathwick::common {

namespace {

constexpr std::uint32_t kFatalMessage = 30;
constexpr std::uint32_t kCauseHeading = 125;
constexpr std::uint32_t kQuickSolutionHeading = 123;

// Message string id of each code 0-86; 0 where a code has no message.
constexpr std::array<std::uint32_t, 87> kMessageOfCode = {
    0,   30,  30, 30, 30, 30,  30,  146, 22,  20,   // 0-9
    173, 8,   8,  8,  8,  8,   8,   8,   8,   8,    // 10-19
    8,   8,   8,  8,  8,  136, 137, 30,  30,  30,   // 20-29
    30,  30,  30, 30, 30, 30,  30,  30,  30,  136,  // 30-39
    21,  30,  14, 14, 30, 149, 14,  14,  14,  30,   // 40-49
    30,  30,  30, 68, 27, 135, 14,  22,  9,   30,   // 50-59
    17,  28,  67, 67, 16, 28,  19,  19,  18,  23,   // 60-69
    174, 13,  8,  8,  13, 6,   65,  70,  163, 164,  // 70-79
    163, 163, 4,  26, 0,  0,   0,                   // 80-86
};

// Pairs a message id with up to four remedy-line ids; the aggregate initialisers below zero-fill
// any unused trailing slots.
struct RemedyBlock {
    std::uint32_t message;
    std::array<std::uint32_t, 4> lines;  // in order; 0 ends a shorter block
};

// The remedy lines of every message that has a remedy block.
const std::array<RemedyBlock, 23> kRemedyBlocks = {{
    {4, {42}},
    {6, {43, 44}},
    {8, {39, 40, 41, 176}},
    {13, {39, 40, 41}},
    {14, {39, 40, 41}},
    {16, {47}},
    {17, {48, 56}},
    {18, {57}},
    {19, {44, 58}},
    {20, {49}},
    {21, {59, 60}},
    {22, {39, 40, 41}},
    {23, {39, 40, 41}},
    {26, {41}},
    {27, {61}},
    {28, {50, 62}},
    {30, {51, 52}},
    {68, {69, 140, 141}},
    {135, {37, 38, 41, 43}},
    {136, {51, 52}},
    {137, {71, 55}},
    {163, {39, 41}},
    {174, {37}},
}};

// Searches linearly and returns the first block whose message id matches, or null when the message
// has no remedy.
const RemedyBlock* FindRemedyBlock(std::uint32_t message) {
    for (const RemedyBlock& block : kRemedyBlocks) {
        if (block.message == message)
            return &block;
    }
    return nullptr;
}

// Both ends of the range are inclusive.
bool InRange(std::int32_t code, std::int32_t first, std::int32_t last) {
    return code >= first && code <= last;
}

}  // namespace

ResultCodeClass ClassifyResultCode(std::int32_t code) {
    // This test comes first so that every later path, including the table index in GetMessageW,
    // only ever sees 0-86.
    if (code < 0 || code > 86)
        return ResultCodeClass::kUnknown;
    if (code == 0 || code == 85 || code == 86)
        return ResultCodeClass::kSilent;
    if (code == 84)
        return ResultCodeClass::kTrace;
    if (InRange(code, 1, 6))
        return ResultCodeClass::kInternal;
    if (InRange(code, 74, 83))
        return ResultCodeClass::kWarning;
    // Codes caught by none of the tests above or here, such as 8 or 60, fall through to kError.
    if (code == 7 || InRange(code, 27, 38) || code == 41 || code == 44 || InRange(code, 49, 52) ||
        code == 59) {
        return ResultCodeClass::kFatal;
    }
    return ResultCodeClass::kError;
}

std::wstring CMessageByLocale::GetMessageW(std::int32_t code) {
    return GetMessageW(code, GetProcessUILanguage());
}

std::wstring CMessageByLocale::GetMessageW(std::int32_t code, std::uint16_t languageId) {
    const ResultCodeClass codeClass = ClassifyResultCode(code);
    std::uint32_t message = 0;
    // Unknown codes and fatal codes other than 7 are logged at fatal level and all show
    // kFatalMessage. For example, code 27 shows 30, while code 7 is looked up in the table and
    // shows 146.
    if (codeClass == ResultCodeClass::kUnknown ||
        (codeClass == ResultCodeClass::kFatal && code != 7)) {
        SKV_LOG(tavex::common::kLogFatal, L"id=%d\n", code);
        message = kFatalMessage;
    } else {
        message = kMessageOfCode[static_cast<std::size_t>(code)];
    }
    // Codes whose table entry is 0 return empty text without touching the string table.
    if (message == 0)
        return {};

    std::wstring text = LoadResourceString(message, languageId);
    const RemedyBlock* remedy = FindRemedyBlock(message);
    if (remedy == nullptr)
        return text;

    std::wstring block = LoadResourceString(kCauseHeading, languageId);
    block += L"\n";
    block += text;
    block += L"\n\n";
    block += LoadResourceString(kQuickSolutionHeading, languageId);
    block += L"\n";
    for (std::uint32_t line : remedy->lines) {
        if (line == 0)
            break;
        block += LoadResourceString(line, languageId);
        block += L"\n";
    }
    return block;
}

}  // namespace tavex::pathwick::common
