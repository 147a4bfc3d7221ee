#pragma once

#include "beaconet/ResultCache.h"

#include <cstddef>
#include <optional>
#include <string>

// The request shapes behind the exported functions.
namespace beaconet {

constexpr std::size_t kShortValueSize = 5;
constexpr std::size_t kInputListValueSize = 104;
constexpr std::size_t kLongValueSize = 129;

// A setter or vendor command answered with a 5-byte value.
int SendCommand(const char* command, const std::optional<std::string>& parameter);
// A query ("?"): `value` gets the reply value.
int QueryValue(const char* command, std::size_t bufferSize, std::string& value);
// A query whose value is handed out as the cached text of `slot`.
int QueryText(const char* command, ResultCache::TextSlot slot, char** text);

int GetDigits(const char* command, std::size_t digits, int32_t* result);
int GetInput(int32_t* type, int32_t* number);
int GetInputList(PJLInputPair** list, int32_t* count);
int GetErrorStatus(int32_t** digits, uint32_t* length);
int GetLampStatus(PJLLampPair** list, int32_t* count);

// Runs `body`; an exception (out of memory) never crosses the C interface.
template <typename Body>
int32_t Guarded(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return -1;
    }
}

}  // namespace beaconet
