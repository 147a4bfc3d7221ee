#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reading PJLink greetings and replies.
namespace beaconet {

// Result codes of the library.
constexpr int kOk = 0;
constexpr int kNoValidReply = -1;
constexpr int kRefused = 2;
constexpr int kAuthorizationError = 10;

// Longest reply line accepted; a longer line without CR is a failure.
constexpr std::size_t kMaxLineLength = 4096;

// A greeting or reply worth parsing: longer than one character and holding "PJLINK" or
// beginning with "%".
bool IsValidReply(std::string_view text);

// The value of a reply: behind the first blank when it holds "PJLINK" (as in "PJLINK ERRA"),
// else behind the first "=", up to the CR, at most `bufferSize - 1` characters. Empty when
// the separator is missing.
std::string ExtractValue(std::string_view reply, std::size_t bufferSize);

// The greeting text behind the first blank up to the CR, at most 128 characters.
std::string ParseGreeting(std::string_view greeting);

// 0 for a normal value, 1..4 for "ERR1".."ERR4", 10 for "ERRA", -1 for another "ERR" value.
int ErrorCode(std::string_view value);

}  // namespace beaconet
