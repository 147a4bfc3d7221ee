#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/shell/Shell.h"

namespace tavex::platform::shell {

// Escapes a value of type string: backslash, newline, tab and carriage return.
std::string EscapeDesktopString(std::string_view value);
// One Exec argument: always quoted, with the quoting and field-code rules applied,
// then escaped as a string value.
std::string QuoteExecArgument(std::string_view argument);
// The whole text of the [Desktop Entry] group for the shortcut.
std::string FormatDesktopEntry(const DesktopShortcut& shortcut);
// Writes text to a temporary file beside the target, makes it executable (0755) and
// renames it over the target. The parent folder is created when missing.
bool WriteExecutableFile(const std::filesystem::path& file, std::string_view text);

}  // namespace tavex::platform::shell
