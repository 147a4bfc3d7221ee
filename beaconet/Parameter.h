#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Parameter texts of the requests. Each fits the 4-character parameter area and holds no
// control character, or is refused (nullopt).
namespace beaconet {

constexpr std::size_t kMaxParameterLength = 4;

std::optional<std::string> CheckedParameter(std::string text);
// "%d"
std::optional<std::string> NumberParameter(int number);
// "%d%d"
std::optional<std::string> PairParameter(int first, int second);
// "%c" of the low byte
std::optional<std::string> CharacterParameter(int character);
// "U" for non-zero, "D" for 0
std::string UpDownParameter(int up);

}  // namespace beaconet
