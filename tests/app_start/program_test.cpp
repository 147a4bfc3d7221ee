// The skyvane program on a private X server, inside a network namespace the test makes (its
// searches reach nothing), driven with xdotool: a second start is refused while the first
// runs and accepted once the first was killed; an unreadable user settings file ends the
// program cleanly. Screenshots land in the build folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/Process.h"
#include "tests/app_start/ProgramRun.h"
#include "tests/support/TempFiles.h"
#include "tests/support/XvfbServer.h"

namespace {

namespace fs = std::filesystem;
using app_start_test::DebugLogText;
using app_start_test::PrivateNetwork;
using app_start_test::WaitUntil;
using platform::process::ChildProcess;
using platform::process::ProcessRunner;
using platform::process::RunOptions;
using platform::process::SpawnOptions;
using namespace std::chrono_literals;

constexpr auto kStep = 60s;

using TempDir = skvtest::TempFolder;

// One user of the program: a home and configuration folder with the debug log set to write
// every line to a plain file at once.
class UserFolders {
public:
    explicit UserFolders(const fs::path& root) : m_root(root) {
        fs::create_directories(Settings());
        fs::create_directories(m_root / "runtime");
        ::chmod((m_root / "runtime").c_str(), 0700);
        std::ofstream(Settings() / "applog_settings.json")
            << R"({"log_level":"0","log_output":"2","log_size":"0",)"
            << R"("log_compress":"false","log_encrypt":"false"})";
    }
    fs::path Config() const { return m_root / "config"; }
    fs::path Settings() const { return Config() / "Tavex/Skyvane/settings"; }
    fs::path LogFolder() const { return Config() / "Tavex/Skyvane/log"; }
    std::vector<std::string> Environment(const std::string& display) const {
        return {"DISPLAY=" + display,
                "QT_QPA_PLATFORM=xcb",
                "HOME=" + m_root.string(),
                "XDG_CONFIG_HOME=" + Config().string(),
                "XDG_RUNTIME_DIR=" + (m_root / "runtime").string(),
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (m_root / "no-bus").string(),
                "LANGUAGE=",
                "LC_ALL=",
                "LANG=C.UTF-8",
                "NO_AT_BRIDGE=1"};
    }
    // The open log while the program runs (a refused start's is a file of its own).
    std::string CurrentLog(const std::string& name = "app.log") const {
        return DebugLogText(LogFolder() / name);
    }
    // How many logs were ended so far.
    int ArchiveCount() const {
        int count = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(LogFolder(), ec);
             !ec && it != fs::recursive_directory_iterator(); ++it) {
            count += it->path().extension() == ".log" && it->path().parent_path() != LogFolder();
        }
        return count;
    }
    // Every log ended so far (each archived in a folder of its own).
    std::string ArchivedLogs() const {
        std::string text;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(LogFolder(), ec);
             !ec && it != fs::recursive_directory_iterator(); ++it) {
            if (it->path().extension() == ".log" && it->path().parent_path() != LogFolder()) {
                text += DebugLogText(it->path());
            }
        }
        return text;
    }

private:
    fs::path m_root;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "a network namespace of its own needs root";
        }
        ASSERT_TRUE(m_network.Ready()) << "no network namespace";
        ASSERT_FALSE(m_display.Display().empty());
    }

    std::unique_ptr<ChildProcess> Start(const UserFolders& user) {
        SpawnOptions options;
        options.discardStderr = true;
        options.extraEnv = user.Environment(m_display.Display());
        return ChildProcess::Spawn(m_network.Inside(SKYVANE_EXE), options);
    }

    platform::process::RunResult Tool(const std::vector<std::string>& argv) const {
        RunOptions options;
        options.timeLimit = 30s;
        options.captureStdout = true;
        options.discardStderr = true;
        options.extraEnv = {"DISPLAY=" + m_display.Display()};
        return ProcessRunner().Run(argv, options);
    }

    // The first visible window of the process, or empty.
    std::string VisibleWindow(int pid) const {
        std::istringstream ids(
            Tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}).output);
        std::string id;
        ids >> id;
        return id;
    }
    std::string WaitForWindow(int pid) const {
        std::string id;
        WaitUntil([&] { return !(id = VisibleWindow(pid)).empty(); }, kStep);
        return id;
    }

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Geometry WindowGeometry(const std::string& window) const {
        Geometry g;
        std::istringstream lines(Tool({"xdotool", "getwindowgeometry", "--shell", window}).output);
        std::string line;
        while (std::getline(lines, line)) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) {
                continue;
            }
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X") {
                g.x = value;
            } else if (key == "Y") {
                g.y = value;
            } else if (key == "WIDTH") {
                g.width = value;
            } else if (key == "HEIGHT") {
                g.height = value;
            }
        }
        return g;
    }

    // Clicks OK of the error dialog: its button sits at (354, 221), 104 x 20, on the dialog's
    // 466 x 250 layout at 96 dpi, scaled with the dialog.
    bool ClickErrorDialogOk(const std::string& window) const {
        const Geometry g = WindowGeometry(window);
        if (g.width <= 0) {
            return false;
        }
        const double factor = g.width / 466.0;
        const int x = g.x + static_cast<int>((354 + 52) * factor);
        const int y = g.y + static_cast<int>((221 + 10) * factor);
        return Tool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y),
                     "click", "1"})
            .Succeeded();
    }

    bool Screenshot(const std::string& name) const {
        const fs::path file = fs::path(SKV_SCREENSHOT_DIR) / (name + ".png");
        fs::create_directories(file.parent_path());
        return Tool({"import", "-window", "root", file.string()}).Succeeded();
    }

    static bool Running(ChildProcess& process) { return !process.WaitFor(0ms); }

    TempDir m_dir;
    PrivateNetwork m_network;
    skvtest::XvfbServer m_display;
};

TEST_F(ProgramTest, SecondStartIsRefusedWhileTheFirstRunsAndAcceptedAfterItWasKilled) {
    const UserFolders firstUser(m_dir.path() / "first");
    const UserFolders secondUser(m_dir.path() / "second");
    const UserFolders thirdUser(m_dir.path() / "third");

    auto first = Start(firstUser);
    ASSERT_TRUE(first);
    ASSERT_FALSE(WaitForWindow(first->Pid()).empty()) << "the first start shows no window";
    EXPECT_TRUE(Screenshot("first-start"));
    const std::string firstLog = firstUser.CurrentLog();
    EXPECT_NE(firstLog.find("[OS Information]"), std::string::npos) << firstLog;
    EXPECT_NE(firstLog.find("ScreenWidth=1366 ScreenHeight=768"), std::string::npos) << firstLog;

    auto second = Start(secondUser);
    ASSERT_TRUE(second);
    const std::string dialog = WaitForWindow(second->Pid());
    ASSERT_FALSE(dialog.empty()) << "the second start shows no dialog";
    const std::string refusedLog = "app_refused_" + std::to_string(second->Pid()) + ".log";
    EXPECT_NE(secondUser.CurrentLog(refusedLog).find("Multiple Startup.\n"), std::string::npos)
        << secondUser.CurrentLog(refusedLog);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(Screenshot("second-start-refused"));
    EXPECT_TRUE(Running(*second)) << "the second start ended before its dialog was answered";
    ASSERT_TRUE(ClickErrorDialogOk(dialog));
    ASSERT_TRUE(second->WaitFor(kStep)) << "the second start did not end";
    EXPECT_EQ(second->ExitCode(), 0);
    const std::string secondLog = secondUser.ArchivedLogs();
    EXPECT_NE(secondLog.find("GetLastError() == ERROR_ALREADY_EXISTS\n"), std::string::npos)
        << secondLog;
    EXPECT_NE(secondLog.find("[ERROR "), std::string::npos);
    EXPECT_NE(secondLog.find("Logging End !"), std::string::npos) << secondLog;
    EXPECT_EQ(secondLog.find("Failed AccessUserSettingFile."), std::string::npos);
    // The refused start ends its one log once: no second, empty one, and nothing fatal.
    EXPECT_EQ(secondUser.ArchiveCount(), 1);
    EXPECT_EQ(secondLog.find("[FATAL "), std::string::npos) << secondLog;

    EXPECT_TRUE(Running(*first)) << "the first start ended too";
    EXPECT_FALSE(VisibleWindow(first->Pid()).empty());
    EXPECT_EQ(firstUser.CurrentLog().find("Multiple Startup."), std::string::npos);

    // A killed instance leaves nothing that blocks the next start.
    first->Kill();
    EXPECT_EQ(first->TermSignal(), SIGKILL);
    auto third = Start(thirdUser);
    ASSERT_TRUE(third);
    ASSERT_FALSE(WaitForWindow(third->Pid()).empty()) << "the start after the kill shows nothing";
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(Screenshot("start-after-kill"));
    EXPECT_TRUE(Running(*third));
    const std::string thirdLog = thirdUser.CurrentLog();
    EXPECT_EQ(thirdLog.find("Multiple Startup."), std::string::npos) << thirdLog;
    EXPECT_NE(thirdLog.find("[Display Information]"), std::string::npos) << thirdLog;
    third->Kill();
}

// The user settings file cannot be read: the code 7 dialog, and after OK a clean end with
// every thread joined and the log closed with its end banner.
TEST_F(ProgramTest, UnreadableUserSettingsEndCleanlyAfterTheDialog) {
    const UserFolders user(m_dir.path() / "user");
    fs::create_directories(user.Settings() / "user_settings.json");

    auto program = Start(user);
    ASSERT_TRUE(program);
    const std::string dialog = WaitForWindow(program->Pid());
    ASSERT_FALSE(dialog.empty()) << "no dialog";
    EXPECT_TRUE(WaitUntil(
        [&] {
            return user.CurrentLog().find("Failed AccessUserSettingFile.\n") != std::string::npos;
        },
        kStep))
        << user.CurrentLog();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(Screenshot("user-settings-unreadable"));
    ASSERT_TRUE(ClickErrorDialogOk(dialog));
    ASSERT_TRUE(program->WaitFor(kStep)) << "the program did not end";
    EXPECT_EQ(program->TermSignal(), 0);
    EXPECT_EQ(program->ExitCode(), 0);

    // One log, ended once; its fatal lines are the failed access test and its message only.
    EXPECT_EQ(user.ArchiveCount(), 1);
    const std::string log = user.ArchivedLogs();
    EXPECT_NE(log.find("[FATAL "), std::string::npos) << log;
    EXPECT_EQ(log.find("Multiple Startup."), std::string::npos);
    EXPECT_EQ(log.find("Can't stop"), std::string::npos) << log;
    for (std::size_t at = log.find("[FATAL "); at != std::string::npos;
         at = log.find("[FATAL ", at + 1)) {
        const std::string entry = log.substr(at, log.find('[', at + 1) - at);
        EXPECT_TRUE(entry.find("Failed AccessUserSettingFile.") != std::string::npos ||
                    entry.find("CResult::StoreDebugLog") != std::string::npos)
            << entry;
    }
    // The log says which file and why.
    const std::string path = (user.Settings() / "user_settings.json").string();
    EXPECT_NE(log.find("Cannot write " + path + ": a folder stands in its place"),
              std::string::npos)
        << log;
    std::string last = log;
    while (!last.empty() && last.back() == '\n') {
        last.pop_back();
    }
    last = last.substr(last.rfind('\n') + 1);
    EXPECT_NE(last.find("Logging End !"), std::string::npos) << "last line: " << last;
    EXPECT_TRUE(fs::is_directory(user.Settings() / "user_settings.json"));
}

}  // namespace
