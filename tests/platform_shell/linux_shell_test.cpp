/*
 * Tests CLinuxShell in a private home folder with its own XDG configuration and stub programs
 * placed first on PATH. DesktopFolder must follow user-dirs.dirs and fall back to ~/Desktop when
 * the answer is missing, failed, relative or empty. OpenFolder must pass the path to xdg-open as
 * one argument, and must report a nonzero exit, a signal or a missing program as failure.
 * CreateShortcut must write an entry with the quoted Exec line.
 */
#include <gtest/gtest.h>

#include "platform/shell/Shell.h"
#include "tests/support/TempFiles.h"

namespace tavex::platform::shell {
namespace {

using skvtest::ReadText;
using skvtest::ScopedEnv;
using skvtest::TempFolder;
using skvtest::WriteText;

// A home folder with its own XDG configuration, and a folder of stub programs put first
// on PATH.
class ShellTest : public ::testing::Test {
protected:
    // Members are initialized in declaration order, and temp is declared before m_home and
    // m_stubs, so temp.path() is ready when these paths are built from it.
    ShellTest()
        : m_home(temp.path() / "home"),
          m_stubs(temp.path() / "stubs"),
          m_homeEnv("HOME", m_home.native()),
          m_configEnv("XDG_CONFIG_HOME", (m_home / ".config").native()),
          m_pathEnv("PATH", m_stubs.native() + ":" + std::getenv("PATH")) {
        std::filesystem::create_directories(m_home);
        std::filesystem::create_directories(m_stubs);
    }

    // Writes a sh script and gives its owner read, write and run rights; a later stub with the
    // same name replaces the earlier one.
    void AddStub(const std::string& name, const std::string& script) {
        const auto file = m_stubs / name;
        WriteText(file, "#!/bin/sh\n" + script);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }

    TempFolder temp;
    std::filesystem::path m_home;
    std::filesystem::path m_stubs;

private:
    ScopedEnv m_homeEnv;
    ScopedEnv m_configEnv;
    ScopedEnv m_pathEnv;
};

TEST_F(ShellTest, DesktopFolderComesFromUserDirs) {
    // $HOME in the file must be expanded to the test's home folder.
    WriteText(m_home / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    CLinuxShell shell;
    EXPECT_EQ(shell.DesktopFolder(), m_home / "Schreibtisch");
}

TEST_F(ShellTest, DesktopFolderFallsBackToHomeDesktop) {
    struct Case {
        const char* name;
        const char* stub;  // replacement xdg-user-dir, or nullptr for the real one
    };
    // The case without a stub comes first, because stubs stay on disk for the rest of the loop and
    // each later stub overwrites the one before.
    const Case cases[] = {
        {"no configuration", nullptr},
        {"tool fails", "exit 3\n"},
        {"relative answer", "echo Desktop\n"},
        {"empty answer", "echo\n"},
    };
    for (const auto& c : cases) {
        if (c.stub != nullptr) {
            AddStub("xdg-user-dir", c.stub);
        }
        CLinuxShell shell;
        EXPECT_EQ(shell.DesktopFolder(), m_home / "Desktop") << c.name;
    }
}

TEST_F(ShellTest, OpenFolderPassesThePathAsOneArgument) {
    const auto record = temp.path() / "opened";
    AddStub("xdg-open",
            "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.native() + "'; done\n");
    // The name holds a space, a semicolon and a command substitution; if it went through a shell,
    // touch would create a file named pwned.
    const auto folder = temp.path() / "a b; touch $(echo pwned) 'q'";
    CLinuxShell shell;
    EXPECT_TRUE(shell.OpenFolder(folder));
    // Exactly one recorded line shows the path arrived as a single argument.
    EXPECT_EQ(ReadText(record), folder.native() + "\n");
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(ShellTest, OpenFolderReportsFailure) {
    CLinuxShell shell;
    // Both a nonzero exit and death by SIGTERM count as failure.
    for (const char* stub : {"exit 4\n", "kill -TERM $$\n"}) {
        AddStub("xdg-open", stub);
        EXPECT_FALSE(shell.OpenFolder(temp.path())) << stub;
    }
    std::filesystem::remove(m_stubs / "xdg-open");
    // PATH now names only the stub folder, which no longer holds xdg-open, so the program cannot
    // be found.
    ScopedEnv emptyPath("PATH", m_stubs.native());
    EXPECT_FALSE(shell.OpenFolder(temp.path()));
}

TEST_F(ShellTest, CreateShortcutWritesTheEntry) {
    CLinuxShell shell;
    const auto file = m_home / "Desktop" / "Skyvane.desktop";
    ASSERT_TRUE(shell.CreateShortcut(file, {"Skyvane", "/opt/x/Skyvane", "/opt/x/", "icon"}));
    EXPECT_NE(ReadText(file).find("Exec=\"/opt/x/Skyvane\"\n"), std::string::npos);
}

}  // namespace
}  // namespace tavex::platform::shell
