// The slidepress program on a private X server, driven with xdotool as a user would: a
// presentation saved by the office suite is converted and saved to a local folder and to an
// FTP server on loopback through the dialogs; messages, help, version, a second start and
// the language of a Korean locale are checked. Screenshots of each dialog are saved.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/process/Process.h"
#include "slidepress/ConnectProfile.h"
#include "tests/slidepress/SilentFtpPeer.h"
#include "tests/slidepress/TestSupport.h"
#include "tests/support/FtpPeer.h"
#include "tests/support/OfficeDocuments.h"

namespace {

namespace fs = std::filesystem;
using platform::process::ChildProcess;
using platform::process::ProcessRunner;
using platform::process::RunOptions;
using skvtest::ProcessesUsing;
using skvtest::ReadAll;
using skvtest::TempDir;
using skvtest::WriteAll;

constexpr auto kStep = std::chrono::seconds(30);
constexpr auto kProgramStart = std::chrono::seconds(90);  // a loaded machine starts slowly
constexpr auto kConversion = std::chrono::minutes(4);

// Polls until the check holds or the time is up.
template <class Check>
bool WaitUntil(Check check, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (check()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return check();
}

// The program's window and control map (see slidepress/app/UiMap.h).
struct UiMap {
    struct Control {
        int x, y;
        bool enabled;
    };
    std::map<std::string, std::string> titles;  // window name -> title
    std::map<std::string, std::string> frames;  // window name -> "x y width height"
    std::map<std::pair<std::string, int>, Control> controls;

    static UiMap Read(const fs::path& file) {
        UiMap map;
        std::istringstream lines(ReadAll(file));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string kind, window;
            fields >> kind >> window;
            if (kind == "window") {
                int x, y, w, h;
                fields >> x >> y >> w >> h;
                std::string title;
                std::getline(fields >> std::ws, title);
                map.titles[window] = title;
                map.frames[window] = std::to_string(x) + " " + std::to_string(y) + " " +
                                     std::to_string(w) + " " + std::to_string(h);
            } else if (kind == "control") {
                int id, x, y, enabled;
                fields >> id >> x >> y >> enabled;
                map.controls[{window, id}] = {x, y, enabled != 0};
            }
        }
        return map;
    }
};

// Xvfb on a display number it picks itself, with the tools that act on it.
class Display {
public:
    Display() {
        platform::process::SpawnOptions options;
        options.captureStdout = true;
        options.discardStderr = true;
        m_server = ChildProcess::Spawn(
            // -noreset: a server that resets when its last client leaves (between two starts
            // of the program) may leave the next client waiting for its connection forever.
            {"Xvfb", "-displayfd", "1", "-screen", "0", "1366x768x24", "-nolisten", "tcp",
             "-noreset"},
            options);
        std::string number;
        if (m_server && m_server->ReadLine(number, std::chrono::seconds(20)) && !number.empty()) {
            m_name = ":" + number;
        }
    }
    const std::string& Name() const { return m_name; }

    platform::process::RunResult Tool(const std::vector<std::string>& argv) const {
        RunOptions options;
        options.timeLimit = kStep;
        options.captureStdout = true;
        options.discardStderr = true;
        options.extraEnv = {"DISPLAY=" + m_name};
        return ProcessRunner().Run(argv, options);
    }
    bool Click(int x, int y) const {
        return Tool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y),
                     "click", "1"})
            .Succeeded();
    }
    bool Type(const std::string& text) const {
        return Tool({"xdotool", "type", "--delay", "40", text}).Succeeded();
    }
    bool Key(const std::string& keys) const { return Tool({"xdotool", "key", keys}).Succeeded(); }
    // The windows shown on the display (only the program's: the display is the test's own).
    std::size_t VisibleWindows() const {
        const std::string list = Output({"xdotool", "search", "--onlyvisible", "--class", "."});
        return list.empty()
                   ? 0
                   : 1 + static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n'));
    }
    // Opens a menu with its keys and waits until it shows: a key typed before then goes to the
    // window instead of the menu.
    bool OpenMenu(const std::string& keys) const {
        const std::size_t before = VisibleWindows();
        return Key(keys) && WaitUntil([&] { return VisibleWindows() > before; }, kStep);
    }
    // The window that has the keyboard focus: its place and size ("x y width height") and its
    // title; empty when no window of a client has it.
    struct Focused {
        std::string frame, title;
    };
    Focused FocusedWindow() const {
        std::istringstream lines(
            Output({"xdotool", "getwindowfocus", "getwindowgeometry", "--shell"}));
        std::map<std::string, std::string> values;
        for (std::string line; std::getline(lines, line);) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) {
                values[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
        if (values.count("WINDOW") == 0) {
            return {};
        }
        return {values["X"] + " " + values["Y"] + " " + values["WIDTH"] + " " + values["HEIGHT"],
                Output({"xdotool", "getwindowname", values["WINDOW"]})};
    }
    std::string Output(const std::vector<std::string>& argv) const {
        std::string out = Tool(argv).output;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
            out.pop_back();
        }
        return out;
    }
    // Saves the whole screen; false when it could not, or the picture stayed nearly blank (a
    // busy machine may take a while to paint a window that has just been shown).
    bool Screenshot(const std::string& name) const {
        const fs::path file = fs::path(SLIDEPRESS_SCREENSHOT_DIR) / (name + ".png");
        fs::create_directories(file.parent_path());
        return WaitUntil(
            [&] {
                return Tool({"import", "-window", "root", file.string()}).Succeeded() &&
                       std::atoi(Output({"identify", "-format", "%k", file.string()}).c_str()) > 16;
            },
            kStep);
    }
    // Width x height of a picture as ImageMagick reads it.
    std::string PictureSize(const fs::path& file) const {
        return Output({"identify", "-format", "%m %wx%h", file.string()});
    }

private:
    std::unique_ptr<ChildProcess> m_server;
    std::string m_name;
};

class SlidepressUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_display.Name().empty()) << "Xvfb did not start";
        // The program in a folder of its own, as installed: its data files land there.
        fs::create_directories(Program());
        fs::copy_file(SLIDEPRESS_EXE, Program() / "slidepress");
        fs::copy(fs::path(SLIDEPRESS_EXE).parent_path() / "help", Program() / "help");
        // xdg-open replaced by a stub that records its arguments, one a line.
        WriteAll(m_dir / "bin" / "xdg-open",
                 "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                     Opened().string() + "'\n");
        ::chmod((m_dir / "bin" / "xdg-open").c_str(), 0755);
        fs::create_directories(m_dir / "runtime");
        ::chmod((m_dir / "runtime").c_str(), 0700);
        fs::create_directories(m_dir / "tmp");
    }

    fs::path Program() const { return m_dir / "program"; }
    fs::path Map() const { return m_dir / "ui.map"; }
    fs::path Messages() const { return m_dir / "messages"; }
    fs::path Opened() const { return m_dir / "opened"; }

    std::vector<std::string> Environment(const std::string& locale) const {
        const char* path = std::getenv("PATH");
        return {"DISPLAY=" + m_display.Name(),
                "QT_QPA_PLATFORM=xcb",
                "LANG=" + locale,
                "LANGUAGE=",
                "LC_ALL=",
                "LC_MESSAGES=",
                "SLIDEPRESS_UI_MAP=" + Map().string(),
                "SLIDEPRESS_MESSAGE_RECORD=" + Messages().string(),
                "PATH=" + (m_dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"),
                "XDG_RUNTIME_DIR=" + (m_dir / "runtime").string(),
                "XDG_CONFIG_HOME=" + (m_dir / "config").string(),
                "TMPDIR=" + (m_dir / "tmp").string()};
    }
    // The program started in its own folder (so "./help" is its help) unless a test chose
    // another one.
    std::vector<std::string> Command(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = m_runAs;
        argv.insert(argv.end(),
                    {"env", "-C", (m_workFolder.empty() ? Program() : m_workFolder).string(),
                     (Program() / "slidepress").string()});
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
    void Start(const std::string& locale, const std::vector<std::string>& arguments = {}) {
        std::error_code ec;
        fs::remove(Map(), ec);
        platform::process::SpawnOptions options;
        options.discardStderr = true;
        options.extraEnv = Environment(locale);
        m_program = ChildProcess::Spawn(Command(arguments), options);
        ASSERT_TRUE(m_program);
        ASSERT_TRUE(WaitFor("main", 1018, kProgramStart))
            << "the main window did not show; "
            << (m_program->WaitFor(std::chrono::milliseconds(0))
                    ? "the program ended with " + std::to_string(m_program->ExitCode()) + "/" +
                          std::to_string(m_program->TermSignal())
                    : std::string("the program runs"));
        // Keys typed from here on go to the main window.
        ASSERT_TRUE(WaitFocused("main"));
    }

    UiMap Ui() const { return UiMap::Read(Map()); }
    bool Shown(const std::string& window) const { return Ui().titles.count(window) != 0; }
    bool WaitFor(const std::string& window, int control = -1,
                 std::chrono::milliseconds limit = kStep) const {
        return WaitUntil(
            [&] {
                const UiMap ui = Ui();
                return ui.titles.count(window) != 0 &&
                       (control < 0 || ui.controls.count({window, control}) != 0);
            },
            limit);
    }
    bool WaitGone(const std::string& window, std::chrono::milliseconds limit = kStep) const {
        return WaitUntil([&] { return !Shown(window); }, limit);
    }
    // Waits until the window has the keyboard focus: keys typed before then go wherever the
    // focus was. The focused X window is known by its place and size.
    ::testing::AssertionResult WaitFocused(const std::string& window) const {
        Display::Focused focused;
        std::string frame;
        if (WaitUntil(
                [&] {
                    const UiMap ui = Ui();
                    const auto found = ui.frames.find(window);
                    frame = found == ui.frames.end() ? "" : found->second;
                    focused = m_display.FocusedWindow();
                    return !frame.empty() && focused.frame == frame;
                },
                kStep)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the keyboard focus did not come to " << window << " ("
               << (frame.empty() ? "not shown" : frame) << ") within "
               << std::chrono::duration_cast<std::chrono::seconds>(kStep).count() << " s; it is on "
               << (focused.frame.empty() ? "no window"
                                         : "\"" + focused.title + "\" (" + focused.frame + ")");
    }
    bool WaitEnabled(const std::string& window, int control) const {
        return WaitUntil(
            [&] {
                const UiMap ui = Ui();
                const auto found = ui.controls.find({window, control});
                return found != ui.controls.end() && found->second.enabled;
            },
            kStep);
    }
    // Clicks the control's centre; the window must show it.
    void Click(const std::string& window, int control) {
        ASSERT_TRUE(WaitFor(window, control)) << window << " " << control;
        const auto c = Ui().controls.at({window, control});
        ASSERT_TRUE(m_display.Click(c.x, c.y));
    }
    void ClickAndType(const std::string& window, int control, const std::string& text) {
        Click(window, control);
        // The click gives the field the focus once the program takes it; the keys reach the
        // field from then on.
        ASSERT_TRUE(WaitFocused(window));
        ASSERT_TRUE(m_display.Type(text));
    }
    // Types a path into the file dialog that opens and chooses it.
    void Choose(const std::string& chooser, const std::string& path, const std::string& shot) {
        ASSERT_TRUE(WaitFor(chooser)) << chooser;
        // Its file name field has the focus within it.
        ASSERT_TRUE(WaitFocused(chooser));
        if (!shot.empty()) {
            EXPECT_TRUE(m_display.Screenshot(shot));
        }
        ASSERT_TRUE(m_display.Type(path));
        ASSERT_TRUE(m_display.Key("Return"));
        ASSERT_TRUE(WaitGone(chooser)) << chooser;
    }
    // Clicks a control that leads to a message.
    void ClickForMessage(const std::string& window, int control) {
        std::error_code ec;
        fs::remove(Messages(), ec);
        Click(window, control);
    }
    // Waits for the message, saves it, closes it and returns its record line.
    std::string AnswerMessage(const std::string& shot) {
        EXPECT_TRUE(WaitFor("message", -1, kConversion)) << "no message";
        EXPECT_TRUE(WaitFocused("message"));
        EXPECT_TRUE(m_display.Screenshot(shot));
        EXPECT_TRUE(m_display.Key("Return"));
        EXPECT_TRUE(WaitGone("message"));
        const auto lines = Lines(Messages());
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? "" : lines.back();
    }
    static std::vector<std::string> Lines(const fs::path& file) {
        std::vector<std::string> lines;
        std::istringstream in(ReadAll(file));
        std::string line;
        while (std::getline(in, line)) {
            lines.push_back(line);
        }
        return lines;
    }
    void Close() {
        Click("main", 2);
        ASSERT_TRUE(m_program->WaitFor(kStep)) << "the program did not end";
        EXPECT_EQ(m_program->ExitCode(), 0);
    }
    // Makes the presentation with the office suite itself.
    fs::path MakePresentation() {
        const fs::path work = m_dir / "deck";
        // Three 16:9 pages, the second one hidden.
        WriteAll(work / "Quarterly Review.fodp", skvtest::FlatPresentation(3, 28, 15.75, 2));
        EXPECT_TRUE(skvtest::SaveAs(work, {work / "Quarterly Review.fodp"}, "pptx"));
        return work / "Quarterly Review.pptx";
    }

    TempDir m_dir;
    Display m_display;
    std::unique_ptr<ChildProcess> m_program;
    fs::path m_workFolder;
    std::vector<std::string> m_runAs;  // a command that runs the program as another user
};

TEST_F(SlidepressUiTest, ConvertsToAFolderAndToAnFtpServerThroughTheDialogs) {
    const fs::path deck = MakePresentation();
    ASSERT_TRUE(fs::exists(deck));
    skvtest::FtpPeer ftp(m_dir / "ftp", "alice", "pa ss");
    ASSERT_GT(ftp.Port(), 0);
    fs::create_directories(m_dir / "ftp" / "upload");
    fs::create_directories(m_dir / "out");

    Start("en_US.UTF-8");
    EXPECT_EQ(Ui().titles["main"], "Slidepress");
    EXPECT_FALSE(Ui().controls.at({"main", 1018}).enabled) << "nothing chosen yet";
    EXPECT_TRUE(m_display.Screenshot("slidepress_en_main"));

    // Local folder: both Browse buttons, then Convert&Save.
    Click("main", 1049);
    Choose("source-chooser", deck.string(), "slidepress_en_source_chooser");
    Click("main", 1016);
    Choose("folder-chooser", (m_dir / "out").string(), "slidepress_en_folder_chooser");
    ASSERT_TRUE(WaitEnabled("main", 1018));
    EXPECT_TRUE(m_display.Screenshot("slidepress_en_main_filled"));
    ClickForMessage("main", 1018);
    ASSERT_TRUE(WaitFor("processing", -1));
    EXPECT_TRUE(m_display.Screenshot("slidepress_en_progress"));
    EXPECT_EQ(AnswerMessage("slidepress_en_succeeded"),
              "information\tSucceeded to convert and save the file.\tSlidepress");
    const fs::path local = m_dir / "out" / "Quarterly Review";
    for (const char* slide : {"slide1.jpg", "slide2.jpg", "slide3.jpg"}) {
        EXPECT_EQ(m_display.PictureSize(local / slide), "JPEG 1280x720") << slide;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(local), fs::directory_iterator()), 3);

    // A destination on the FTP server, made in the settings dialogs.
    Click("main", 1008);
    Click("main", 1050);
    ASSERT_TRUE(WaitFor("destination-list", 1046));
    EXPECT_FALSE(Ui().controls.at({"destination-list", 1044}).enabled);
    Click("destination-list", 1046);
    ASSERT_TRUE(WaitFor("destination-edit", 1041));
    EXPECT_FALSE(Ui().controls.at({"destination-edit", 1}).enabled);
    ClickAndType("destination-edit", 1041, "Loopback FTP");
    const std::string url = "ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/upload/";
    ClickAndType("destination-edit", 1042, url);
    Click("destination-edit", 1017);
    ASSERT_TRUE(WaitFor("destination-edit", 1013));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !Ui().controls.at({"destination-edit", 1}).enabled;
        },
        kStep))
        << "a user name is needed";
    ClickAndType("destination-edit", 1013, "alice");
    ClickAndType("destination-edit", 1014, "pa ss");
    ASSERT_TRUE(WaitEnabled("destination-edit", 1));
    EXPECT_TRUE(m_display.Screenshot("slidepress_en_destination_edit"));
    Click("destination-edit", 1);
    ASSERT_TRUE(WaitGone("destination-edit"));
    ASSERT_TRUE(WaitEnabled("destination-list", 1044)) << "the new entry is selected";
    EXPECT_TRUE(m_display.Screenshot("slidepress_en_destination_list"));
    Click("destination-list", 2);
    ASSERT_TRUE(WaitGone("destination-list"));

    // XGA without keeping the aspect ratio.
    const std::size_t windows = m_display.VisibleWindows();
    Click("main", 1000);
    ASSERT_TRUE(WaitUntil([&] { return m_display.VisibleWindows() > windows; }, kStep))
        << "the list did not open";
    ASSERT_TRUE(m_display.Key("Up"));
    ASSERT_TRUE(m_display.Key("Return"));
    // The list's popup takes the next click while it is shown.
    ASSERT_TRUE(WaitUntil([&] { return m_display.VisibleWindows() <= windows; }, kStep))
        << "the list did not close";
    Click("main", 1062);
    ASSERT_TRUE(WaitEnabled("main", 1018));
    ClickForMessage("main", 1018);
    EXPECT_EQ(AnswerMessage("slidepress_en_succeeded_ftp"),
              "information\tSucceeded to convert and save the file.\tSlidepress");
    const fs::path remote = m_dir / "ftp" / "upload" / "Quarterly Review";
    for (const char* slide : {"slide1.jpg", "slide2.jpg", "slide3.jpg"}) {
        EXPECT_EQ(m_display.PictureSize(remote / slide), "JPEG 1024x768") << slide;
    }

    // Display Destination Folder opens the URL with the user name, never the password.
    Click("main", 1019);
    ASSERT_TRUE(WaitUntil([&] { return !Lines(Opened()).empty(); }, kStep));
    EXPECT_EQ(Lines(Opened()), std::vector<std::string>{"ftp://alice@127.0.0.1:" +
                                                        std::to_string(ftp.Port()) + "/upload/"});

    // Help, then Version Information, from the menu by keyboard.
    ASSERT_TRUE(m_display.OpenMenu("alt+h"));
    ASSERT_TRUE(m_display.Key("h"));
    ASSERT_TRUE(WaitUntil([&] { return Lines(Opened()).size() == 2; }, kStep));
    const fs::path help = Lines(Opened())[1];
    EXPECT_EQ(help, Program() / "help" / "slp_help_eng.html");
    EXPECT_NE(ReadAll(help).find("<title>Slidepress Help</title>"), std::string::npos);
    ASSERT_TRUE(m_display.OpenMenu("alt+h"));
    ASSERT_TRUE(m_display.Key("v"));
    ASSERT_TRUE(WaitFor("version", 1041));
    EXPECT_EQ(Ui().titles["version"], "Version Information");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(m_display.Screenshot("slidepress_en_version"));
    ASSERT_TRUE(WaitFocused("version"));
    ASSERT_TRUE(m_display.Key("Return"));
    ASSERT_TRUE(WaitGone("version"));

    // A second start raises the first window and ends without one of its own.
    platform::process::SpawnOptions cover;
    cover.discardStderr = true;
    cover.extraEnv = {"DISPLAY=" + m_display.Name()};
    auto other = ChildProcess::Spawn(
        {"xmessage", "-geometry", "400x200+500+250", "-title", "cover", "covering"}, cover);
    ASSERT_TRUE(other);
    const std::string coverId =
        m_display.Output({"xdotool", "search", "--sync", "--name", "^cover$"});
    ASSERT_FALSE(coverId.empty());
    m_display.Tool({"xdotool", "windowfocus", "--sync", coverId});
    EXPECT_EQ(m_display.Output({"xdotool", "getwindowfocus"}), coverId);
    EXPECT_TRUE(m_display.Screenshot("slidepress_en_covered"));
    RunOptions second;
    second.timeLimit = kStep;
    second.discardStderr = true;
    second.extraEnv = Environment("en_US.UTF-8");
    for (auto& variable : second.extraEnv) {
        if (variable.rfind("SLIDEPRESS_UI_MAP=", 0) == 0) {
            variable = "SLIDEPRESS_UI_MAP=" + (m_dir / "second.map").string();
        }
    }
    EXPECT_TRUE(ProcessRunner().Run(Command({}), second).Succeeded());
    EXPECT_FALSE(fs::exists(m_dir / "second.map")) << "the second copy showed a window";
    const std::string mainId =
        m_display.Output({"xdotool", "search", "--onlyvisible", "--name", "^Slidepress$"});
    ASSERT_EQ(std::count(mainId.begin(), mainId.end(), '\n'), 0) << "one main window: " << mainId;
    EXPECT_TRUE(WaitUntil(
        [&] {
            return m_display.Output({"xdotool", "getwindowfocus"}) == mainId;
        },
        std::chrono::seconds(10)))
        << "the first window has the focus again";
    EXPECT_TRUE(m_display.Screenshot("slidepress_en_raised"));  // over the cover again
    other.reset();

    Close();
    EXPECT_FALSE(fs::exists(Program() / "Slidepress.log")) << "no log without -LOG";
    EXPECT_TRUE(fs::exists(Program() / "Slidepress Server List.dat"));
}

// Once run as root with the user's home kept, the program leaves its data folder root's. The
// user, adding a destination, is told which folder keeps it from being saved and why; the
// dialog stays with what was typed, which is saved once the folder is the user's again.
TEST_F(SlidepressUiTest, DataFolderOfRootsIsNamedAndTheEditDialogKeepsWhatWasTyped) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root: the folder belongs to root, the program runs as nobody";
    }
    constexpr uid_t kNobody = 65534;
    m_runAs = {"setpriv",         "--reuid=65534",       "--regid=65534", "--clear-groups",
               "--inh-caps=-all", "--bounding-set=-all", "--no-new-privs"};
    const fs::path folder = m_dir / "config" / "Slidepress";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    // The user's own: the test folder (where the program writes its window map and the
    // messages), the configuration, runtime and temporary folders.
    for (const fs::path& own : {m_dir.path(), m_dir / "config", m_dir / "runtime", m_dir / "tmp"}) {
        ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0) << own;
    }

    Start("en_US.UTF-8");
    Click("main", 1008);
    Click("main", 1050);
    ASSERT_TRUE(WaitFor("destination-list", 1046));
    Click("destination-list", 1046);
    ASSERT_TRUE(WaitFor("destination-edit", 1041));
    ClickAndType("destination-edit", 1041, "Lab 2");
    ClickAndType("destination-edit", 1042, "ftp://127.0.0.1/in/");
    Click("destination-edit", 1017);
    ASSERT_TRUE(WaitFor("destination-edit", 1013));
    ClickAndType("destination-edit", 1013, "bob");
    ClickAndType("destination-edit", 1014, "se cret");
    ASSERT_TRUE(WaitEnabled("destination-edit", 1));
    ClickForMessage("destination-edit", 1);
    EXPECT_EQ(AnswerMessage("slidepress_en_add_failed_data_folder"),
              "error\tFailed to add the destination.\\n\\n" + folder.string() +
                  ": belongs to root (uid 0), not to nobody (uid 65534), who cannot write it "
                  "(Permission denied)\tSlidepress");
    EXPECT_TRUE(Shown("destination-edit")) << "the dialog closed at the failure";
    EXPECT_TRUE(m_display.Screenshot("slidepress_en_add_failed_dialog_stays"));

    // The folder made the user's again, OK saves what was typed.
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    Click("destination-edit", 1);
    ASSERT_TRUE(WaitGone("destination-edit"));
    ASSERT_TRUE(WaitEnabled("destination-list", 1044)) << "the new entry is selected";
    Click("destination-list", 2);
    ASSERT_TRUE(WaitGone("destination-list"));
    Close();
    slidepress::ConnProfController saved{slidepress::ConnectProfile(
        folder / "Slidepress Server List.dat", slidepress::ScrambleKey{})};
    ASSERT_TRUE(saved.Init());
    slidepress::ConnectProfileData stored;
    ASSERT_TRUE(saved.GetConnectProfile(0, stored));
    EXPECT_EQ(stored, (slidepress::ConnectProfileData{L"Lab 2", L"ftp://127.0.0.1/in/", true,
                                                      L"bob", L"se cret"}));
}

TEST_F(SlidepressUiTest, CancelDuringTheSuitesRunFreesTheWindowAtOnce) {
    const fs::path deck = MakePresentation();
    ASSERT_TRUE(fs::exists(deck));
    fs::create_directories(m_dir / "out");
    Start("en_US.UTF-8");
    Click("main", 1049);
    Choose("source-chooser", deck.string(), "");
    Click("main", 1016);
    Choose("folder-chooser", (m_dir / "out").string(), "");
    ASSERT_TRUE(WaitEnabled("main", 1018));
    ClickForMessage("main", 1018);
    ASSERT_TRUE(WaitFor("processing", 2));
    // Cancel while the office suite converts (its private profile lies in TMPDIR).
    ASSERT_TRUE(WaitUntil([&] { return !ProcessesUsing(m_dir / "tmp").empty(); }, kStep))
        << "the suite did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(m_display.Screenshot("slidepress_en_cancelling"));
    // A click on the main window while the run goes on must not be replayed afterwards.
    const auto folderBrowse = Ui().controls.at({"main", 1016});
    ASSERT_TRUE(m_display.Click(folderBrowse.x, folderBrowse.y));
    ASSERT_TRUE(Shown("processing")) << "the click came too late to tell";
    Click("processing", 2);
    const auto cancelled = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitGone("processing", std::chrono::seconds(60)));
    const auto closed = std::chrono::steady_clock::now();
    // The window answers the next click at once: Browse opens its chooser.
    Click("main", 1049);
    ASSERT_TRUE(WaitFor("source-chooser")) << [&] {
        std::string shown;
        for (const auto& [window, title] : Ui().titles) {
            shown += window + " ";
        }
        m_display.Screenshot("slidepress_en_after_cancel");
        return "shown: " + shown;
    }();
    const auto answered = std::chrono::steady_clock::now();
    const auto ms = [&](auto end) {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - cancelled).count());
    };
    RecordProperty("cancel_to_closed_ms", ms(closed));
    RecordProperty("cancel_to_responsive_ms", ms(answered));
    std::printf("cancel -> progress closed: %d ms; cancel -> Browse answered: %d ms\n", ms(closed),
                ms(answered));
    ASSERT_TRUE(WaitFocused("source-chooser"));
    ASSERT_TRUE(m_display.Key("Escape"));
    ASSERT_TRUE(WaitGone("source-chooser"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(Shown("folder-chooser")) << "the click made while cancelling was replayed";
    EXPECT_TRUE(ProcessesUsing(m_dir / "tmp").empty()) << "an office process was left";
    EXPECT_TRUE(Lines(Messages()).empty()) << "a cancelled run shows nothing";
    EXPECT_FALSE(fs::exists(m_dir / "out" / "Quarterly Review"));
    Close();
}

TEST_F(SlidepressUiTest, HelpIsLookedUpInTheCurrentFolderThenBesideTheProgram) {
    // Started as a desktop launcher does: in another folder.
    m_workFolder = m_dir / "home";
    fs::create_directories(m_workFolder);
    Start("en_US.UTF-8");
    const auto openHelp = [&] {
        ASSERT_TRUE(m_display.OpenMenu("alt+h"));
        ASSERT_TRUE(m_display.Key("h"));
    };
    openHelp();
    ASSERT_TRUE(WaitUntil([&] { return Lines(Opened()).size() == 1; }, kStep));
    EXPECT_EQ(Lines(Opened())[0], (Program() / "help" / "slp_help_eng.html").string());

    WriteAll(m_workFolder / "help" / "slp_help_eng.html", "<title>Local</title>");
    openHelp();
    ASSERT_TRUE(WaitUntil([&] { return Lines(Opened()).size() == 2; }, kStep));
    EXPECT_EQ(Lines(Opened())[1], (m_workFolder / "help" / "slp_help_eng.html").string())
        << "the current folder first";

    fs::remove_all(m_workFolder / "help");
    fs::remove_all(Program() / "help");
    std::error_code ec;
    fs::remove(Messages(), ec);
    openHelp();
    EXPECT_EQ(AnswerMessage("slidepress_en_no_help"),
              "error\tUnable to open the file.\tSlidepress");
    EXPECT_EQ(Lines(Opened()).size(), 2u) << "nothing opened";
    Close();
}

TEST_F(SlidepressUiTest, KoreanLocaleShowsEnglishAndJapaneseShowsJapanese) {
    fs::create_directories(m_dir / "out");
    WriteAll(m_dir / "deck.pps", "not a presentation");

    Start("ko_KR.UTF-8", {"-log"});
    EXPECT_TRUE(m_display.Screenshot("slidepress_ko_main"));
    ClickAndType("main", 104, (m_dir / "deck.pps").string());
    Click("main", 1016);
    Choose("folder-chooser", (m_dir / "out").string(), "");
    ASSERT_TRUE(WaitEnabled("main", 1018));
    ClickForMessage("main", 1018);
    EXPECT_EQ(AnswerMessage("slidepress_ko_unsupported"),
              "error\tA file with an unsupported format is specified.\tSlidepress");
    Close();
    const std::string log = ReadAll(Program() / "Slidepress.log");
    EXPECT_NE(log.find("Language[1033]"), std::string::npos) << "written with -log";

    Start("ja_JP.UTF-8");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(m_display.Screenshot("slidepress_ja_main"));
    ClickForMessage("main", 1018);  // disabled: nothing happens
    ASSERT_TRUE(m_display.OpenMenu("alt+h"));
    ASSERT_TRUE(m_display.Key("v"));
    ASSERT_TRUE(WaitFor("version", 1041));
    EXPECT_EQ(Ui().titles["version"],
              "\xe3\x83\x90\xe3\x83\xbc\xe3\x82\xb8\xe3\x83\xa7\xe3\x83\xb3"
              "\xe6\x83\x85\xe5\xa0\xb1");
    EXPECT_TRUE(m_display.Screenshot("slidepress_ja_version"));
    ASSERT_TRUE(WaitFocused("version"));
    ASSERT_TRUE(m_display.Key("Return"));
    ASSERT_TRUE(WaitGone("version"));
    Close();
    EXPECT_TRUE(Lines(Messages()).empty()) << "no message from the disabled button";
}

}  // namespace
