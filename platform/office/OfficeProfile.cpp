/*
 * Reads the installed suite's version from the settings shipped with it, and writes a fresh
 * profile whose registry records that version as the last one used. InstalledSuiteVersion resolves
 * soffice, follows symlinks to the real program and searches main.xcd two folders up for the
 * ooSetupVersion property. MakeMarkedProfile writes that value as ooSetupLastVersion in
 * user/registrymodifications.xcu. Both check the version with PlainVersion first.
 */
#include "platform/office/OfficeProfile.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/office/LibreOffice.h"

namespace platform::office {

namespace fs = std::filesystem;

namespace {

// Digits and dots only, as "7.4": nothing else is written into the profile.
bool PlainVersion(const std::string& text) {
    // The version must also be at most 16 characters with no dot at either end, so "24.2" passes
    // while ".4", "7." and a 17-character string fail.
    if (text.empty() || text.size() > 16 || text.front() == '.' || text.back() == '.') {
        return false;
    }
    for (char c : text) {
        if ((c < '0' || c > '9') && c != '.') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string InstalledSuiteVersion(const std::string& soffice) {
    const fs::path program = FindProgram(soffice);
    if (program.empty()) {
        return {};
    }
    std::error_code ec;
    const fs::path real = fs::canonical(program, ec);
    if (ec) {
        return {};
    }
    // <install>/program/soffice beside <install>/share/registry/main.xcd.
    std::ifstream in(real.parent_path().parent_path() / "share" / "registry" / "main.xcd",
                     std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string data = text.str();
    const std::string prop = "<prop oor:name=\"ooSetupVersion\">";
    const std::size_t at = data.find(prop);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t open = data.find("<value>", at + prop.size());
    const std::size_t close = data.find("</value>", open);
    // The <value> must start within 64 bytes of the property's opening tag, so a value of a later
    // property is not taken; the 7 below is the length of "<value>", giving "7.4" from
    // "<value>7.4</value>".
    if (open == std::string::npos || close == std::string::npos || open - at > 64) {
        return {};
    }
    const std::string version = data.substr(open + 7, close - open - 7);
    return PlainVersion(version) ? version : std::string();
}

bool MakeMarkedProfile(const fs::path& profile, const std::string& version) {
    if (!PlainVersion(version)) {
        return false;
    }
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so an existing profile is
    // never overwritten.
    if (!fs::create_directory(profile, ec) || !fs::create_directory(profile / "user", ec)) {
        return false;
    }
    std::ofstream out(profile / "user" / "registrymodifications.xcu", std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
           "oor:op=\"fuse\"><value>"
        << version << "</value></prop></item>\n</oor:items>\n";
    out.close();
    // Checked after close so that a failed flush also counts; the half-written profile is removed
    // so that it is never used.
    if (!out) {
        fs::remove_all(profile, ec);
        return false;
    }
    return true;
}

}  // namespace platform::office
