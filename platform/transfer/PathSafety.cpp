#include "platform/transfer/PathSafety.h"

#include <random>

namespace platform::transfer {

bool HasControl(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

bool IsSafeName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           !HasControl(name);
}

std::string TemporaryName(std::string_view name) {
    constexpr std::size_t kKept = 200;  // room for the marks within 255 bytes
    if (name.size() > kKept) {
        std::size_t cut = kKept;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;  // not inside a UTF-8 character
        }
        name = name.substr(0, cut);
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<int> pick(0, sizeof letters - 2);
    std::string result = "." + std::string(name) + ".";
    for (int i = 0; i < 8; ++i) {
        result += letters[pick(random)];
    }
    return result + ".tmp";
}

bool IsTemporaryName(std::string_view name) {
    constexpr std::string_view kEnd = ".tmp";
    constexpr std::size_t kMarks = 8;
    // ".", at least one character of the name, ".", the marks, ".tmp"
    if (name.size() < 1 + 1 + 1 + kMarks + kEnd.size() || name.front() != '.' ||
        !name.ends_with(kEnd)) {
        return false;
    }
    const std::string_view marks = name.substr(name.size() - kEnd.size() - kMarks, kMarks);
    for (char c : marks) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return name[name.size() - kEnd.size() - kMarks - 1] == '.';
}

std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        const auto slash = path.find('/', pos);
        const std::string_view part = path.substr(
            pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        if (!part.empty()) {
            parts.emplace_back(part);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        pos = slash + 1;
    }
    return parts;
}

}  // namespace platform::transfer
