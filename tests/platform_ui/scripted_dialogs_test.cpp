/*
 * Tests dialogs answered from a script. ParseScript turns script lines into ordered answers, and
 * CScriptedDialogs hands them out as dialogs are asked and records each dialog shown. FormatRecord
 * writes those records as tab-separated, escaped lines. CreateDialogs picks the script and the
 * record file from two environment variables.
 */
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/ui/ScriptedDialogs.h"
#include "tests/support/TempFiles.h"

namespace tavex::platform::ui {
namespace {

using Kind = ScriptedAnswer::Kind;

TEST(ScriptedDialogs, ParsesScriptLines) {
    // Lines starting with '#', blank lines and CR LF endings are skipped. 'folder' takes the rest
    // of the line after one space, spaces and non-ASCII included.
    const auto answers = CScriptedDialogs::ParseScript(
        "# answers\r\nfolder /tmp/a b/ü\n\nfolder-cancel\nok\ncancel");
    ASSERT_TRUE(answers);
    ASSERT_EQ(answers->size(), 4u);
    EXPECT_EQ((*answers)[0].kind, Kind::eFolder);
    EXPECT_EQ((*answers)[0].folder, L"/tmp/a b/ü");
    EXPECT_EQ((*answers)[1].kind, Kind::eFolderCancel);
    EXPECT_EQ((*answers)[2].kind, Kind::eOk);
    EXPECT_EQ((*answers)[3].kind, Kind::eCancel);

    // An unknown word, wrong case, a leading space or 'folder' without a path makes the whole
    // script fail.
    for (const char* bad : {"yes\n", "folder\n", "folder \n", "OK\n", " ok\n"}) {
        EXPECT_FALSE(CScriptedDialogs::ParseScript(bad)) << bad;
    }
}

TEST(ScriptedDialogs, AnswersInOrderAndCancelsWhenTheScriptDoesNotFit) {
    CScriptedDialogs dialogs({{Kind::eOk, {}}, {Kind::eFolder, L"/t"}, {Kind::eCancel, {}}});
    // A folder chooser meets an OK answer: cancelled, and the answer waits.
    EXPECT_FALSE(dialogs.ChooseFolder(L"first", L"/start"));
    EXPECT_TRUE(dialogs.AskOkCancel(L"q", L"c"));
    EXPECT_EQ(dialogs.ChooseFolder(L"second", L"/start"), L"/t");
    EXPECT_FALSE(dialogs.AskOkCancel(L"q", L"c"));
    // Past the end of the script every dialog is refused and recorded as unanswered.
    EXPECT_FALSE(dialogs.AskOkCancel(L"past the end", L"c"));

    const auto& shown = dialogs.Shown();
    // All five calls are recorded in call order, answered or not, and a chooser's start folder is
    // kept as its caption.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_FALSE(shown[0].answered);
    EXPECT_EQ(shown[0].text, L"first");
    EXPECT_EQ(shown[0].caption, L"/start");
    EXPECT_TRUE(shown[1].answered);
    EXPECT_TRUE(shown[3].answered);
    EXPECT_FALSE(shown[4].answered);
}

TEST(ScriptedDialogs, RecordLinesEscapeText) {
    // Tab, backslash and newline inside text are escaped, so each record stays one line of
    // tab-separated fields, and text is written as UTF-8. An unanswered dialog gets a fourth
    // field.
    EXPECT_EQ(CScriptedDialogs::FormatRecord(
                  {ShownDialog::Kind::eFolder, L"Ligne\tun\\\nZeile ü\n", L"/d", true}),
              "folder\tLigne\\tun\\\\\\nZeile \xC3\xBC\\n\t/d");
    EXPECT_EQ(CScriptedDialogs::FormatRecord({ShownDialog::Kind::eMessage, L"q", L"c", false}),
              "message\tq\tc\tunanswered");
}

TEST(ScriptedDialogs, EnvironmentSelectsScriptAndRecordFile) {
    const skvtest::TempFolder temp("skv-ui");
    const std::string folder = temp.path().string();
    const std::string script = std::string(folder) + "/script";
    const std::string record = std::string(folder) + "/record";
    std::ofstream(script) << "folder /x\nok\n";
    setenv(kDialogScriptVariable, script.c_str(), 1);
    setenv(kDialogRecordVariable, record.c_str(), 1);

    auto dialogs = CreateDialogs("test");
    EXPECT_EQ(dialogs->ChooseFolder(L"Prompt\n", L"/s"), L"/x");
    EXPECT_TRUE(dialogs->AskOkCancel(L"Question?", L"Caption"));
    std::ifstream in(record);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "folder\tPrompt\\n\t/s\nmessage\tQuestion?\tCaption\n");

    // An unknown script answers nothing.
    std::ofstream(script) << "maybe\n";
    auto cancelled = CreateDialogs("test");
    EXPECT_FALSE(cancelled->ChooseFolder(L"p", L"/s"));
    EXPECT_FALSE(cancelled->AskOkCancel(L"q", L"c"));

    // Both variables are cleared so that later tests in the same process do not read this script
    // or write to this record.
    unsetenv(kDialogScriptVariable);
    unsetenv(kDialogRecordVariable);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavex::platform::ui
