// `cmake --install` into a fresh prefix gives the program, a menu entry that
// desktop-file-validate accepts and the icon the entry names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/process/Process.h"
#include "tests/support/TempFiles.h"

namespace {

namespace fs = std::filesystem;
using platform::process::ProcessRunner;
using platform::process::RunOptions;

// Each test gets its own temporary folder as the install prefix, so installs never share files.
class InstallTest : public ::testing::Test {
protected:
    platform::process::RunResult Run(const std::vector<std::string>& argv) const {
        RunOptions options;
        // A limit of 120 s applies to each run; stdout is captured so a failure can print it.
        options.timeLimit = std::chrono::seconds(120);
        options.captureStdout = true;
        return ProcessRunner().Run(argv, options);
    }
    skvtest::TempFolder m_folder{"skv-install"};
    // m_folder is declared above this member, so it is built first and its path is valid here.
    const fs::path m_prefix = m_folder.path();
};

std::map<std::string, std::string> DesktopEntry(const fs::path& file) {
    std::map<std::string, std::string> keys;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        // Checking for '=' first means the line is never empty when line[0] is read; group headers
        // and comments are skipped. A later duplicate key overwrites an earlier one.
        if (eq != std::string::npos && line[0] != '#') {
            keys[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return keys;
}

TEST_F(InstallTest, InstallsProgramMenuEntryAndIcon) {
    const auto install = Run({"cmake", "--install", SKV_BINARY_DIR, "--prefix", m_prefix.string()});
    ASSERT_TRUE(install.Succeeded()) << install.output;

    const fs::path program = m_prefix / SKV_INSTALL_BINDIR / "skyvane";
    ASSERT_TRUE(fs::is_regular_file(program));
    // Being a regular file is not enough; the current user must also be able to execute it.
    EXPECT_EQ(::access(program.c_str(), X_OK), 0);

    const fs::path entry = m_prefix / SKV_INSTALL_DATADIR / "applications/skyvane.desktop";
    ASSERT_TRUE(fs::is_regular_file(entry));
    const auto validate = Run({"desktop-file-validate", entry.string()});
    EXPECT_TRUE(validate.Succeeded()) << validate.output;
    // Success alone would let warnings pass, so the captured output must also be empty.
    EXPECT_EQ(validate.output, "") << "warnings or hints";

    const auto keys = DesktopEntry(entry);
    EXPECT_EQ(keys.at("Name"), "Skyvane");
    // Exec holds the bare program name, not the installed path.
    EXPECT_EQ(keys.at("Exec"), program.filename().string());
    EXPECT_FALSE(keys.at("Categories").empty());

    // The icon theme lookup: hicolor, the size folder that matches the picture, the entry's name
    // (48x48 is the size every theme has).
    const fs::path icon =
        m_prefix / SKV_INSTALL_DATADIR / "icons/hicolor/48x48/apps" / (keys.at("Icon") + ".png");
    ASSERT_TRUE(fs::is_regular_file(icon));
    // The format prints the picture's type and size, so a 64x64 PNG would give "PNG 64x64" and
    // fail.
    const auto identify = Run({"identify", "-format", "%m %wx%h", icon.string()});
    EXPECT_EQ(identify.output, "PNG 48x48");
}

}  // namespace
