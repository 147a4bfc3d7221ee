/*
 * Checks the path helpers against tables of inputs. It covers joining a file name to a folder with
 * or without the application-data prefix, and resolving that prefix from $XDG_CONFIG_HOME, $HOME
 * and a password-entry home. It also covers trimming a folder's trailing separator and splitting a
 * path into folder, name, stem and extension. ScopedEnv changes an environment variable only for
 * one test and puts the prior value back afterwards, so tests that read the environment do not
 * affect each other. The root-only test runs its check in a death-test child, because the user-id
 * switch cannot be undone.
 */
#include "common/util/PathUtility.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>

#include "TempFolder.h"

namespace tavex::common {
namespace {

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
public:
    // Saves the current value before overwriting it; a null value means the variable is unset for
    // the scope.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = ::getenv(name)) {
            m_old = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Restores the saved value, or unsets the variable if it had none, so a variable unset before
    // the test is unset again after it.
    ~ScopedEnv() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    // Holds the pointer, not a copy, so the name must outlive the object; the string literals
    // passed here do.
    const char* m_name;
    // Empty when the variable did not exist, which differs from existing with an empty value.
    std::optional<std::string> m_old;
};

TEST(PathUtility, CombinePathWithoutAppData) {
    struct Case {
        const wchar_t* name;
        const wchar_t* folder;
        const wchar_t* expected;
    };
    // A trailing separator on the folder is not doubled: '/a/' and '/a' both give '/a/b.log'. An
    // empty folder yields the bare name, and an empty name yields an empty result even when a
    // folder is given.
    const Case cases[] = {
        {L"b.log", L"/a", L"/a/b.log"},
        {L"b.log", L"/a/", L"/a/b.log"},
        {L"b.log", L"", L"b.log"},
        {L"", L"/a/", L""},
        {L"", L"", L""},
        {L"user_settings.json", L"Tavex/Skyvane/settings/",
         L"Tavex/Skyvane/settings/user_settings.json"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CombinePath(c.name, c.folder, false), c.expected) << c.name << " in " << c.folder;
        EXPECT_EQ(MakePath(c.name, c.folder, false), c.expected);
    }
    // The stem and the extension are joined before combining, so 'applog_settings' plus '.json' in
    // '/s/' gives '/s/applog_settings.json'.
    EXPECT_EQ(MakeFilePath(false, L"applog_settings", L".json", L"/s/"),
              L"/s/applog_settings.json");
}

TEST(PathUtility, AppDataFolderFollowsXdgConfigHome) {
    // An absolute $XDG_CONFIG_HOME becomes the prefix with a separator appended. With the flag
    // true, a relative folder such as the settings folder is placed under it.
    ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/cfg-test");
    EXPECT_EQ(GetAppDataFolder(), L"/tmp/cfg-test/");
    EXPECT_EQ(CombinePath(L"user_settings.json", MakeSettingsFolderPath(), true),
              L"/tmp/cfg-test/Tavex/Skyvane/settings/user_settings.json");
    // An empty folder with the flag set puts the name directly in the application-data folder.
    EXPECT_EQ(CombinePath(L"x.log", L"", true), L"/tmp/cfg-test/x.log");
    EXPECT_EQ(MakeFilePath(true, L"app", L".log", MakeLogFolderPath()),
              L"/tmp/cfg-test/Tavex/Skyvane/log/app.log");
    // Normalizing with the flag set prefixes the folder and drops its final separator.
    EXPECT_EQ(NormalizeFolderPath(MakeLogFolderPath(), true), L"/tmp/cfg-test/Tavex/Skyvane/log");
}

TEST(PathUtility, AppDataFolderFallsBackToHome) {
    // A relative $XDG_CONFIG_HOME is ignored, and the fallback appends .config to $HOME without
    // doubling its trailing separator.
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/cfg");
    ScopedEnv home("HOME", "/tmp/home-test/");
    EXPECT_EQ(GetAppDataFolder(), L"/tmp/home-test/.config/");
}

TEST(PathUtility, ResolveAppDataFolderTable) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* passwd;
        std::optional<std::string> expected;
    };
    // Rows give xdg, home and password-entry home, and a source is used only if it is absolute, in
    // that order. An xdg of '' or 'cfg' falls to home, and a home of '' or 'home' falls to the
    // third. Trailing separators are stripped, so '/x/cfg//' gives '/x/cfg'. Where nothing usable
    // but the root is found, the result is empty.
    const Case cases[] = {
        {"/x/cfg", "/home/u", "/root", "/x/cfg"},
        {"/x/cfg//", nullptr, nullptr, "/x/cfg"},
        {"", "/home/u", nullptr, "/home/u/.config"},
        {"cfg", "/home/u", nullptr, "/home/u/.config"},
        {nullptr, "", "/root", "/root/.config"},
        {nullptr, "home", "/root", "/root/.config"},
        {nullptr, "/", nullptr, "/.config"},
        // The root itself is never the application-data folder.
        {"/", nullptr, nullptr, std::nullopt},
        {"//", "rel", "", std::nullopt},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::ResolveAppDataFolder(c.xdg, c.home, c.passwd), c.expected)
            << (c.xdg ? c.xdg : "(null)") << " " << (c.home ? c.home : "(null)");
    }
}

TEST(PathUtility, FailedAppDataLookupGivesEmptyPathsNotTheRoot) {
    // Only root can switch to a user id that has no password entry. The switch cannot be undone,
    // so the check runs in a death-test child; exit code 3 marks a failed switch and 1 a failed
    // expectation.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to switch to a user without a password entry";
    }
    // A user id without a password entry, no usable $XDG_CONFIG_HOME and no $HOME.
    EXPECT_EXIT(
        {
            ::setenv("XDG_CONFIG_HOME", "/", 1);
            ::unsetenv("HOME");
            if (::setresuid(54321, 54321, 54321) != 0) {
                ::_exit(3);
            }
            const bool ok =
                GetAppDataFolder().empty() &&
                CombinePath(L"user_settings.json", MakeSettingsFolderPath(), true).empty() &&
                MakeFilePath(true, L"app", L".log", L"").empty() &&
                NormalizeFolderPath(L"", true).empty() &&
                CombinePath(L"b.log", L"/a", false) == L"/a/b.log";
            ::_exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PathUtility, NormalizeFolderPath) {
    struct Case {
        const wchar_t* folder;
        const wchar_t* expected;
    };
    // Exactly one trailing separator is removed: '/a//' keeps one, and '/' becomes empty rather
    // than the root.
    const Case cases[] = {
        {L"/a/", L"/a"}, {L"/a", L"/a"}, {L"/a//", L"/a/"}, {L"", L""}, {L"/", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizeFolderPath(c.folder, false), c.expected) << c.folder;
    }
}

TEST(PathUtility, PathParts) {
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* name;
        const wchar_t* stem;
        const wchar_t* extension;
    };
    // A path with no separator yields no parts at all, while '/x' has an empty folder. The
    // extension comes only from the last dot of the name, so '/a.d/b' has none, and 'b.' has an
    // empty extension with stem 'b'.
    const Case cases[] = {
        {L"/a/b.log", L"/a", L"b.log", L"b", L"log"},
        {L"/a/b.c.log", L"/a", L"b.c.log", L"b.c", L"log"},
        {L"b.log", L"", L"", L"", L""},
        {L"/a/b", L"/a", L"b", L"b", L""},
        {L"/a/b.", L"/a", L"b.", L"b", L""},
        {L"/a.d/b", L"/a.d", L"b", L"b", L""},
        {L"/a/", L"/a", L"", L"", L""},
        {L"/x", L"", L"x", L"x", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFolderPart(c.path), c.folder) << c.path;
        EXPECT_EQ(GetFileName(c.path), c.name) << c.path;
        EXPECT_EQ(GetFileStem(c.path), c.stem) << c.path;
        EXPECT_EQ(GetFileExtension(c.path), c.extension) << c.path;
    }
}

TEST(PathUtility, ApplicationFolders) {
    // These folders are relative and end in a separator; passed with the flag set, they land under
    // the application-data folder.
    EXPECT_EQ(MakeProductFolderPath(), L"Tavex/Skyvane/");
    EXPECT_EQ(MakeSettingsFolderPath(), L"Tavex/Skyvane/settings/");
    EXPECT_EQ(MakeLogFolderPath(), L"Tavex/Skyvane/log/");
    EXPECT_EQ(MakeWorkFolderPath(), L"Tavex/Skyvane/work/");
    EXPECT_EQ(MakeHelpFolderPath(), L"Tavex/Skyvane/help/");
}

}  // namespace
}  // namespace tavex::common
