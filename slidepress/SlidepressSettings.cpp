/*
 * Reads the settings file line by line into a SlidepressSettings whose key starts as ScrambleKey's
 * defaults, and each valid line overrides those defaults. A missing or unreadable file returns the
 * defaults, because the read loop then never runs.
 */
#include "slidepress/SlidepressSettings.h"

#include <cstdlib>
#include <fstream>

#include "slidepress/DataFolder.h"

namespace slidepress {

namespace {

std::string Trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return {};
    }
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// strtol with base 0 reads decimal, 0x hex and leading-zero octal, so "010" is 8. Trailing text,
// overflow (seen through errno), negative numbers and values above max all fail and leave value
// untouched.
bool ParseNumber(const std::string& text, long max, long& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < 0 || v > max) {
        return false;
    }
    value = v;
    return true;
}

}  // namespace

SlidepressSettings SlidepressSettings::Load(const std::filesystem::path& file) {
    SlidepressSettings settings;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Cutting at '#' first means a '#' inside a value also starts a comment. Lines without '='
        // are skipped, and a later valid line overrides an earlier one.
        line = Trim(line.substr(0, line.find('#')));
        auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string name = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        long v = 0;
        if (name == "ProfileKeyXor" && ParseNumber(value, 255, v)) {
            settings.profileKey.xorByte = static_cast<std::uint8_t>(v);
        } else if (name == "ProfileKeyRotate" && ParseNumber(value, 7, v)) {
            settings.profileKey.rotate = static_cast<unsigned>(v);
        }
    }
    return settings;
}

std::filesystem::path SlidepressSettings::DefaultPath() {
    return GetDataFolder() / "Slidepress.conf";
}

}  // namespace slidepress
