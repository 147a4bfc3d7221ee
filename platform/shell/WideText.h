#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavex::platform::shell {

// UTF-8 <-> wide text (32-bit wchar_t). Invalid input becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);

// A path from and to wide text, through UTF-8 (the file system's encoding).
std::filesystem::path PathFromWide(std::wstring_view text);
std::wstring WideFromPath(const std::filesystem::path& path);

}  // namespace tavex::platform::shell
