#pragma once
// Settings of Slidepress that are not the user's data: "Slidepress.conf" in the data
// folder, lines "name=value", '#' starts a comment. Unknown names and bad values are ignored.
//   ProfileKeyXor     0-255 (decimal or 0x..), the profile scrambler's XOR byte
//   ProfileKeyRotate  0-7, the profile scrambler's rotation

#include <filesystem>

#include "slidepress/VellCrypt.h"

namespace slidepress {

struct SlidepressSettings {
    ScrambleKey profileKey;

    static SlidepressSettings Load(const std::filesystem::path& file);
    static std::filesystem::path DefaultPath();
};

}  // namespace slidepress
