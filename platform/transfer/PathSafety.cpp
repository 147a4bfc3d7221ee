/*
 * Checks names and command text for control characters and path steps, builds random temporary
 * names and recognizes them again, and splits paths. A temporary name is the name cut to at most
 * 200 bytes, a dot, eight lowercase letters or digits, and ".tmp", with TemporaryName adding a
 * leading dot. The recognizers work back from the length alone, so the constants here must match
 * those used when the names were made.
 */
#include "platform/transfer/PathSafety.h"

#include <random>

namespace platform::transfer {

bool HasControl(std::string_view text) {
    for (unsigned char c : text) {
        // Bytes from 0x80 up pass, so UTF-8 names are allowed.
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

namespace {

constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr std::size_t kMarks = 8;

// The part of a name that its temporary names keep: room for the marks within 255 bytes.
std::string_view KeptPart(std::string_view name) {
    constexpr std::size_t kKept = 200;
    if (name.size() <= kKept) {
        return name;
    }
    std::size_t cut = kKept;
    // Backs up past continuation bytes (10xxxxxx): if a three-byte character sits at bytes
    // 199–201, name[200] is a continuation byte and the cut moves to 199. The longest result is
    // 1+200+1+8+4 = 214 bytes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;  // not inside a UTF-8 character
    }
    return name.substr(0, cut);
}

bool AreMarks(std::string_view marks) {
    if (marks.size() != kMarks) {
        return false;
    }
    for (char c : marks) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

// kept + "." + marks + ".tmp"
bool IsPlainTemporaryOf(std::string_view temporary, std::string_view kept) {
    // The length test comes first, so temporary[kept.size()] is in range and the marks sit at a
    // fixed place.
    return temporary.size() == kept.size() + 1 + kMarks + kTemporaryEnd.size() &&
           temporary.starts_with(kept) && temporary[kept.size()] == '.' &&
           AreMarks(temporary.substr(kept.size() + 1, kMarks)) &&
           temporary.ends_with(kTemporaryEnd);
}

}  // namespace

std::string PlainTemporaryName(std::string_view name) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    // sizeof counts the terminating null: 37 bytes give indices 0 to 35, the 36 characters.
    std::uniform_int_distribution<int> pick(0, sizeof letters - 2);
    std::string result = std::string(KeptPart(name)) + ".";
    for (std::size_t i = 0; i < kMarks; ++i) {
        result += letters[pick(random)];
    }
    return result + std::string(kTemporaryEnd);
}

std::string TemporaryName(std::string_view name) {
    return "." + PlainTemporaryName(name);
}

bool IsTemporaryName(std::string_view name) {
    // ".", at least one character of the name, ".", the marks, ".tmp"
    if (name.size() < 1 + 1 + 1 + kMarks + kTemporaryEnd.size() || name.front() != '.') {
        return false;
    }
    // Example: ".report.ab12cd34.tmp" has 20 bytes, so kept = 20 − 14 = 6, which is "report".
    const std::size_t kept = name.size() - 1 - 1 - kMarks - kTemporaryEnd.size();
    return IsPlainTemporaryOf(name.substr(1), name.substr(1, kept));
}

bool IsTemporaryNameOf(std::string_view temporary, std::string_view name) {
    const std::string_view kept = KeptPart(name);
    return IsPlainTemporaryOf(temporary, kept) ||
           (temporary.starts_with('.') && IsPlainTemporaryOf(temporary.substr(1), kept));
}

std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    // Example: "/a//b/" gives "a" and "b"; an empty path gives no parts.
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
