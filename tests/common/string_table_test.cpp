/*
 * Checks the compiled string tables. The English source lists exactly the required ids, and each
 * other language holds every one of them with the same number of %1 markers and newlines and the
 * same "- " prefix. Selected English texts must match word for word. StringTableLanguageFor maps
 * any language id to one of the eight tables, falling back to English, and LoadResourceString
 * gives an empty string for an id the table lacks. The last test runs a separate probe program
 * with only LANG set, to see that the environment picks the table.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/StringTable.h"
#include "resources/strings/StringTableData.h"

namespace tavex::pathwick::common {
namespace {

// The language ids with a table of their own; their count must equal the number of table sources.
constexpr std::uint16_t kTableLanguages[] = {1033, 1041, 1031, 1036, 1040, 3082, 1043, 2052};

// Every string id the table must hold.
constexpr std::uint32_t kRequiredIds[] = {
    4,   6,   8,   9,   13,  14,  16,  17,  18,  19,  20,  21,  22,  23,  26,  27,  28,  30,
    33,  37,  38,  39,  40,  41,  42,  43,  44,  47,  48,  49,  50,  51,  52,  55,  56,  57,
    58,  59,  60,  61,  62,  65,  67,  68,  69,  70,  71,  77,  78,  79,  80,  81,  82,  83,
    84,  86,  87,  88,  89,  91,  92,  93,  94,  96,  97,  98,  99,  100, 101, 102, 103, 104,
    105, 106, 108, 111, 112, 114, 116, 117, 118, 119, 120, 121, 123, 125, 126, 129, 130, 135,
    136, 137, 140, 141, 142, 146, 149, 161, 162, 163, 164, 172, 173, 174, 176};

// Some Skyvane string ids with their reference English text, word for word.
const std::map<std::uint32_t, std::wstring>& ReferenceEnglish() {
    // The comparison is exact, so the trailing space in text 18 and the single backslash in text
    // 142 are part of what is checked.
    static const std::map<std::uint32_t, std::wstring> texts = {
        {4,
         L"Sound output cannot be performed when projecting on multiple projectors.\n"
         L"Sound output will be suspended temporarily."},
        {8, L"Failed to project to projector (%1)."},
        {18,
         L"Cannot start projection because unable to switch projector (%1) to network "
         L"input. "},
        {30, L"A fatal error has occurred.\nClosing this application."},
        {33, L"Searching for a projector."},
        {77, L"Enter projector's ID code, name or IP addr."},
        {84, L"Projector list"},
        {103, L"Cancel"},
        {123, L"QUICK SOLUTION"},
        {125, L"CAUSE"},
        {142, L"en\\"},
        {172, L"Are you sure you want to disconnect the projection and close the application?"},
        {176, L"- Check that the port number of the projector and this application are correct."},
    };
    return texts;
}

// The ids of the English table, read from its source.
std::vector<std::uint32_t> EnglishIds() {
    std::vector<std::uint32_t> ids;
    // Each non-empty line of the English source that does not start with '#' begins with its id;
    // stoul reads that leading number, ignores the rest of the line and throws if the line starts
    // with no number.
    for (const auto& source : tavex::resources::StringTableSources()) {
        if (source.languageId != kEnglishLanguageId)
            continue;
        const std::string text = source.text;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(start, end - start);
            if (!line.empty() && line[0] != '#')
                ids.push_back(std::stoul(line));
            // end + 1 skips the newline; on a last line without one, it moves past the end and the
            // loop stops.
            start = end + 1;
        }
    }
    return ids;
}

std::size_t Count(const std::wstring& text, const std::wstring& part) {
    std::size_t n = 0;
    // The search restarts one character after each match, so overlapping matches count: "aaa"
    // holds "aa" twice.
    for (auto at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(StringTable, EveryLanguageHoldsEveryIdWithTheSameShape) {
    const std::vector<std::uint32_t> ids = EnglishIds();
    // The English source must list exactly these ids, in this order, with nothing extra.
    ASSERT_EQ(ids, std::vector<std::uint32_t>(std::begin(kRequiredIds), std::end(kRequiredIds)));
    ASSERT_EQ(tavex::resources::StringTableSources().size(), std::size(kTableLanguages));
    for (std::uint16_t language : kTableLanguages) {
        // A language that has its own table maps to itself.
        ASSERT_EQ(StringTableLanguageFor(language), language);
        for (std::uint32_t id : ids) {
            const std::wstring english = LoadResourceString(id, kEnglishLanguageId);
            const std::wstring text = LoadResourceString(id, language);
            SCOPED_TRACE(::testing::Message() << "language " << language << " id " << id);
            ASSERT_FALSE(text.empty());
            // Translations keep the English marker count, line count and "- " prefix, so a filled
            // and assembled message keeps the layout the result tests show.
            EXPECT_EQ(Count(text, L"%1"), Count(english, L"%1"));
            EXPECT_EQ(Count(text, L"\n"), Count(english, L"\n"));
            EXPECT_EQ(text.starts_with(L"- "), english.starts_with(L"- "));
            // The listed ids may read the same as English in another language; every other id in a
            // non-English table must differ from the English text.
            if (language != kEnglishLanguageId && id != 102 && id != 83 && id != 86 && id != 125 &&
                id != 126 && id != 82 && id != 78 && id != 97) {
                EXPECT_NE(text, english);  // translated
            }
        }
    }
}

TEST(StringTable, EnglishTextsMatchTheReferenceTexts) {
    for (const auto& [id, text] : ReferenceEnglish()) {
        EXPECT_EQ(LoadResourceString(id, kEnglishLanguageId), text) << id;
    }
}

TEST(StringTable, HelpSubfolderOfEachLanguage) {
    const std::map<std::uint16_t, std::wstring> folders = {
        {1033, L"en\\"}, {1041, L"ja\\"}, {1031, L"de\\"}, {1036, L"fr\\"},
        {1040, L"it\\"}, {3082, L"es\\"}, {1043, L"nl\\"}, {2052, L"zh\\"}};
    for (const auto& [language, folder] : folders) {
        // Id 142 holds each language's help subfolder, ending in a backslash.
        EXPECT_EQ(LoadResourceString(142, language), folder) << language;
    }
}

TEST(StringTable, LanguagesFallBackToEnglishAndMissingIdsAreEmpty) {
    struct Case {
        std::uint16_t language;
        std::uint16_t table;
    };
    // Each case pairs a language id with the table it must resolve to: either a related table, or
    // English when no table fits, with 0 also going to English.
    const Case cases[] = {
        {2055, 1031},                 // German (Switzerland)
        {1122, 1036},                 // listed with French
        {58380, 1036}, {2058, 3082},  // Spanish (Mexico)
        {4100, 2052},  {2067, 1043},
        {1033, 1033},  {2057, 1033},  // English (UK) has no table of its own
        {1042, 1033},                 // Korean: not supported
        {1028, 1033},                 // traditional Chinese: not supported
        {0, 1033},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringTableLanguageFor(c.language), c.table) << c.language;
        // Loading through a mapped language id must give the same text as loading from its table
        // directly.
        EXPECT_EQ(LoadResourceString(103, c.language), LoadResourceString(103, c.table));
    }
    // An id the table lacks gives an empty string, in a non-English table too, rather than
    // failing.
    EXPECT_EQ(LoadResourceString(1, kEnglishLanguageId), L"");
    EXPECT_EQ(LoadResourceString(999999, 1031), L"");
}

// Runs the probe with only LANG set and returns what it prints.
std::string RunProbe(const char* lang) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // The child's environment holds LANG alone, so no LC_ALL, LC_MESSAGES or LANGUAGE variable
        // from the test run can override it.
        const std::string langVariable = std::string("LANG=") + lang;
        char* const argv[] = {const_cast<char*>(COMMON_LANGUAGE_PROBE), nullptr};
        char* const envp[] = {const_cast<char*>(langVariable.c_str()), nullptr};
        ::execve(COMMON_LANGUAGE_PROBE, argv, envp);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    // The parent closes its write end first, so read sees end of file once the child exits instead
    // of blocking forever.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A probe that could not be started exits with 127, which makes this check fail.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << lang;
    return out;
}

TEST(StringTable, TheEnvironmentsLanguagePicksTheTable) {
    // The probe prints the filled message for projector ROOM-A, then "|" and the help subfolder;
    // the German text shows the German table was picked.
    EXPECT_EQ(RunProbe("de_DE.UTF-8"),
              "URSACHE\nProjektion auf Projektor (ROOM-A) fehlgeschlagen.\n\n"
              "SCHNELLE LÖSUNG\n"
              "- Prüfen Sie, ob der Projektor eingeschaltet ist.\n"
              "- Prüfen Sie, ob der Eingang des Projektors auf [Network PC] eingestellt ist.\n"
              "- Prüfen Sie, ob der Projektor mit dem Netzwerk verbunden ist.\n"
              "- Prüfen Sie, ob die Portnummern des Projektors und dieser Anwendung "
              "übereinstimmen.\n|de\\");
    EXPECT_EQ(RunProbe("ko_KR.UTF-8"),
              "CAUSE\nFailed to project to projector (ROOM-A).\n\nQUICK SOLUTION\n"
              "- Check the projector's power is on.\n"
              "- Check the projector's input is set to [Network PC].\n"
              "- Check the projector is connected to the network.\n"
              "- Check that the port number of the projector and this application are "
              "correct.\n|en\\");
    // Only the start is compared: the two characters take 3 bytes each in UTF-8, plus the newline,
    // which makes 7 bytes, so the output must be UTF-8.
    EXPECT_EQ(RunProbe("ja_JP.UTF-8").substr(0, 7), "原因\n");
}

}  // namespace
}  // namespace tavex::pathwick::common
