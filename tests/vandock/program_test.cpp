// Runs the real vandock program on a temporary medium, its dialogs answered by a script.
#include <functional>

#include <gtest/gtest.h>

#include "platform/ui/Dialogs.h"
#include "tests/vandock/Medium.h"

namespace tavex::vandock {
namespace {

using test::DesktopKeys;
using test::Lines;
using test::ReadText;
using test::Snapshot;
namespace fs = std::filesystem;

// Members are built in declaration order, so medium exists before env reads it; env points HOME,
// XDG_CONFIG_HOME and PATH at the medium for the whole test.
class VandockProgram : public ::testing::Test {
protected:
    // Runs vandock in the medium's Tools folder with the given dialog answers.
    int RunVandock(const std::vector<std::string>& switches, const std::string& script) {
        // The script is rewritten on each call, so a test can run vandock several times with
        // different answers.
        const auto scriptFile = medium.root() / "script";
        test::WriteFile(scriptFile, script, fs::perms::owner_read | fs::perms::owner_write);
        // Both variables last only for this call and are inherited by the child. The record file
        // is left in place between runs, so a test that runs vandock more than once removes it
        // itself.
        test::ScopedEnv scriptEnv(platform::ui::kDialogScriptVariable, scriptFile.native());
        test::ScopedEnv recordEnv(platform::ui::kDialogRecordVariable, medium.record().native());
        // env -C makes Tools the current folder, and the sources are found beside it; Run gives
        // the exit status or -1.
        std::vector<std::string> argv = {"env", "-C", medium.tools().native(), VANDOCK_EXE};
        argv.insert(argv.end(), switches.begin(), switches.end());
        return test::Run(argv);
    }

    // Each dialog shown is one line of the record, and each argument the xdg-open stub got is one
    // line of opened; a file that is not there reads as no lines.
    std::vector<std::string> Dialogs() const { return Lines(ReadText(medium.record())); }
    std::vector<std::string> Opened() const { return Lines(ReadText(medium.opened())); }

    // RunVandock itself makes script and dialogs, so they are left out of the before-and-after
    // comparison; opened is kept, so any xdg-open call changes the snapshot.
    std::map<std::string, std::string> Everything() const {
        auto all = Snapshot(medium.root());
        all.erase("script");
        all.erase("dialogs");
        return all;
    }

    test::Medium medium;
    std::vector<std::unique_ptr<test::ScopedEnv>> env = medium.Environment();
};

TEST_F(VandockProgram, SkyvaneIsCopiedWithShortcutAndFolderOpened) {
    const fs::path target = medium.root() / "My Programs";
    fs::create_directories(target);

    // A finished copy exits with 1, as do the silent stops below; only refused switches give 0.
    EXPECT_EQ(RunVandock({"/SK", "/EN"}, "folder " + target.native() + "\nok\n"), 1);

    const fs::path copy = target / "Skyvane";
    EXPECT_EQ(ReadText(copy), ReadText(medium.skyvane()));
    EXPECT_EQ(fs::status(copy).permissions(), fs::status(medium.skyvane()).permissions());

    // Each record line holds the kind, the text and the folder or caption, separated by tabs, with
    // newlines in the text written as backslash-n; with no XDG configuration the chooser starts at
    // home/Desktop.
    EXPECT_EQ(Dialogs(),
              (std::vector<std::string>{
                  "folder\tSkyvane will be saved.\\nPlease specify a folder.\\n\t" +
                      medium.desktop().native(),
                  "message\tDo you want to create a shortcut on the desktop?\tCreate a Shortcut"}));

    const fs::path shortcut = medium.desktop() / "Skyvane.desktop";
    EXPECT_EQ(test::Run({"desktop-file-validate", shortcut.native()}), 0);
    EXPECT_EQ(fs::status(shortcut).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    const auto keys = DesktopKeys(shortcut);
    EXPECT_EQ(keys.at("Type"), "Application");
    EXPECT_EQ(keys.at("Name"), "Skyvane");
    EXPECT_EQ(keys.at("Exec"), "\"" + copy.native() + "\"");
    EXPECT_EQ(keys.at("Path"), target.native() + "/");
    EXPECT_FALSE(keys.at("Icon").empty());

    // For Skyvane the folder opened is the target with a slash appended.
    EXPECT_EQ(Opened(), std::vector<std::string>{target.native() + "/"});
}

TEST_F(VandockProgram, SlidepressFolderIsCopiedWhole) {
    // The desktop folder comes from the user's XDG configuration.
    test::WriteFile(medium.home() / ".config" / "user-dirs.dirs",
                    "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
                    fs::perms::owner_read | fs::perms::owner_write);
    const fs::path target = medium.root() / "Ziel";
    fs::create_directories(target);
    // An older copy is replaced file by file.
    test::WriteFile(target / "TAVEX Slidepress Kelda" / "readme.txt", "old", fs::perms::owner_all);

    // /DE picks the German texts, and the desktop folder comes from user-dirs.dirs with $HOME
    // expanded to the medium's home.
    EXPECT_EQ(RunVandock({"/SL", "/DE"}, "folder " + target.native() + "\nok\n"), 1);

    const fs::path copy = target / "TAVEX Slidepress Kelda";
    // diff -r exits 0 only when every file matches, so the old readme has been overwritten.
    EXPECT_EQ(test::Run({"diff", "-r", medium.slidepress().native(), copy.native()}), 0);
    EXPECT_TRUE(fs::is_directory(copy / "plugins"));
    EXPECT_EQ(Dialogs().at(0),
              "folder\tTAVEX Slidepress Kelda wird gespeichert.\\nGeben Sie bitte einen Ordner "
              "an.\\n\t" +
                  (medium.home() / "Schreibtisch").native());
    EXPECT_EQ(Dialogs().at(1),
              "message\tMöchten Sie eine Verknüpfung auf dem Desktop erstellen?\tErstellen "
              "einer Verknüpfung");

    const fs::path shortcut = medium.home() / "Schreibtisch" / "Slidepress.desktop";
    EXPECT_EQ(test::Run({"desktop-file-validate", shortcut.native()}), 0);
    const auto keys = DesktopKeys(shortcut);
    EXPECT_EQ(keys.at("Name"), "Slidepress");
    EXPECT_EQ(keys.at("Exec"), "\"" + (copy / "Slidepress").native() + "\"");
    EXPECT_EQ(keys.at("Path"), copy.native() + "/");

    // For Slidepress the folder opened is the copied folder itself, with no trailing slash.
    EXPECT_EQ(Opened(), std::vector<std::string>{copy.native()});
}

TEST_F(VandockProgram, CancelAtTheQuestionStillOpensTheFolder) {
    const fs::path target = medium.root() / "target";
    fs::create_directories(target);

    // Answering cancel to the shortcut question keeps the copy and makes no desktop folder, but
    // the folder is still opened.
    EXPECT_EQ(RunVandock({"/SK", "/JP"}, "folder " + target.native() + "\ncancel\n"), 1);

    EXPECT_TRUE(fs::exists(target / "Skyvane"));
    EXPECT_EQ(Dialogs().at(1),
              "message\tデスクトップにショートカットを作成しますか？\tショートカットの作成");
    EXPECT_FALSE(fs::exists(medium.desktop()));
    EXPECT_EQ(Opened(), std::vector<std::string>{target.native() + "/"});
}

TEST_F(VandockProgram, WrongSwitchesEndAtOnceAndChangeNothing) {
    const fs::path target = medium.root() / "target";
    fs::create_directories(target);
    const auto before = Everything();
    // Each list breaks one rule (order, case or count), and each must exit 0 before any dialog
    // with every file left as it was.
    const std::vector<std::vector<std::string>> refused = {
        {"/EN", "/SK"}, {"/sk", "/EN"}, {"/SK", "/en"}, {"/SK"}, {}, {"/SK", "/EN", "/EN"}};
    for (const auto& switches : refused) {
        EXPECT_EQ(RunVandock(switches, "folder " + target.native() + "\nok\n"), 0)
            << switches.size();
        EXPECT_FALSE(fs::exists(medium.record())) << "a dialog was shown";
        EXPECT_EQ(Everything(), before);
    }
}

TEST_F(VandockProgram, StopsSilentlyWithoutTargetOrCopy) {
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        std::function<std::string()> script;
    };
    const Case cases[] = {
        {"161-character target",
         {"/SK", "/EN"},
         [&] { return "folder " + medium.MakeTarget(161).native() + "\nok\n"; }},
        {"folder chooser cancelled", {"/SL", "/EN"}, [] { return std::string("folder-cancel\n"); }},
        {"source missing",
         {"/SK", "/EN"},
         [&] {
             // The source is removed inside the lambda, so it happens just before this case runs
             // and the before snapshot already lacks it.
             fs::remove(medium.skyvane());
             return "folder " + (medium.root() / "t").native() + "\nok\n";
         }},
        {"target inside the source folder",
         {"/SL", "/EN"},
         [&] { return "folder " + medium.slidepress().native() + "\nok\n"; }},
    };
    for (const auto& c : cases) {
        // The script is built before the snapshot because a case's lambda may change the tree, and
        // t is made again so every case starts with it.
        const std::string script = c.script();
        fs::create_directories(medium.root() / "t");
        const auto before = Everything();
        EXPECT_EQ(RunVandock(c.switches, script), 1) << c.name;
        EXPECT_EQ(Everything(), before) << c.name;
        EXPECT_EQ(Dialogs().size(), 1u) << c.name << ": only the folder chooser is shown";
        EXPECT_FALSE(fs::exists(medium.opened())) << c.name;
        // Removing the record makes the next case's count start from zero.
        fs::remove(medium.record());
    }
}

TEST_F(VandockProgram, TargetOf160CharactersIsStillUsed) {
    const fs::path target = medium.MakeTarget(160);  // more than 160 bytes
    // At exactly 160 characters the copy goes ahead; cancel only skips the shortcut.
    EXPECT_EQ(RunVandock({"/SK", "/EN"}, "folder " + target.native() + "\ncancel\n"), 1);
    EXPECT_EQ(ReadText(target / "Skyvane"), ReadText(medium.skyvane()));
    EXPECT_EQ(Opened(), std::vector<std::string>{target.native() + "/"});
}

}  // namespace
}  // namespace tavex::vandock
