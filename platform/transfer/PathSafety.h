#pragma once
// What may go into a remote path or a protocol command.

#include <string>
#include <string_view>
#include <vector>

namespace platform::transfer {

// True when the text holds a control character (below 0x20, or 0x7F): it could end a
// protocol command early or start another.
bool HasControl(std::string_view text);

// One file or folder name: not empty, not "." or "..", without '/' and control characters.
bool IsSafeName(std::string_view name);

// A name for a file written before it replaces `name` in the same folder: hidden, unlikely
// to be taken, and short enough for any file system: "." + name + "." + 8 letters or digits
// + ".tmp" (a long name cut to 200 bytes).
std::string TemporaryName(std::string_view name);

// The same without the leading dot, for servers that refuse names starting with one.
std::string PlainTemporaryName(std::string_view name);

// True for a name TemporaryName can give for any name.
bool IsTemporaryName(std::string_view name);

// True for a name TemporaryName or PlainTemporaryName can give for `name`.
bool IsTemporaryNameOf(std::string_view temporary, std::string_view name);

// The parts of a path between its slashes, empty parts dropped.
std::vector<std::string> SplitPath(std::string_view path);

}  // namespace platform::transfer
