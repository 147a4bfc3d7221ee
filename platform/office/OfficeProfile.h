#pragma once
// The office suite takes a new profile for an upgrade from no version, and on the first start
// after an upgrade it runs a graphics self-test: seconds on an idle machine, minutes on a busy
// one, before any conversion. A new profile marked as last used by the installed version
// starts without it.

#include <filesystem>
#include <string>

namespace platform::office {

// The installed suite's version as its settings name it ("7.4"), read from the settings the
// suite installs beside the program `soffice` (a name on PATH or a path); empty when it cannot
// be read.
std::string InstalledSuiteVersion(const std::string& soffice);

// Makes the profile folder, which must not exist yet, holding the mark for `version`; false
// when the version is empty or the folder cannot be made (the suite then makes the profile
// itself, as before).
bool MakeMarkedProfile(const std::filesystem::path& profile, const std::string& version);

}  // namespace platform::office
