// Who gets ad hoc projection: the skyvane program started as root and as a user who is not
// root (setpriv, no capabilities), against NetworkManager played by python3-dbusmock answering
// GetPermissions with yes, auth or no, or no NetworkManager at all. Each start runs on a
// private X server inside a network namespace of its own. What the user meets is read from
// the screen (the message window), the debug log (which message), user_settings.json (the
// advanced layout's ad hoc search chooses the wireless adapter and writes it there) and the
// mock's call log (a click on the Adhoc button asks NetworkManager for the adapters, a search
// in ad hoc mode asks it to scan); whether the window's event loop runs, from its answer to a
// window manager's _NET_WM_PING (xclient.py).
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/Process.h"
#include "tests/app_start/ProgramRun.h"
#include "tests/platform_wlan/MockNetworkManager.h"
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
using wlan_test::MockNetworkManager;
using namespace std::chrono_literals;

constexpr char kTestUser[] = "nobody";
constexpr char kAdministratorMessage[] =
    "Projection to the [Communication Mode: Adhoc] is unavailable because you do not have the "
    "administrator rights.";
constexpr char kServiceMessage[] = "Failed to start WLAN AutoConfig Service.";

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

enum class Nm { kYes, kAuth, kNo, kNone };

// Who starts the program: root, a user with no capabilities, or a user who holds CAP_NET_ADMIN
// (NetworkManager decides by the user, not by the capabilities).
enum class Who { kRoot, kUser, kUserWithNetAdmin };

const char* WhoText(Who who) {
    switch (who) {
        case Who::kRoot:
            return "root";
        case Who::kUser:
            break;
        case Who::kUserWithNetAdmin:
            return "netadmin";
    }
    return "user";
}

const char* NmText(Nm nm) {
    switch (nm) {
        case Nm::kYes:
            return "yes";
        case Nm::kAuth:
            return "auth";
        case Nm::kNo:
            return "no";
        case Nm::kNone:
            break;
    }
    return "none";
}

// How often the program asked NetworkManager for its devices.
std::size_t DeviceQueries(MockNetworkManager& mock) {
    std::size_t count = 0;
    for (const auto& call : mock.Calls(platform::netcfg::kNmService, platform::netcfg::kNmPath)) {
        count += call.method == "GetDevices";
    }
    return count;
}

// How often the program asked NetworkManager to scan with the device at `device`.
std::size_t ScanRequests(MockNetworkManager& mock, const std::string& device) {
    std::size_t count = 0;
    for (const auto& call : mock.Calls(platform::netcfg::kNmService, device)) {
        count += call.method == "RequestScan";
    }
    return count;
}

// One disconnected Wi-Fi device, and `answer` to each right the program asks for; `more` are
// further rights and their answers.
bool AddWiFiDeviceAnswering(MockNetworkManager& mock, const std::string& answer,
                            std::vector<std::pair<std::string, std::string>> more = {}) {
    if (mock.AddWiFiDevice("wlan0", "wlan0", MockNetworkManager::kDisconnected).empty()) {
        return false;
    }
    more.insert(
        more.begin(),
        {{"network-control", answer}, {"wifi.scan", answer}, {"settings.modify.own", answer}});
    return mock.SetPermissions(more);
}

class AdHocRightsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "another user and a network namespace need root";
        }
        if (const std::string why = MockNetworkManager::Unavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        const passwd* user = ::getpwnam(kTestUser);
        ASSERT_NE(user, nullptr) << "no user " << kTestUser;
        m_uid = user->pw_uid;
        m_gid = user->pw_gid;
        ASSERT_TRUE(m_network.Ready());
        ASSERT_FALSE(m_display->Display().empty());
        fs::permissions(m_dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
    }

    std::string Tool(const std::vector<std::string>& argv) const {
        RunOptions options;
        options.timeLimit = 30s;
        options.captureStdout = true;
        options.discardStderr = true;
        options.extraEnv = {"DISPLAY=" + m_display->Display()};
        return ProcessRunner().Run(argv, options).output;
    }
    // Visible windows of the process with their titles.
    std::vector<std::pair<std::string, std::string>> Windows(int pid) const {
        std::vector<std::pair<std::string, std::string>> windows;
        std::istringstream ids(
            Tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}));
        for (std::string id; ids >> id;) {
            std::string name = Tool({"xdotool", "getwindowname", id});
            while (!name.empty() && name.back() == '\n') {
                name.pop_back();
            }
            windows.emplace_back(id, name);
        }
        return windows;
    }
    std::string WindowTitled(int pid, const std::string& title, bool wanted = true) const {
        for (const auto& [id, name] : Windows(pid)) {
            if ((name == title) == wanted) {
                return id;
            }
        }
        return "";
    }
    // Window geometry: x, y, width, height.
    std::vector<int> Geometry(const std::string& window) const {
        std::vector<int> g(4, 0);
        std::istringstream lines(Tool({"xdotool", "getwindowgeometry", "--shell", window}));
        for (std::string line; std::getline(lines, line);) {
            const auto eq = line.find('=');
            const std::string key = line.substr(0, eq);
            const int value = eq == std::string::npos ? 0 : std::atoi(line.c_str() + eq + 1);
            const char* keys[] = {"X", "Y", "WIDTH", "HEIGHT"};
            for (int i = 0; i < 4; ++i) {
                if (key == keys[i]) {
                    g[static_cast<std::size_t>(i)] = value;
                }
            }
        }
        return g;
    }
    // A left click at a point of a window laid out `designWidth` wide at 96 dpi.
    void Click(const std::string& window, int designWidth, int x, int y) const {
        const std::vector<int> g = Geometry(window);
        const double factor = g[2] > 0 ? g[2] / static_cast<double>(designWidth) : 1.0;
        Tool({"xdotool", "mousemove", "--sync", std::to_string(g[0] + static_cast<int>(x * factor)),
              std::to_string(g[1] + static_cast<int>(y * factor)), "click", "1"});
    }
    // Sends the window a window manager's _NET_WM_PING: true when its event loop answered
    // within `limit`.
    bool AnswersPing(const std::string& window, std::chrono::seconds limit) const {
        static const std::string xclient =
            (fs::path(__FILE__).parent_path() / "xclient.py").string();
        RunOptions options;
        options.timeLimit = limit + 30s;
        options.discardStderr = true;
        options.extraEnv = {"DISPLAY=" + m_display->Display()};
        return ProcessRunner()
            .Run({"/usr/bin/python3", xclient, "ping", window, std::to_string(limit.count())},
                 options)
            .Succeeded();
    }
    // Clicks OK of the message window until it is gone (a click may come before it takes input).
    void DismissMessage(int pid) const {
        for (int click = 0; click < 5; ++click) {
            const std::string message = WindowTitled(pid, "Skyvane", false);
            if (message.empty()) {
                return;
            }
            // OK of the message dialog (466 x 250 at 96 dpi).
            Click(message, 466, 354 + 52, 221 + 10);
            WaitUntil([&] { return WindowTitled(pid, "Skyvane", false).empty(); }, 2s);
        }
    }
    void Screenshot(const std::string& name) const {
        const fs::path file = fs::path(SKV_SCREENSHOT_DIR) / (name + ".png");
        fs::create_directories(file.parent_path());
        Tool({"import", "-window", "root", file.string()});
    }

    // The folders of one start, owned by the user who runs it.
    fs::path MakeHome(const std::string& name, Who who) const {
        const bool root = who == Who::kRoot;
        const fs::path home = m_dir.path() / name;
        fs::create_directories(home / "config/Tavex/Skyvane/settings");
        fs::create_directories(home / "runtime");
        ::chmod((home / "runtime").c_str(), 0700);
        std::ofstream(home / "config/Tavex/Skyvane/settings/applog_settings.json")
            << R"({"log_level":"0","log_output":"2","log_size":"0",)"
            << R"("log_compress":"false","log_encrypt":"false"})";
        if (!root) {
            for (const auto& entry : fs::recursive_directory_iterator(home)) {
                EXPECT_EQ(::lchown(entry.path().c_str(), m_uid, m_gid), 0);
            }
            EXPECT_EQ(::lchown(home.c_str(), m_uid, m_gid), 0);
        }
        return home;
    }

    std::unique_ptr<ChildProcess> Start(const fs::path& home, Who who,
                                        const std::string& systemBus) const {
        std::vector<std::string> argv = m_network.Enter();
        if (who == Who::kUser) {
            // An ordinary desktop user: no capabilities, none to gain.
            argv.insert(argv.end(), {"setpriv", std::string("--reuid=") + kTestUser,
                                     "--regid=" + std::to_string(m_gid), "--clear-groups",
                                     "--inh-caps=-all", "--bounding-set=-all", "--no-new-privs"});
        } else if (who == Who::kUserWithNetAdmin) {
            argv.insert(argv.end(), {"setpriv", std::string("--reuid=") + kTestUser,
                                     "--regid=" + std::to_string(m_gid), "--clear-groups",
                                     "--inh-caps=-all,+net_admin", "--ambient-caps=+net_admin",
                                     "--bounding-set=-all,+net_admin", "--no-new-privs"});
        }
        argv.push_back(SKYVANE_EXE);
        SpawnOptions options;
        options.discardStderr = true;
        options.extraEnv = {"DISPLAY=" + m_display->Display(),
                            "QT_QPA_PLATFORM=xcb",
                            "HOME=" + home.string(),
                            "XDG_CONFIG_HOME=" + (home / "config").string(),
                            "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                            "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus,
                            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string(),
                            "LANGUAGE=",
                            "LC_ALL=",
                            "LANG=C.UTF-8",
                            "NO_AT_BRIDGE=1"};
        return ChildProcess::Spawn(argv, options);
    }

    skvtest::TempFolder m_dir{"skv-adhoc-rights"};
    PrivateNetwork m_network;
    std::unique_ptr<skvtest::XvfbServer> m_display = std::make_unique<skvtest::XvfbServer>();
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

TEST_F(AdHocRightsTest, MessageAndAdHocByUserAndNetworkManagersAnswer) {
    struct Case {
        Who who;
        Nm nm;
        const char* message;
        bool adHoc;
    };
    const std::vector<Case> cases = {
        {Who::kRoot, Nm::kYes, "", true},
        {Who::kRoot, Nm::kAuth, "", true},
        {Who::kRoot, Nm::kNo, "", true},  // root may change any adapter itself
        {Who::kRoot, Nm::kNone, kServiceMessage, false},
        {Who::kUser, Nm::kYes, "", true},
        {Who::kUser, Nm::kAuth, kAdministratorMessage, false},
        {Who::kUser, Nm::kNo, kAdministratorMessage, false},
        {Who::kUser, Nm::kNone, kServiceMessage, false},
        {Who::kUserWithNetAdmin, Nm::kNo, kAdministratorMessage, false},
        {Who::kUserWithNetAdmin, Nm::kYes, "", true},
    };
    for (const Case& c : cases) {
        const bool root = c.who == Who::kRoot;
        const std::string label = std::string(WhoText(c.who)) + "-nm-" + NmText(c.nm);
        SCOPED_TRACE(label);

        MockNetworkManager mock(c.nm != Nm::kNone, true);
        ASSERT_TRUE(mock.Started()) << mock.Error();
        if (c.nm != Nm::kNone) {
            ASSERT_TRUE(
                AddWiFiDeviceAnswering(mock, NmText(c.nm), {{"settings.modify.system", "auth"}}));
        }
        const fs::path home = MakeHome(label, c.who);
        const fs::path settings = home / "config/Tavex/Skyvane/settings/user_settings.json";
        const fs::path log = home / "config/Tavex/Skyvane/log/app.log";
        auto program = Start(home, c.who, mock.BusAddress());
        ASSERT_TRUE(program);
        const int pid = program->Pid();

        // The message, if any, comes before the main window can be used.
        const bool windowShown = WaitUntil([&] { return !Windows(pid).empty(); }, 60s);
        ASSERT_TRUE(windowShown) << "no window";
        std::this_thread::sleep_for(1500ms);  // time for a message that would still come
        const std::string messageWindow = WindowTitled(pid, "Skyvane", false);
        Screenshot("adhoc-rights-" + label + "-start");
        const std::string startLog = DebugLogText(log);
        EXPECT_EQ(Occurrences(startLog, kAdministratorMessage),
                  c.message == std::string(kAdministratorMessage) ? 1u : 0u)
            << startLog;
        EXPECT_EQ(Occurrences(startLog, kServiceMessage),
                  c.message == std::string(kServiceMessage) ? 1u : 0u);
        if (*c.message != '\0') {
            ASSERT_FALSE(messageWindow.empty()) << "no message window";
            // OK of the message dialog (466 x 250 at 96 dpi).
            Click(messageWindow, 466, 354 + 52, 221 + 10);
            EXPECT_TRUE(WaitUntil([&] { return WindowTitled(pid, "Skyvane", false).empty(); }, 10s))
                << "the message stays";
        } else {
            EXPECT_TRUE(messageWindow.empty()) << "a window titled " << Windows(pid).back().second;
        }

        // The advanced layout (button at the bottom of the 400 wide window), then Adhoc.
        std::string main;
        ASSERT_TRUE(WaitUntil([&] { return !(main = WindowTitled(pid, "Skyvane")).empty(); }, 30s));
        std::this_thread::sleep_for(500ms);
        Click(main, 400, 299, 229);
        ASSERT_TRUE(WaitUntil([&] { return Geometry(main)[2] > Geometry(main)[3] * 3 / 2; }, 10s))
            << "no advanced layout";
        // Its searches (broadcast, and ad hoc where offered) run behind a dialog.
        const bool searched = WaitUntil(
            [&] {
                return skvtest::ReadText(settings).find("\"wlan_adapter_name\":\"wlan0\"") !=
                       std::string::npos;
            },
            c.adHoc ? 15s : 3s);
        EXPECT_EQ(searched, c.adHoc)
            << "the ad hoc search chose the adapter: " << skvtest::ReadText(settings);
        EXPECT_TRUE(WaitUntil([&] { return WindowTitled(pid, "Skyvane", false).empty(); }, 60s))
            << "the search does not end";
        std::this_thread::sleep_for(500ms);
        const std::size_t before = DeviceQueries(mock);
        Click(main, 720, 556 + 72, 58 + 18);
        const bool clicked =
            WaitUntil([&] { return DeviceQueries(mock) > before; }, c.adHoc ? 10s : 3s);
        Screenshot("adhoc-rights-" + label + "-adhoc");
        EXPECT_EQ(clicked, c.adHoc) << "the Adhoc button chose an adapter";
        if (!root) {
            struct stat status {};
            ASSERT_EQ(::stat(settings.c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, m_uid) << "written by the user";
        }
        // Still one message in this start.
        const std::string endLog = DebugLogText(log);
        EXPECT_EQ(Occurrences(endLog, kAdministratorMessage),
                  Occurrences(startLog, kAdministratorMessage));
        EXPECT_EQ(Occurrences(endLog, kServiceMessage), Occurrences(startLog, kServiceMessage));

        ::kill(pid, SIGTERM);
        EXPECT_TRUE(program->WaitFor(30s)) << "the program did not end";
    }
}

// The X server goes away (a logout) while a start-up message is up: the program ends within a
// few seconds, not at the end's bound, and a start right after on a new display is not
// refused as a second instance.
TEST_F(AdHocRightsTest, LostDisplayWithAStartUpMessageUpEndsAtOnce) {
    struct Case {
        Who who;
        Nm nm;
        const char* message;
    };
    const std::vector<Case> cases = {
        {Who::kRoot, Nm::kNone, kServiceMessage},
        {Who::kUser, Nm::kNone, kServiceMessage},
        {Who::kUser, Nm::kNo, kAdministratorMessage},
    };
    for (const Case& c : cases) {
        const std::string label =
            std::string("lost-display-") + WhoText(c.who) + "-nm-" + NmText(c.nm);
        SCOPED_TRACE(label);
        MockNetworkManager mock(c.nm != Nm::kNone, true);
        ASSERT_TRUE(mock.Started()) << mock.Error();
        if (c.nm != Nm::kNone) {
            ASSERT_TRUE(AddWiFiDeviceAnswering(mock, NmText(c.nm)));
        }
        const fs::path home = MakeHome(label, c.who);
        const fs::path log = home / "config/Tavex/Skyvane/log/app.log";
        auto program = Start(home, c.who, mock.BusAddress());
        ASSERT_TRUE(program);
        const int pid = program->Pid();
        ASSERT_TRUE(WaitUntil([&] { return !WindowTitled(pid, "Skyvane", false).empty(); }, 60s))
            << "no message window";
        ASSERT_TRUE(WaitUntil([&] { return Occurrences(DebugLogText(log), c.message) == 1; }, 10s))
            << "not the message expected: " << DebugLogText(log);

        const auto lost = std::chrono::steady_clock::now();
        ::kill(m_display->Pid(), SIGKILL);
        m_display->Stop();
        const bool ended = program->WaitFor(8s);
        const auto endedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - lost)
                                 .count();
        EXPECT_TRUE(ended) << "still running " << endedMs << " ms after the display went away";
        if (ended) {
            EXPECT_EQ(program->ExitCode(), 1) << "not the end after a lost display";
        }
        std::printf("%s: ended %lld ms after the display went away\n", label.c_str(),
                    static_cast<long long>(endedMs));

        // A new session at once, with the same user's folders.
        m_display = std::make_unique<skvtest::XvfbServer>();
        auto next = Start(home, c.who, mock.BusAddress());
        ASSERT_TRUE(next);
        const int nextPid = next->Pid();
        // Its own log, and in it the same start-up message: not the refusal of a second start.
        const std::string nextStart = "[" + std::to_string(nextPid) + " ";
        EXPECT_TRUE(WaitUntil(
            [&] {
                const std::string text = DebugLogText(log);
                return text.find(nextStart) != std::string::npos &&
                       Occurrences(text, c.message) == 1;
            },
            60s))
            << "the new start did not come to its message: " << DebugLogText(log);
        EXPECT_TRUE(
            WaitUntil([&] { return !WindowTitled(nextPid, "Skyvane", false).empty(); }, 30s))
            << "no message window";
        Screenshot("adhoc-rights-" + label + "-next");
        const std::string nextLog = DebugLogText(log);
        EXPECT_EQ(nextLog.find("Multiple Startup."), std::string::npos) << nextLog;
        ::kill(nextPid, SIGTERM);
        EXPECT_TRUE(next->WaitFor(30s)) << "the new start did not end";
        if (!ended) {
            EXPECT_TRUE(program->WaitFor(30s)) << "the first start never ended";
        }
    }
}

// NetworkManager holds its name on the bus but answers nothing (stopped), the program started
// by a user and by root: the message and the main window come within a few seconds, and no
// message says the program is closing while it runs on.
TEST_F(AdHocRightsTest, SilentNetworkManagerAtStart) {
    for (const Who who : {Who::kUser, Who::kRoot}) {
        SCOPED_TRACE(WhoText(who));
        m_display = std::make_unique<skvtest::XvfbServer>();  // nothing left of the last run
        MockNetworkManager mock(true, true);
        ASSERT_TRUE(mock.Started()) << mock.Error();
        ASSERT_TRUE(AddWiFiDeviceAnswering(mock, "yes"));
        ASSERT_TRUE(mock.Freeze(true));
        const fs::path home = MakeHome(std::string("silent-nm-") + WhoText(who), who);
        const fs::path log = home / "config/Tavex/Skyvane/log/app.log";
        const auto started = std::chrono::steady_clock::now();
        auto program = Start(home, who, mock.BusAddress());
        ASSERT_TRUE(program);
        const int pid = program->Pid();
        const auto msSinceStart = [&] {
            return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - started)
                                              .count());
        };

        // The message comes first; the main window once it is answered.
        std::string message;
        const bool shown = WaitUntil(
            [&] { return !(message = WindowTitled(pid, "Skyvane", false)).empty(); }, 12s);
        const long long shownMs = msSinceStart();
        Screenshot(std::string("adhoc-rights-silent-nm-") + WhoText(who));
        ASSERT_TRUE(shown) << "no message after " << shownMs << " ms\n" << DebugLogText(log);
        std::printf("silent NetworkManager, %s: the message after %lld ms\n", WhoText(who),
                    shownMs);
        EXPECT_TRUE(
            WaitUntil([&] { return Occurrences(DebugLogText(log), kServiceMessage) == 1; }, 10s))
            << DebugLogText(log);
        // OK, once more while a click came before the dialog took input.
        for (int click = 0; click < 5 && !WindowTitled(pid, "Skyvane", false).empty(); ++click) {
            Click(message, 466, 354 + 52, 221 + 10);
            WaitUntil([&] { return WindowTitled(pid, "Skyvane", false).empty(); }, 2s);
        }
        std::string main;
        EXPECT_TRUE(WaitUntil([&] { return !(main = WindowTitled(pid, "Skyvane")).empty(); }, 10s))
            << "no main window after the message";
        std::printf("silent NetworkManager, %s: the main window after %lld ms\n", WhoText(who),
                    msSinceStart());
        std::string text = DebugLogText(log);
        EXPECT_EQ(Occurrences(text, kAdministratorMessage), 0u) << text;

        // Longer than a whole call's time-out: whatever waits on NetworkManager has given up.
        const bool closingShown = WaitUntil(
            [&] {
                return DebugLogText(log).find("A fatal error has occurred.") != std::string::npos ||
                       !WindowTitled(pid, "Skyvane", false).empty();
            },
            25s);
        text = DebugLogText(log);
        EXPECT_FALSE(closingShown) << "a further window or message: " << text;
        EXPECT_EQ(text.find("A fatal error has occurred."), std::string::npos) << text;
        EXPECT_EQ(Occurrences(text, kServiceMessage), 1u);
        EXPECT_FALSE(program->WaitFor(0ms)) << "the program ended by itself";

        ::kill(pid, SIGTERM);
        EXPECT_TRUE(program->WaitFor(30s)) << "the program did not end";
        // What the program sent while NetworkManager was stopped waits in its queue, ahead of the
        // question for the call log: no adapter call among it.
        ASSERT_TRUE(mock.Freeze(false));
        EXPECT_EQ(DeviceQueries(mock), 0u) << "the program went on to the adapter calls";
    }
}

// NetworkManager stops answering (stopped) once the main window is up, and then the Adhoc
// button is clicked, by a user (NetworkManager said "yes" to the rights before it stopped) and
// by root. The window answers a window manager's ping all along within a desktop's bound
// (5 s), the message is the service's, the same as a start gives, never the fatal one, and the
// program runs on. Once NetworkManager answers again and the program's memory of its silence
// has run out, the Adhoc button chooses the adapter and the ad hoc search scans.
TEST_F(AdHocRightsTest, SilentNetworkManagerMidSession) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kDesktopPingLimit = 5s;
    for (const Who who : {Who::kUser, Who::kRoot}) {
        SCOPED_TRACE(WhoText(who));
        const std::string label = std::string("silent-nm-mid-session-") + WhoText(who);
        m_display = std::make_unique<skvtest::XvfbServer>();  // nothing left of the last run
        MockNetworkManager mock(true, true);
        ASSERT_TRUE(mock.Started()) << mock.Error();
        const std::string device =
            mock.AddWiFiDevice("wlan0", "wlan0", MockNetworkManager::kDisconnected);
        ASSERT_FALSE(device.empty());
        ASSERT_TRUE(mock.SetPermissions(
            {{"network-control", "yes"}, {"wifi.scan", "yes"}, {"settings.modify.own", "yes"}}));
        const fs::path home = MakeHome(label, who);
        const fs::path settings = home / "config/Tavex/Skyvane/settings/user_settings.json";
        const fs::path log = home / "config/Tavex/Skyvane/log/app.log";
        auto program = Start(home, who, mock.BusAddress());
        ASSERT_TRUE(program);
        const int pid = program->Pid();

        // A start with ad hoc: the advanced layout, whose first searches choose the adapter.
        std::string main;
        ASSERT_TRUE(WaitUntil([&] { return !(main = WindowTitled(pid, "Skyvane")).empty(); }, 60s))
            << "no main window";
        std::this_thread::sleep_for(500ms);
        Click(main, 400, 299, 229);
        ASSERT_TRUE(WaitUntil([&] { return Geometry(main)[2] > Geometry(main)[3] * 3 / 2; }, 10s))
            << "no advanced layout";
        ASSERT_TRUE(WaitUntil(
            [&] {
                return skvtest::ReadText(settings).find("\"wlan_adapter_name\":\"wlan0\"") !=
                       std::string::npos;
            },
            15s))
            << "no ad hoc search at start: " << DebugLogText(log);
        // Both searches have ended (each logs its result), their dialog with them.
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::string text = DebugLogText(log);
                return text.find("[Infrastructure Discovery Result]") != std::string::npos &&
                       text.find("[AdHoc Discovery Result]") != std::string::npos;
            },
            60s))
            << "the searches do not end: " << DebugLogText(log);
        ASSERT_TRUE(WaitUntil([&] { return WindowTitled(pid, "Skyvane", false).empty(); }, 60s))
            << "the search dialog stays";
        std::this_thread::sleep_for(500ms);
        ASSERT_EQ(Occurrences(DebugLogText(log), kServiceMessage), 0u) << DebugLogText(log);

        // NetworkManager stops; Adhoc. The window is pinged from the click on until the
        // message (an error, not a fatal error) is up.
        ASSERT_TRUE(mock.Freeze(true));
        Click(main, 720, 556 + 72, 58 + 18);
        const auto clicked = Clock::now();
        long long slowestPingMs = 0;
        bool answered = true;
        for (int ping = 0; ping < 100 && answered; ++ping) {
            const bool messageUp = !WindowTitled(pid, "ERROR").empty();
            const auto sent = Clock::now();
            answered = AnswersPing(main, kDesktopPingLimit);
            slowestPingMs = std::max<long long>(
                slowestPingMs,
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
            if (messageUp && Clock::now() - clicked > 1s) {
                break;
            }
        }
        std::printf("silent NetworkManager mid-session, %s: slowest ping %lld ms\n", WhoText(who),
                    slowestPingMs);
        EXPECT_TRUE(answered) << "the window did not answer a ping within "
                              << kDesktopPingLimit.count() << " s (slowest " << slowestPingMs
                              << " ms)";
        ASSERT_TRUE(WaitUntil([&] { return !WindowTitled(pid, "ERROR").empty(); }, 30s))
            << "no error message: " << DebugLogText(log);
        const auto messageShown = Clock::now();  // after the silence was noted
        EXPECT_TRUE(WindowTitled(pid, "FATAL ERROR").empty());
        EXPECT_TRUE(
            WaitUntil([&] { return Occurrences(DebugLogText(log), kServiceMessage) == 1; }, 10s))
            << DebugLogText(log);
        Screenshot("adhoc-rights-" + label);
        std::string text = DebugLogText(log);
        EXPECT_EQ(text.find("A fatal error has occurred."), std::string::npos) << text;
        DismissMessage(pid);
        EXPECT_TRUE(WindowTitled(pid, "Skyvane", false).empty()) << "the message stays";
        EXPECT_FALSE(program->WaitFor(0ms)) << "the program ended";

        // NetworkManager answers again. Past the program's memory of its silence (noted before
        // the message came), Infrastructure and Adhoc choose the adapter, and Search in ad hoc
        // mode scans.
        ASSERT_TRUE(mock.Freeze(false));
        std::this_thread::sleep_until(
            messageShown + std::chrono::milliseconds(platform::netcfg::kNmSilenceRememberedMs) +
            1s);
        const std::size_t queries = DeviceQueries(mock);  // with those queued while it stopped
        Click(main, 720, 404 + 72, 58 + 18);
        std::this_thread::sleep_for(300ms);
        Click(main, 720, 556 + 72, 58 + 18);
        EXPECT_TRUE(WaitUntil([&] { return DeviceQueries(mock) > queries; }, 10s))
            << "the Adhoc button asked for no adapter";
        const std::size_t scans = ScanRequests(mock, device);
        Click(main, 720, 676 + 12, 100 + 12);
        EXPECT_TRUE(WaitUntil([&] { return ScanRequests(mock, device) > scans; }, 15s))
            << "no ad hoc search";
        EXPECT_TRUE(WaitUntil([&] { return WindowTitled(pid, "Skyvane", false).empty(); }, 60s))
            << "the ad hoc search does not end";
        Screenshot("adhoc-rights-" + label + "-resumed");
        // The log begins anew after a message: nothing was shown since.
        text = DebugLogText(log);
        EXPECT_EQ(Occurrences(text, kServiceMessage), 0u) << text;
        EXPECT_EQ(text.find("A fatal error has occurred."), std::string::npos) << text;

        ::kill(pid, SIGTERM);
        EXPECT_TRUE(program->WaitFor(30s)) << "the program did not end";
    }
}

}  // namespace
