/*
 * Tests the pure parts of vandock without running it. ParseSwitches maps a program switch and a
 * language switch to a ProgramState of string ids, LoadVandockString turns those ids into text,
 * and SourcePath builds the source's path from the current folder. The tests check exact ids for a
 * few rows, refuse every argument list other than program then language, check each language's
 * texts against one another, and bound the lengths SourcePath accepts.
 */
#include <set>

#include <gtest/gtest.h>

#include "vandock/CopyFlow.h"
#include "vandock/StringTable.h"
#include "vandock/Switches.h"

namespace tavex::vandock {
namespace {

TEST(Switches, PickTheRowsIds) {
    struct Case {
        std::wstring program;
        std::wstring language;
        ProgramState expected;
    };
    // The program switch fixes the first ids and the language switch the last three: /SK gives
    // 105, 107, 108, 188 under both /EN and /JP, and /EN gives 119, 122, 121 for both programs;
    // /SL has 0 where /SK has 188.
    const Case cases[] = {
        {L"/SK", L"/EN", {ProgramKind::eOneFile, 105, 107, 108, 188, 119, 122, 121}},
        {L"/SL", L"/EN", {ProgramKind::eWholeFolder, 106, 109, 110, 0, 120, 122, 121}},
        {L"/SK", L"/JP", {ProgramKind::eOneFile, 105, 107, 108, 188, 115, 118, 117}},
        {L"/SL", L"/DA", {ProgramKind::eWholeFolder, 106, 109, 110, 0, 152, 154, 153}},
    };
    for (const auto& c : cases) {
        ProgramState state;
        ASSERT_TRUE(ParseSwitches({L"vandock", c.program, c.language}, state));
        EXPECT_EQ(state.kind, c.expected.kind);
        EXPECT_EQ(state.sourceId, c.expected.sourceId);
        EXPECT_EQ(state.programFileId, c.expected.programFileId);
        EXPECT_EQ(state.shortcutId, c.expected.shortcutId);
        EXPECT_EQ(state.copiedFileId, c.expected.copiedFileId);
        EXPECT_EQ(state.promptId, c.expected.promptId);
        EXPECT_EQ(state.questionId, c.expected.questionId);
        EXPECT_EQ(state.captionId, c.expected.captionId);
    }
}

TEST(Switches, RefuseAnythingButProgramThenLanguageExactly) {
    const std::vector<std::vector<std::wstring>> refused = {
        {L"vandock", L"/EN", L"/SK"},          // reversed
        {L"vandock", L"/sk", L"/EN"},          // lower-case program
        {L"vandock", L"/SK", L"/en"},          // lower-case language
        {L"vandock", L"/SK"},                  // language missing
        {L"vandock"},                          // nothing
        {L"vandock", L"/SK", L"/EN", L"/EN"},  // one too many
        {L"vandock", L"/SK ", L"/EN"},         // trailing space
        {L"vandock", L"/SK", L"/ZH"},          // unknown language
        {L"vandock", L"-SK", L"/EN"},          // other switch character
    };
    for (const auto& args : refused) {
        ProgramState state;
        EXPECT_FALSE(ParseSwitches(args, state)) << args.size();
    }
}

// Each language's texts must fit the program it was picked for: the prompt names the
// program, the question and caption are the other two texts of the same language.
TEST(Switches, EveryLanguagePicksItsOwnTexts) {
    // Eighteen languages, each of which must give its own question; the set's size at the end
    // checks that none repeats.
    const wchar_t* languages[] = {L"/JP", L"/EN", L"/DE", L"/ES",  L"/FR",  L"/IT",
                                  L"/NL", L"/PT", L"/SV", L"/ZHS", L"/ZHT", L"/RU",
                                  L"/PL", L"/NO", L"/FI", L"/CS",  L"/HU",  L"/DA"};
    std::set<std::wstring> questions;
    for (const wchar_t* language : languages) {
        ProgramState skyvane;
        ProgramState slidepress;
        ASSERT_TRUE(ParseSwitches({L"v", L"/SK", language}, skyvane));
        ASSERT_TRUE(ParseSwitches({L"v", L"/SL", language}, slidepress));
        const auto skPrompt = LoadVandockString(skyvane.promptId);
        const auto slPrompt = LoadVandockString(slidepress.promptId);
        EXPECT_NE(skPrompt.find(L"Skyvane"), std::wstring::npos) << language;
        EXPECT_NE(slPrompt.find(L"TAVEX Slidepress Kelda"), std::wstring::npos) << language;
        EXPECT_EQ(skPrompt.back(), L'\n') << language;
        const auto question = LoadVandockString(skyvane.questionId);
        const auto caption = LoadVandockString(skyvane.captionId);
        EXPECT_FALSE(caption.empty()) << language;
        // The caption is shorter than the question, and the question never names the program, so
        // one question serves both programs.
        EXPECT_GT(question.size(), caption.size()) << language;
        EXPECT_EQ(question.find(L"Skyvane"), std::wstring::npos) << language;
        questions.insert(question);
    }
    EXPECT_EQ(questions.size(), std::size(languages));
}

// The length argument cuts the text: the cut keeps only the first 7 characters of id 119, giving
// Skyvane. Ids 111 and 187 have no text, and each gives an empty string.
TEST(StringTable, CutsToTheGivenLengthAndKnowsNoOtherIds) {
    EXPECT_EQ(LoadVandockString(kIdTitle, 100), L"Vandock");
    EXPECT_EQ(LoadVandockString(119, 7), L"Skyvane");
    EXPECT_EQ(LoadVandockString(111), L"");
    EXPECT_EQ(LoadVandockString(187), L"");
}

TEST(SourcePath, LiesBesideTheCurrentFolder) {
    struct Case {
        std::wstring current;
        std::wstring expected;
    };
    // The source is the parent of the current folder joined with the relative path, and from / the
    // parent is / itself. A relative or empty folder gives empty. A 260-character folder is
    // refused outright. A 257-character folder is refused because its source would be 251 + 16 =
    // 267 characters.
    const Case cases[] = {
        {L"/media/cd/Tools", L"/media/cd/Skyvane/Skyvane"},
        {L"/Tools", L"/Skyvane/Skyvane"},
        {L"/", L"/Skyvane/Skyvane"},
        {L"Tools", L""},
        {L"", L""},
        {L"/" + std::wstring(259, L'x'), L""},              // folder too long
        {L"/" + std::wstring(250, L'x') + L"/Tools", L""},  // source too long
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SourcePath(c.current, L"Skyvane/Skyvane"), c.expected) << c.current.size();
    }
}

}  // namespace
}  // namespace tavex::vandock
