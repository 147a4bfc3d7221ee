/*
 * Tests the debug log: its quoted, comma-separated line format, which flag values open the file
 * and let which lines through, the "-LOG" command-line switch, appending across runs, cutting long
 * messages, whole lines from concurrent threads, and the translation of Windows-style format
 * conversions. The fixture reads the file back as CRLF-terminated lines. TearDown closes the log
 * after every test so its process-wide state does not carry into the next one.
 */
#include "slidepress/DebugLog.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "TestSupport.h"

using namespace slidepress;
using skvtest::ReadAll;
using skvtest::TempDir;

namespace {

// Regex for the quoted timestamp that begins every line: date with slashes, then time with
// milliseconds.
const std::string kTime = R"("\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3}")";

class DebugLogTest : public ::testing::Test {
protected:
    void TearDown() override { CloseDebugLog(); }
    std::filesystem::path LogPath() const { return m_dir / "Slidepress.log"; }
    // Splits on CRLF only; a trailing fragment without CRLF is kept with an "<unterminated>"
    // prefix so it fails any expected pattern instead of vanishing.
    std::vector<std::string> Lines() const {
        std::string text = ReadAll(LogPath());
        std::vector<std::string> lines;
        std::size_t pos = 0;
        while (pos < text.size()) {
            auto end = text.find("\r\n", pos);
            if (end == std::string::npos) {
                lines.push_back("<unterminated>" + text.substr(pos));
                break;
            }
            lines.push_back(text.substr(pos, end - pos));
            pos = end + 2;
        }
        return lines;
    }
    TempDir m_dir;
};

}  // namespace

TEST_F(DebugLogTest, LinesHaveTheQuotedCommaSeparatedForm) {
    InitDebugLog(3, LogPath());
    LogStart("ConvertController::ConvertionStart");
    LogEnd("ConvertController::ConvertionStart");
    LogEndLine("fnsdExecuteCopying", 321);
    // In the narrow form %s takes a narrow string and %S a wide one, and both must come out as
    // plain text.
    LogError("actSendingFTP", "InternetConnectW() failed. (%d) %s %S", 12, "narrow", L"wide");
    // In the wide form the roles swap: %s is wide and %S narrow. The non-ASCII path must reach the
    // file as UTF-8 bytes, spelled out in the expected pattern.
    LogInfo(L"fnjgConvetPptToJpeg", L"PptToJpeg:Src[%s]. %S %d", L"/tmp/Vortrag \u00e4\u20ac.pptx",
            "n", 7);
    const std::string expected[] = {
        kTime + R"(,"ConvertController::ConvertionStart","Start")",
        kTime + R"(,"ConvertController::ConvertionStart","End")",
        kTime + R"(,"fnsdExecuteCopying","End","Line = 321")",
        kTime +
            R"(,"actSendingFTP","\[Error\]","InternetConnectW\(\) failed\. \(12\) narrow wide")",
        kTime + "," + R"("fnjgConvetPptToJpeg","\[Info\]","PptToJpeg:Src\[/tmp/Vortrag )" +
            "\xc3\xa4\xe2\x82\xac" + R"(\.pptx\]\. n 7")",
    };
    auto lines = Lines();
    // Asserted first so the loop cannot index past the expected array.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i]))) << lines[i];
    }
}

TEST_F(DebugLogTest, FlagsSelectTheLinesAndOnlyOneOrThreeOpenTheFile) {
    struct Case {
        int flags;
        bool fileMade;
        std::size_t lines;  // of one start, one error and one info line
    } cases[] = {{0, false, 0}, {2, false, 0}, {1, true, 2}, {3, true, 3}};
    for (const auto& c : cases) {
        std::filesystem::remove(LogPath());
        InitDebugLog(c.flags, LogPath());
        LogStart("f");
        LogError("f", "e");
        LogInfo(L"f", L"i");
        CloseDebugLog();
        EXPECT_EQ(std::filesystem::exists(LogPath()), c.fileMade) << c.flags;
        if (c.fileMade) {
            EXPECT_EQ(Lines().size(), c.lines) << c.flags;
        }
    }
}

TEST_F(DebugLogTest, OnlyTheExactLogCommandLineSwitchesItOn) {
    struct Case {
        std::vector<const char*> argv;
        bool on;
    } cases[] = {
        {{"slidepress"}, false},
        {{"slidepress", "-LOG"}, true},
        {{"slidepress", "-log"}, true},
        {{"slidepress", "-Log"}, true},
        {{"slidepress", "-LOG", "more"}, false},
        {{"slidepress", "-LOGS"}, false},
        {{"slidepress", "LOG"}, false},
        {{"slidepress", " -LOG"}, false},
    };
    // From the cases: the switch must be the only argument and match "-LOG" ignoring case, with
    // nothing added around it.
    for (const auto& c : cases) {
        std::filesystem::remove(LogPath());
        InitDebugLogFromCommandLine(static_cast<int>(c.argv.size()), c.argv.data(), LogPath());
        LogStart("CSlidepressDlg::OnInitDialog");
        CloseDebugLog();
        EXPECT_EQ(std::filesystem::exists(LogPath()), c.on) << c.argv.back();
    }
}

TEST_F(DebugLogTest, RunsAppendAndLaterInitChangesOnlyTheFlags) {
    InitDebugLog(3, LogPath());
    LogStart("first");
    // A second init while the log is open changes only the flags. The new path is ignored, so
    // other.log never appears, and flag 1 filters out "dropped".
    InitDebugLog(1, m_dir / "other.log");  // file stays, start lines stop
    LogStart("dropped");
    LogError("second", "x");
    CloseDebugLog();
    // Reopening appends rather than truncating, so lines from both runs remain.
    InitDebugLog(3, LogPath());
    LogEnd("third");
    CloseDebugLog();
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("\"first\""), std::string::npos);
    EXPECT_NE(lines[1].find("\"second\""), std::string::npos);
    EXPECT_NE(lines[2].find("\"third\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "other.log"));
}

TEST_F(DebugLogTest, LongMessagesAreCutAndThreadsWriteWholeLines) {
    InitDebugLog(3, LogPath());
    std::string longText(5000, 'x');
    LogError("f", "%s", longText.c_str());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                LogInfo(L"worker", L"thread %d line %d", t, i);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    auto lines = Lines();
    // One long error line plus 4 threads × 200 lines gives 801. Every later line matching the full
    // pattern shows no writes interleaved within a line.
    ASSERT_EQ(lines.size(), 801u);
    EXPECT_LT(lines[0].size(), 1100u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(
            lines[i], std::regex(kTime + R"(,"worker","\[Info\]","thread \d line \d+")")))
            << lines[i];
    }
}

TEST(FormatTranslation, FollowsWindowsRulesForTextConversions) {
    // Wide %s and %c become %ls and %lc, while %S and %C become narrow %s and %c. Explicit hs/ls,
    // flags, widths, %% and non-text conversions stay. "%%s" is a literal percent sign followed by
    // s.
    EXPECT_EQ(TranslateWideFormat(L"%s %S %c %C %ls %hs %5.2f %% %-10s %d"),
              L"%ls %s %lc %c %ls %hs %5.2f %% %-10ls %d");
    EXPECT_EQ(TranslateNarrowFormat("%s %S %C %ls %%s"), "%s %ls %lc %ls %%s");
}
