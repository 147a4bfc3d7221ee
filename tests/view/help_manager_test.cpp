// The help pages opener with the real xdg-open, whose browser ($BROWSER) is a script that
// records the arguments it was given. xdg-open runs while the UI thread goes on; its late
// failure arrives through the UI thread's events.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>

#include "common/log/AppLog.h"
#include "platform/shell/WideText.h"
#include "tests/support/TempFiles.h"
#include "tests/view/QtTestEnvironment.h"
#include "view/HelpManager.h"

namespace tavex::pathwick::view {
namespace {

namespace fs = std::filesystem;
using platform::shell::PathFromWide;
using skvtest::ProcessEventsFor;
using skvtest::ProcessEventsUntil;
using skvtest::ReadText;
using skvtest::ScopedEnv;
using skvtest::TempFolder;
using skvtest::WriteText;

// Guard for what a started opener does: generous, a loaded machine is slow to start one.
constexpr int kOpenerGuardMs = 30000;

// A home folder whose name holds a space and what a shell or the platform would expand; no
// desktop environment and no display, so that xdg-open falls back to $BROWSER.
class HelpManagerTest : public ::testing::Test {
protected:
    HelpManagerTest()
        : m_home(temp.path() / "my home $HOME %PATH% %s"),
          m_stubs(temp.path() / "stubs"),
          m_record(temp.path() / "browser-record"),
          m_homeEnv("HOME", m_home.native()),
          m_pathEnv("PATH", m_stubs.native() + ":" + std::getenv("PATH")),
          m_browserEnv("BROWSER", (m_stubs / "record-browser").native()) {
        for (const char* name : {"XDG_CONFIG_HOME", "DISPLAY", "WAYLAND_DISPLAY",
                                 "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID"}) {
            unsetenv(name);
        }
        fs::create_directories(m_home);
        AddStub("record-browser",
                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + m_record.native() + "'; done\n");
        // A mailcap viewer, when one is installed, would come before $BROWSER.
        AddStub("run-mailcap", "exit 1\n");
    }

    void AddStub(const std::string& name, const std::string& script) {
        const fs::path file = m_stubs / name;
        WriteText(file, "#!/bin/sh\n" + script);
        fs::permissions(file, fs::perms::owner_all);
    }

    fs::path HelpFolder() const { return m_home / ".config" / "Tavex" / "Skyvane" / "help"; }

    void WritePages() {
        WriteText(HelpFolder() / "en" / "index.html", "<html>index</html>");
        WriteText(HelpFolder() / "en" / "tr0100.html", "<html>trouble</html>");
    }

    std::string Recorded() const { return fs::exists(m_record) ? ReadText(m_record) : ""; }

    TempFolder temp;
    fs::path m_home;
    fs::path m_stubs;
    fs::path m_record;

private:
    ScopedEnv m_homeEnv;
    ScopedEnv m_pathEnv;
    ScopedEnv m_browserEnv;
};

TEST_F(HelpManagerTest, TheLanguageFolderLiesUnderTheHomeTakenAsItIs) {
    CHelpManager help;
    EXPECT_EQ(PathFromWide(help.IndexFolder()), HelpFolder() / "en/");
    EXPECT_EQ(help.ContextFolder(), help.IndexFolder());
}

TEST_F(HelpManagerTest, IndexAndContextPagesArriveAsWholePaths) {
    WritePages();
    CHelpManager help;
    int lateFailures = 0;
    help.SetLateFailureHandler([&](const CResult&) { ++lateFailures; });
    CResult result;
    ASSERT_TRUE(help.OpenIndexPage(result));
    ASSERT_TRUE(help.OpenContextPage(result));
    EXPECT_TRUE(result.GetCodes().empty());
    const std::string index = (HelpFolder() / "en" / "index.html").native() + "\n";
    const std::string trouble = (HelpFolder() / "en" / "tr0100.html").native() + "\n";
    // The two openers run side by side: either may record first.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return Recorded().size() == index.size() + trouble.size(); }, kOpenerGuardMs));
    EXPECT_TRUE(Recorded() == index + trouble || Recorded() == trouble + index) << Recorded();
    ProcessEventsFor(300);  // both openers reaped by now, without a failure
    EXPECT_EQ(lateFailures, 0);
}

// What is known before xdg-open runs is answered at once with code 52.
TEST_F(HelpManagerTest, APageThatCannotBeOpenedGivesCode52) {
    WritePages();
    struct Case {
        const char* name;
        std::wstring path;
        bool noOpener;  // xdg-open cannot be started
    };
    const Case cases[] = {
        {"missing file", platform::shell::WideFromPath(HelpFolder() / "en" / "none.html"), false},
        {"relative path", L"index.html", false},
        {"folder", platform::shell::WideFromPath(HelpFolder() / "en"), false},
        {"no xdg-open", platform::shell::WideFromPath(HelpFolder() / "en" / "index.html"), true},
    };
    for (const Case& c : cases) {
        std::optional<ScopedEnv> path;
        if (c.noOpener) {
            path.emplace("PATH", m_stubs.native());
        }
        CHelpManager help;
        CResult result;
        EXPECT_FALSE(help.OpenURL(result, c.path)) << c.name;
        EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{52}) << c.name;
    }
    EXPECT_EQ(Recorded(), "");
}

// xdg-open that fails after it started: the page call has returned; the failure comes later
// as a result of its own.
TEST_F(HelpManagerTest, AnOpenerThatFailsLaterReportsCode52ThroughTheUiThread) {
    WritePages();
    AddStub("record-browser", "exit 1\n");
    // Without the recording browser xdg-open looks for the usual ones: none here.
    for (const char* name : {"www-browser", "links2", "elinks", "links", "lynx", "w3m"}) {
        AddStub(name, "exit 1\n");
    }
    CHelpManager help;
    std::vector<std::vector<std::int32_t>> late;
    help.SetLateFailureHandler([&](const CResult& r) { late.push_back(r.GetCodes()); });
    CResult result;
    ASSERT_TRUE(help.OpenIndexPage(result));
    EXPECT_TRUE(result.GetCodes().empty());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !late.empty(); }, kOpenerGuardMs));
    EXPECT_EQ(late, (std::vector<std::vector<std::int32_t>>{{52}}));
}

// The UI thread does not wait for xdg-open: the browser waits for a gate that the test opens
// only after the page call has returned; a call that waited for xdg-open would see the
// browser give up first (after 4 s, less than the 5 s the old wait took).
TEST_F(HelpManagerTest, OpeningDoesNotWaitForTheOpener) {
    WritePages();
    const fs::path gate = temp.path() / "gate";
    AddStub("record-browser", "i=0\nwhile [ ! -e '" + gate.native() +
                                  "' ]; do\n  i=$((i+1))\n  [ $i -gt 40 ] && { echo timeout >> '" +
                                  m_record.native() +
                                  "'; exit 1; }\n  sleep 0.1\ndone\necho "
                                  "gate >> '" +
                                  m_record.native() + "'\n");
    CHelpManager help;
    int lateFailures = 0;
    help.SetLateFailureHandler([&](const CResult&) { ++lateFailures; });
    CResult result;
    const bool opened = help.OpenIndexPage(result);
    WriteText(gate, "");
    EXPECT_TRUE(opened);
    EXPECT_TRUE(result.GetCodes().empty());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Recorded().empty(); }, kOpenerGuardMs));
    EXPECT_EQ(Recorded(), "gate\n");
    ProcessEventsFor(300);
    EXPECT_EQ(lateFailures, 0);
}

TEST_F(HelpManagerTest, AMissingLanguageFolderIsLoggedAndGivesCode52) {
    // Only another language's pages were unpacked.
    WriteText(HelpFolder() / "ja" / "index.html", "<html>index</html>");
    WriteText(m_home / ".config" / "Tavex" / "Skyvane" / "settings" / "applog_settings.json",
              "{\"log_compress\":\"false\",\"log_encrypt\":\"false\",\"log_filename\":\"\","
              "\"log_folder_size\":\"50\",\"log_level\":\"0\",\"log_output\":\"1\","
              "\"log_path\":\"Tavex/Skyvane/log/\",\"log_path_relative\":\"true\","
              "\"log_size\":\"10\"}");
    tavex::common::InitializeAppLog();
    ASSERT_TRUE(tavex::common::IsAppLogOpen());
    CHelpManager help;
    CResult result;
    ::testing::internal::CaptureStdout();
    const bool opened = help.OpenIndexPage(result);
    const std::string log = ::testing::internal::GetCapturedStdout();
    tavex::common::EndAppLog();
    EXPECT_FALSE(opened);
    EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{52});
    EXPECT_EQ(Recorded(), "");
    EXPECT_TRUE(log.starts_with("[ERROR ")) << log;
    EXPECT_NE(log.find("] CHelpManager line."), std::string::npos) << log;
    EXPECT_NE(log.find(" func=tavex::pathwick::view::CHelpManager::OpenURL "
                       "ShellExecuteEx() is failed.\n"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace tavex::pathwick::view
