// Slidepress.conf, the scrambling key of the destination file: the key read from it keeps
// its ranges, and a profile text scrambled with it unscrambles to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "slidepress/SlidepressSettings.h"
#include "slidepress/VellCrypt.h"

using skv_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = skv_fuzz::RunFolder() / "Slidepress.conf";
    skv_fuzz::WriteBytes(file, data, size);
    const slidepress::SlidepressSettings settings = slidepress::SlidepressSettings::Load(file);
    Check(settings.profileKey.rotate <= 7, "a rotation outside 0 to 7");

    const slidepress::VellCryptWrapper crypt(settings.profileKey);
    const std::string plain = "LIST:[0]\n[DISP_NAME]Room\n[Destination]ftp://host/dir/\n";
    std::string scrambled;
    std::string back;
    Check(crypt.scramble(plain, scrambled), "the key cannot scramble");
    Check(crypt.descramble(scrambled, back) && back == plain,
          "a text scrambled with the file's key does not come back");
    return 0;
}
