// Slidepress's destination profile file: what loads is the file's records with control
// characters removed, and saves and reloads unchanged. The first byte picks the scrambling key
// and whether the rest is the file itself or its plain text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "slidepress/ConnectProfile.h"
#include "slidepress/TextConvert.h"
#include "slidepress/VellCrypt.h"

namespace {

using skv_fuzz::Check;
using slidepress::ConnectProfile;
using slidepress::ConnectProfileData;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte is the control byte, so an empty input has nothing to test.
    if (size == 0)
        return 0;
    const std::uint8_t control = data[0];
    // Bit 0x02 picks a key made from the control byte and control % 8, otherwise the default key;
    // bit 0x01 writes the rest scrambled with that key, otherwise as is. Control 0x03 gives key
    // {3, 3} and a scrambled file.
    const slidepress::ScrambleKey key =
        (control & 0x02) != 0
            ? slidepress::ScrambleKey{static_cast<std::uint8_t>(control), control % 8u}
            : slidepress::ScrambleKey{};
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::filesystem::path file = skv_fuzz::RunFolder() / "Slidepress Server List.dat";
    ConnectProfile profiles(file, key);
    // Each input starts without a backup left by an earlier one.
    std::filesystem::remove(profiles.BackupPath());
    if ((control & 0x01) != 0) {
        std::string scrambled;
        if (!slidepress::VellCryptWrapper(key).scramble(rest, scrambled))
            skv_fuzz::Fail("scrambling failed");
        skv_fuzz::WriteBytes(file, scrambled);
    } else {
        skv_fuzz::WriteBytes(file, rest);
    }

    std::vector<ConnectProfileData> loaded;
    if (!profiles.LoadConnectProfiles(loaded))
        return 0;
    Check(loaded.size() <= slidepress::kMaxProfileRecords, "more records than the file may hold");

    // What the file holds, record by record: loaded without the control characters.
    std::string plain;
    // The expected records are rebuilt from the file as it now stands, with the same key.
    Check(slidepress::VellCryptWrapper(key).descramble(skv_fuzz::ReadBytes(file), plain),
          "a loaded file does not descramble");
    std::wstring text;
    // Only the text before the first NUL is parsed.
    Check(slidepress::ANSIToUTF16(plain.substr(0, plain.find('\0')), text),
          "a loaded file is not text");
    std::vector<ConnectProfileData> expected;
    for (int i = 0; i < slidepress::kMaxProfileRecords; ++i) {
        ConnectProfileData raw;
        // Indexes that hold no record are skipped.
        if (!ConnectProfile::GetProfileFromStr(text, i, raw))
            continue;
        for (std::wstring* field : {&raw.dispName, &raw.destination, &raw.userName, &raw.password})
            std::erase_if(*field, [](wchar_t c) { return c < 0x20 || c == 0x7F; });
        expected.push_back(raw);
    }
    Check(loaded == expected,
          "loaded records are not the file's records without control characters");

    // Saving what loaded and loading it back must give the same records.
    Check(profiles.SaveConnectProfiles(loaded), "saving loaded records failed");
    std::vector<ConnectProfileData> reloaded;
    Check(profiles.LoadConnectProfiles(reloaded), "a saved file does not load");
    Check(reloaded == loaded, "records saved and reloaded differ");
    return 0;
}
