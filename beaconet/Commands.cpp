/*
 * Turns the exported query calls into one request each through the shared connection, then
 * converts the reply value into the caller's output: digits, input pairs, error digits, lamp pairs
 * or text. Each query sends the parameter "?" and accepts at most a given number of value
 * characters back. A nonzero result code of the exchange is returned unchanged before any output
 * is written. Arrays and texts handed out are allocated with Replace in the connection's result
 * cache, which frees the previous result of that query, so the caller must not free them. When
 * that allocation fails, the output pointer stays null and the call still returns kOk.
 */
#include "beaconet/Commands.h"

#include "beaconet/Connection.h"
#include "beaconet/Reply.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace beaconet {

namespace {

// The parameter of every query; it always holds a value, so Transact never refuses it.
const std::optional<std::string> kQuery = std::string("?");

// Splits at single blanks and drops empty tokens, so "12  3 " gives "12" and "3". The views point
// into `text`, which must outlive the result.
std::vector<std::string_view> SplitAtBlanks(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    while (start < text.size()) {
        // find returns npos past the last blank; min maps that to size, so the last token ends at
        // the text's end.
        const std::size_t blank = std::min(text.find(' ', start), text.size());
        if (blank > start) {
            tokens.push_back(text.substr(start, blank - start));
        }
        start = blank + 1;
    }
    return tokens;
}

// Counts every blank, repeated ones included, so a size derived from it can exceed the number of
// tokens.
std::size_t BlankCount(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), ' '));
}

// Any character is mapped by its distance from '0', for example 'A' gives 17.
int32_t Digit(char c) {
    return c - '0';
}

// strtol reads a leading decimal number and stops at the first other character, giving 0 when
// there is none. The long result is clamped into int32_t, so with a 64-bit long "99999999999"
// gives INT32_MAX.
int32_t DecimalValue(std::string_view token) {
    const std::string text(token);
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

// The reply value is read and dropped, and only the result code counts. A refused parameter
// (nullopt) gives kRefused without sending.
int SendCommand(const char* command, const std::optional<std::string>& parameter) {
    std::string value;
    return TheConnection().Transact(command, parameter, kShortValueSize, value);
}

int QueryValue(const char* command, std::size_t bufferSize, std::string& value) {
    return TheConnection().Transact(command, kQuery, bufferSize, value);
}

// *text stays null until a copy exists, so on any failure the caller sees null.
int QueryText(const char* command, ResultCache::TextSlot slot, char** text) {
    *text = nullptr;
    std::string value;
    if (const int code = QueryValue(command, kLongValueSize, value); code != 0) {
        return code;
    }
    // One extra byte holds the terminating NUL that memcpy copies from c_str().
    char* copy = Replace(TheConnection().Cache().texts[slot], value.size() + 1);
    if (copy != nullptr) {
        std::memcpy(copy, value.c_str(), value.size() + 1);
    }
    *text = copy;
    return kOk;
}

// Reads the first `digits` characters of the value as a decimal number, e.g. "11" with digits 2
// gives 11. The value is limited to kShortValueSize - 1 = 4 characters, so a digits count above 4
// is always refused.
int GetDigits(const char* command, std::size_t digits, int32_t* result) {
    std::string value;
    if (const int code = QueryValue(command, kShortValueSize, value); code != 0) {
        return code;
    }
    // A value shorter than requested, an empty one included, is refused and *result is left
    // untouched.
    if (value.size() < digits) {
        return kRefused;
    }
    int32_t number = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        number = number * 10 + Digit(value[i]);
    }
    *result = number;
    return kOk;
}

// The first two value characters are type and number, e.g. "31" gives type 3 and number 1.
int GetInput(int32_t* type, int32_t* number) {
    std::string value;
    if (const int code = QueryValue("INPT", kShortValueSize, value); code != 0) {
        return code;
    }
    if (value.size() < 2) {
        return kRefused;
    }
    // A second digit of 0 counts as no usable input: both outputs become -1 and kRefused is
    // returned.
    if (value[1] == '0') {
        *type = -1;
        *number = -1;
        return kRefused;
    }
    *type = Digit(value[0]);
    *number = Digit(value[1]);
    return kOk;
}

int GetInputList(PJLInputPair** list, int32_t* count) {
    *list = nullptr;
    std::string value;
    if (const int code = QueryValue("INST", kInputListValueSize, value); code != 0) {
        return code;
    }
    // Sized as blanks plus one, the token count when tokens are singly separated: "11 12 31" has 2
    // blanks and 3 pairs. Extra blanks only add zero-filled elements. *list is set before parsing,
    // so a refused reply still hands out the partly filled array.
    PJLInputPair* pairs = Replace(TheConnection().Cache().inputs, BlankCount(value) + 1);
    *list = pairs;
    if (pairs == nullptr) {
        return kOk;
    }
    const std::vector<std::string_view> tokens = SplitAtBlanks(value);
    // An empty or all-blank value is refused, although the array was already allocated.
    if (tokens.empty()) {
        return kRefused;
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Each token must be exactly two characters; pairs parsed before a bad token stay in the
        // array and in *count.
        if (tokens[i].size() != 2) {
            return kRefused;
        }
        pairs[i] = {Digit(tokens[i][0]), Digit(tokens[i][1])};
        ++*count;
    }
    return kOk;
}

int GetErrorStatus(int32_t** digits, uint32_t* length) {
    *digits = nullptr;
    std::string value;
    if (const int code = QueryValue("ERST", kLongValueSize, value); code != 0) {
        return code;
    }
    // One int32_t per value character, e.g. "000010" gives the six elements 0,0,0,0,1,0. An empty
    // value gives a zero-size allocation.
    int32_t* array = Replace(TheConnection().Cache().errors, value.size());
    *digits = array;
    if (array == nullptr) {
        return kOk;
    }
    std::transform(value.begin(), value.end(), array, Digit);
    *length = static_cast<uint32_t>(value.size());
    return kOk;
}

int GetLampStatus(PJLLampPair** list, int32_t* count) {
    *list = nullptr;
    *count = 0;
    std::string value;
    if (const int code = QueryValue("LAMP", kLongValueSize, value); code != 0) {
        return code;
    }
    if (value.empty()) {
        return kOk;
    }
    // The value alternates hours and on-flag tokens. (blanks + 2) / 2 rounds up to whole pairs:
    // "1200 1" has 1 blank and 1 pair, and "1200 1 300" has 2 blanks and 2 pairs.
    const std::size_t pairCount = (BlankCount(value) + 2) / 2;
    PJLLampPair* pairs = Replace(TheConnection().Cache().lamps, pairCount);
    *list = pairs;
    if (pairs == nullptr) {
        return kOk;
    }
    *count = static_cast<int32_t>(pairCount);
    const std::vector<std::string_view> tokens = SplitAtBlanks(value);
    // i steps over the hours tokens; the i / 2 bound keeps every write inside the pairCount
    // elements.
    for (std::size_t i = 0; i < tokens.size() && i / 2 < pairCount; i += 2) {
        pairs[i / 2].hours = DecimalValue(tokens[i]);
        // A trailing hours token without its flag gets on = 0.
        if (i + 1 >= tokens.size()) {
            pairs[i / 2].on = 0;
            break;
        }
        // Only the first character of the flag token is read.
        pairs[i / 2].on = Digit(tokens[i + 1][0]);
    }
    return kOk;
}

}  // namespace beaconet
