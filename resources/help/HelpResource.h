#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavex::pathwick::resources {

// The help pages: one cabinet whose entries lie below "help\<language>\".
inline constexpr std::string_view kHelpResourceType = "HELP";
inline constexpr int kHelpResourceId = 318;

// The bytes of a resource compiled into the program, valid for the whole run; nothing when
// there is no resource of that type and id.
std::optional<std::span<const std::uint8_t>> FindProgramResource(std::string_view type, int id);

}  // namespace tavex::pathwick::resources
