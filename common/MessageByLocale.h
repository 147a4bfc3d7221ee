#pragma once

#include <cstdint>
#include <string>

namespace tavex::pathwick::common {

// The class of a result code; it fixes the log level and which error tests count the code.
enum class ResultCodeClass {
    kInternal,  // 1-6
    kFatal,     // 7, 27-38, 41, 44, 49-52, 59
    kError,     // 8-26, 39, 40, 42, 43, 45-48, 53-58, 60-73
    kWarning,   // 74-83
    kTrace,     // 84
    kSilent,    // 0, 85, 86
    kUnknown,   // outside 0-86
};

ResultCodeClass ClassifyResultCode(std::int32_t code);

// Turns a result code into its localized message.
class CMessageByLocale {
public:
    CMessageByLocale() = delete;

    // The code's message in the process's UI language, with its remedy block (a "CAUSE"
    // heading over the message, a "QUICK SOLUTION" heading and the remedy lines) where it has
    // one; empty for codes 0, 84, 85 and 86.
    static std::wstring GetMessageW(std::int32_t code);
    // The same in the string table that serves `languageId`.
    static std::wstring GetMessageW(std::int32_t code, std::uint16_t languageId);
};

}  // namespace tavex::pathwick::common
