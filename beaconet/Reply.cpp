/*
 * Parses received lines as plain strings. It checks validity, takes the value behind the separator
 * or the greeting text behind the blank, and maps "ERR" values to result codes. Values and
 * greeting texts stop at the CR and at a length limit, so callers never see the line ending.
 */
#include "beaconet/Reply.h"

#include <algorithm>

namespace beaconet {

namespace {

// 128 characters plus one, the room for ParseGreeting's limit.
constexpr std::size_t kGreetingBufferSize = 129;

// Takes from start up to the CR or the text's end, at most bufferSize - 1 characters, e.g.
// "%1POWR=1\r" from position 7 with size 5 gives "1".
std::string TextToCr(std::string_view text, std::size_t start, std::size_t bufferSize) {
    if (bufferSize == 0) {
        return {};
    }
    std::size_t end = text.find('\r', start);
    if (end == std::string_view::npos) {
        end = text.size();
    }
    return std::string(text.substr(start, std::min(end - start, bufferSize - 1)));
}

}  // namespace

bool IsValidReply(std::string_view text) {
    return text.size() > 1 &&
           (text.find("PJLINK") != std::string_view::npos || text.front() == '%');
}

std::string ExtractValue(std::string_view reply, std::size_t bufferSize) {
    // A reply holding "PJLINK", such as an authorization error, uses the blank instead of "=".
    const bool greetingStyle = reply.find("PJLINK") != std::string_view::npos;
    const std::size_t separator = reply.find(greetingStyle ? ' ' : '=');
    if (separator == std::string_view::npos) {
        return {};
    }
    return TextToCr(reply, separator + 1, bufferSize);
}

std::string ParseGreeting(std::string_view greeting) {
    const std::size_t blank = greeting.find(' ');
    if (blank == std::string_view::npos) {
        return {};
    }
    return TextToCr(greeting, blank + 1, kGreetingBufferSize);
}

int ErrorCode(std::string_view value) {
    if (!value.starts_with("ERR")) {
        return 0;
    }
    // A bare "ERR" gives kind NUL and therefore kNoValidReply.
    const char kind = value.size() > 3 ? value[3] : '\0';
    if (kind >= '1' && kind <= '4') {
        return kind - '0';
    }
    return kind == 'A' ? kAuthorizationError : kNoValidReply;
}

}  // namespace beaconet
