// The help pages opener with the real xdg-open, whose browser ($BROWSER) is a script that
// records the arguments it was given. xdg-open runs while the UI thread goes on; its late
// failure arrives through the UI thread's events.
#include <cstdlib>
#include <filesystem>
#include <memory>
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

    // The program's log, written to standard output from here on.
    void OpenLogOnStandardOutput() {
        WriteText(m_home / ".config" / "Tavex" / "Skyvane" / "settings" / "applog_settings.json",
                  "{\"log_compress\":\"false\",\"log_encrypt\":\"false\",\"log_filename\":\"\","
                  "\"log_folder_size\":\"50\",\"log_level\":\"0\",\"log_output\":\"1\","
                  "\"log_path\":\"Tavex/Skyvane/log/\",\"log_path_relative\":\"true\","
                  "\"log_size\":\"10\"}");
        tavex::common::InitializeAppLog();
        ASSERT_TRUE(tavex::common::IsAppLogOpen());
    }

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
// as a result of its own. The real xdg-open runs many programs before it gives up, which on a
// busy machine takes longer than the window of a failure that is shown: the window here is
// wide, as the test is about the status xdg-open gives and the way it arrives.
TEST_F(HelpManagerTest, AnOpenerThatFailsLaterReportsCode52ThroughTheUiThread) {
    WritePages();
    AddStub("record-browser", "exit 1\n");
    // Without the recording browser xdg-open looks for the usual ones: none here.
    for (const char* name : {"www-browser", "links2", "elinks", "links", "lynx", "w3m"}) {
        AddStub(name, "exit 1\n");
    }
    CHelpManager help(std::chrono::minutes(10));
    std::vector<std::vector<std::int32_t>> late;
    help.SetLateFailureHandler([&](const CResult& r) { late.push_back(r.GetCodes()); });
    CResult result;
    ASSERT_TRUE(help.OpenIndexPage(result));
    EXPECT_TRUE(result.GetCodes().empty());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !late.empty(); }, 4 * kOpenerGuardMs));
    EXPECT_EQ(late, (std::vector<std::vector<std::int32_t>>{{52}}));
}

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Only xdg-open's own failures (1 to 4) that come within a few seconds say that the page
// could not be opened; a browser that ran and ended with an error, or a failure that comes
// late, is only logged. xdg-open is a stub here that exits with the status and after the
// seconds that the page's name gives.
TEST_F(HelpManagerTest, OnlyAnEarlyFailureOfTheOpenerItselfIsShown) {
    AddStub("xdg-open", "printf 'start %s\\n' \"$1\" >> '" + m_record.native() +
                            "'\n"
                            "name=$(basename \"$1\" .html)\n"
                            "sleep \"${name#*-}\"\n"
                            "printf 'end %s\\n' \"$1\" >> '" +
                            m_record.native() + "'\nexit \"${name%%-*}\"\n");
    struct Case {
        const char* name;
        const char* page;  // <status>-<seconds>
        bool shown;
    };
    const Case cases[] = {
        {"opened", "0-0", false},
        {"bad arguments", "1-0", true},
        {"missing file", "2-0", true},
        {"no opener tool", "3-0", true},
        {"the open failed", "4-0.5", true},
        {"a browser's own status", "5-0", false},
        {"a status above 128, as after a signal", "143-0", false},
        {"a browser that failed late", "4-7", false},
        {"bad arguments, late", "1-7", false},
    };
    OpenLogOnStandardOutput();
    ::testing::internal::CaptureStdout();
    std::vector<std::unique_ptr<CHelpManager>> helps;
    std::vector<int> late(std::size(cases), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const fs::path page = HelpFolder() / "en" / (std::string(cases[i].page) + ".html");
        WriteText(page, "<html></html>");
        helps.push_back(std::make_unique<CHelpManager>());
        helps.back()->SetLateFailureHandler([&late, i](const CResult& r) {
            EXPECT_EQ(r.GetCodes(), std::vector<std::int32_t>{52});
            ++late[i];
        });
        CResult result;
        EXPECT_TRUE(helps.back()->OpenURL(result, platform::shell::WideFromPath(page)))
            << cases[i].name;
        EXPECT_TRUE(result.GetCodes().empty()) << cases[i].name;
    }
    const bool ended = ProcessEventsUntil(
        [&] { return CountOf(Recorded(), "end ") == std::size(cases); }, kOpenerGuardMs);
    ProcessEventsFor(500);  // every opener reaped, every late failure through the UI thread
    helps.clear();
    const std::string log = ::testing::internal::GetCapturedStdout();
    tavex::common::EndAppLog();
    ASSERT_TRUE(ended) << Recorded();
    std::size_t shown = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(late[i], cases[i].shown ? 1 : 0) << cases[i].name;
        shown += cases[i].shown ? 1 : 0;
    }
    // Every failure is in the log: the shown ones as the page that failed to open, the others
    // with the opener's status.
    EXPECT_EQ(CountOf(log, "ShellExecuteEx() is failed."), shown) << log;
    for (const char* status : {"status 5 ", "status 143 ", "status 4 ", "status 1 "}) {
        EXPECT_EQ(CountOf(log, std::string("The page opener ended with ") + status), 1u)
            << status << log;
    }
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
    OpenLogOnStandardOutput();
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
