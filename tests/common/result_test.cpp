/*
 * Checks CResult, which keeps an ordered list of entries, each holding a code, the message built
 * for that code and a copy of the projector it concerns. Messages come from CMessageByLocale, and
 * FillResultMessage fills their %1 marker with a label. AddWithText takes the label as given; Add
 * uses the projector's code, name or address, whichever comes first and is not empty. Other tests
 * fix the class of every code, the copy, assignment, append and per-projector extraction of
 * entries, and the log line each entry writes. The expected texts are the English ones.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/MessageByLocale.h"
#include "common/Projector.h"
#include "common/ProjectorImpl.h"
#include "common/Result.h"
#include "tests/support/LogCapture.h"

namespace tavex::pathwick::common {
namespace {

// Code 13 shows message 8, whose remedy block holds lines 39, 40, 41 and 176.
const std::wstring kRemedy13 =
    L"- Check the projector's power is on.\n"
    L"- Check the projector's input is set to [Network PC].\n"
    L"- Check the projector is connected to the network.\n"
    L"- Check that the port number of the projector and this application are correct.\n";

// Only the name is set, so Add would use the name as the label, because the code is empty.
CProjectorImpl Named(const std::wstring& name) {
    CProjectorImpl p;
    p.SetName(name);
    return p;
}

TEST(ResultMessages, WorkedExamples) {
    struct Case {
        const char* what;
        std::int32_t code;
        std::wstring label;  // through AddWithText
        std::wstring expected;
    };
    // A message with a remedy block is laid out as CAUSE, the cause, a blank line, QUICK SOLUTION,
    // then the remedy lines; code 58 has no block and is just its text. An empty label drops the
    // whole "(%1)" group but leaves the space before it. A 40-character label is cut to its first
    // 32 characters: 26 letters plus 6 digits. A "%1" inside the label is not filled again.
    const Case cases[] = {
        {"code 58: no remedy block", 58, L"ROOM-A",
         L"Failed to transfer screen to projector (ROOM-A).\nProjection will be cancelled."},
        {"code 13 with a label", 13, L"ROOM-A",
         L"CAUSE\nFailed to project to projector (ROOM-A).\n\nQUICK SOLUTION\n" + kRemedy13},
        {"code 13 with an empty label drops \"(%1)\"", 13, L"",
         L"CAUSE\nFailed to project to projector .\n\nQUICK SOLUTION\n" + kRemedy13},
        {"a label of 40 characters is cut to 32", 13, L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789wxyz",
         L"CAUSE\nFailed to project to projector (ABCDEFGHIJKLMNOPQRSTUVWXYZ012345).\n\n"
         L"QUICK SOLUTION\n" +
             kRemedy13},
        {"a label holding \"%1\" is put in once", 13, L"a%1b",
         L"CAUSE\nFailed to project to projector (a%1b).\n\nQUICK SOLUTION\n" + kRemedy13},
        {"code 53: remedy lines 69, 140 and 141", 53, L"",
         L"CAUSE\nThis application is already running.\n\nQUICK SOLUTION\n"
         L"- Multiple starts of this application is unavailable.\n"
         L"- Unable to use this application and Pathwick Kelda at the same time.\n"
         L"- If Pathwick Kelda is running, finish it and then start this application.\n"},
        {"remedy lines are filled too", 65, L"wlan0",
         L"CAUSE\nUnable to restore the settings of the wireless network adapter (wlan0) used for "
         L"projection on the [Communication Mode: Adhoc] projector.\n\nQUICK SOLUTION\n"
         L"- There is a possibility that connection to the internet or the intranet is "
         L"unavailable. Review the settings of wireless network adapter (wlan0).\n"
         L"- Restart this application.\n"},
        {"an unknown code shows message 30", 87, L"x",
         L"CAUSE\nA fatal error has occurred.\nClosing this application.\n\nQUICK SOLUTION\n"
         L"- Restart this application and perform projection again.\n"
         L"- Restart the computer then start this application and then perform projection.\n"},
        {"codes 84 to 86 have no message", 85, L"x", L""},
    };
    for (const Case& c : cases) {
        CResult result;
        result.AddWithText(c.code, c.label, nullptr);
        EXPECT_EQ(result.GetFirstMessage(), c.expected) << c.what;
        // Each case adds one entry, so GetMessages holds exactly that message; for codes 84 to 86
        // the entry still exists, with an empty message.
        EXPECT_EQ(result.GetMessages(), std::vector<std::wstring>{c.expected}) << c.what;
    }
}

TEST(ResultMessages, AddTakesTheLabelCodeThenNameThenAddress) {
    struct Case {
        const wchar_t* code;
        const wchar_t* name;
        const wchar_t* address;
        const wchar_t* firstLine;
    };
    // The label is the first non-empty field among code, name and address; with all three empty,
    // the "(%1)" group is dropped, as for an empty label.
    const Case cases[] = {
        {L"1234", L"ROOM-A", L"10.0.0.1", L"Failed to transfer screen to projector (1234)."},
        {L"", L"ROOM-A", L"10.0.0.1", L"Failed to transfer screen to projector (ROOM-A)."},
        {L"", L"", L"10.0.0.1", L"Failed to transfer screen to projector (10.0.0.1)."},
        {L"", L"", L"", L"Failed to transfer screen to projector ."},
    };
    for (const Case& c : cases) {
        CProjectorImpl p;
        p.SetCode(c.code);
        p.SetName(c.name);
        p.SetIPAddress(c.address);
        CResult result;
        result.Add(58, &p);
        EXPECT_EQ(result.GetFirstMessage(),
                  std::wstring(c.firstLine) + L"\nProjection will be cancelled.");
    }
    CResult result;
    // A null projector is accepted and gives the same text as a projector with all three fields
    // empty.
    result.Add(58, nullptr);
    EXPECT_EQ(result.GetFirstMessage(),
              L"Failed to transfer screen to projector .\nProjection will be cancelled.");
}

TEST(ResultMessages, FillKeepsABareMarkerWhenTheLabelIsEmpty) {
    // Each "(%1)" group is removed with its parentheses, and a bare %1 stays: "a (%1) b %1 c(%1)"
    // becomes "a  b %1 c", where the double space is left around the removed group. A label that
    // is itself "%1" goes in once for each marker and is not expanded again.
    EXPECT_EQ(FillResultMessage(L"a (%1) b %1 c(%1)", L""), L"a  b %1 c");
    EXPECT_EQ(FillResultMessage(L"%1%1", L"%1"), L"%1%1");
    EXPECT_EQ(FillResultMessage(L"no marker", L"x"), L"no marker");
}

// The class of every code 0-86 and a few outside, as the code table fixes it.
TEST(ResultClasses, EveryCodeFallsInItsClass) {
    // Together with the warning range 74 to 83, these sets cover 1 to 83 with no overlap. Code 0,
    // negative codes and codes from 84 up belong to no class.
    std::set<int> internal{1, 2, 3, 4, 5, 6};
    std::set<int> fatal{7, 41, 44, 49, 50, 51, 52, 59};
    for (int c = 27; c <= 38; ++c)
        fatal.insert(c);
    std::set<int> error{39, 40, 42, 43, 45, 46, 47, 48};
    for (int c = 8; c <= 26; ++c)
        error.insert(c);
    for (int c = 53; c <= 58; ++c)
        error.insert(c);
    for (int c = 60; c <= 73; ++c)
        error.insert(c);
    for (int code = -2; code <= 88; ++code) {
        CResult result;
        result.AddWithText(code, L"x", nullptr);
        const bool isInternal = internal.count(code) != 0;
        const bool isFatal = fatal.count(code) != 0;
        const bool isError = error.count(code) != 0;
        const bool isWarning = code >= 74 && code <= 83;
        EXPECT_EQ(result.HasInternalError(), isInternal) << code;
        EXPECT_EQ(result.HasFatalError(), isFatal) << code;
        EXPECT_EQ(result.HasNormalError(), isError) << code;
        // IsError is true for warnings as well, which means for every code from 1 to 83.
        EXPECT_EQ(result.IsError(), code >= 1 && code <= 83) << code;
        // The bools add as 0 or 1, so this asserts that each code from 1 to 83 is in exactly one
        // class and every other code is in none.
        EXPECT_EQ(isInternal + isFatal + isError + isWarning, code >= 1 && code <= 83 ? 1 : 0)
            << code;
    }
}

TEST(ResultClasses, EmptyRecord) {
    const CResult result;
    // With no entries, GetFirstCode still reports 3, an internal code, yet IsError is false
    // because no entry exists.
    EXPECT_EQ(result.GetFirstCode(), 3);
    EXPECT_FALSE(result.IsError());
    EXPECT_TRUE(result.GetCodes().empty());
    EXPECT_TRUE(result.GetFirstMessage().empty());
}

TEST(ResultRecord, EntriesStayTogetherAndCopiesAreDeep) {
    CProjectorImpl a = Named(L"a");
    a.SetInternalUniqueID(L"A");
    CResult result;
    result.Add(13, &a);
    // Code 84 has an empty message but still adds an entry, with its own projector copy, so codes,
    // messages and projectors stay matched by position.
    result.AddWithText(84, L"trace", nullptr);
    EXPECT_EQ(result.GetCodes(), (std::vector<std::int32_t>{13, 84}));
    EXPECT_EQ(result.GetFirstCode(), 13);
    EXPECT_EQ(result.GetMessages().size(), 2u);

    CScopedProjectorList snapshots;
    snapshots.get() = result.GetProjectors();
    ASSERT_EQ(snapshots.get().size(), 2u);
    EXPECT_EQ(snapshots.get().front()->GetName(), L"a");
    // The entry added with nullptr carries an empty projector record rather than none.
    EXPECT_TRUE(snapshots.get().back()->IsEmpty());

    // Clearing the source after copying shows the copy keeps its own entries and projector copies,
    // down to the internal unique id.
    const CResult copy(result);
    result.Clear();
    EXPECT_TRUE(result.GetCodes().empty());
    EXPECT_EQ(copy.GetCodes(), (std::vector<std::int32_t>{13, 84}));
    CScopedProjectorList copied;
    copied.get() = copy.GetProjectors();
    EXPECT_EQ(copied.get().front()->GetInternalUniqueID(), L"A");

    CResult assigned;
    assigned.AddWithText(70, L"", nullptr);
    // Assignment replaces the existing code-70 entry instead of adding to it.
    assigned = copy;
    EXPECT_EQ(assigned.GetCodes(), copy.GetCodes());
    EXPECT_EQ(assigned.GetFirstMessage(), copy.GetFirstMessage());
}

TEST(ResultRecord, Append) {
    CResult base;
    base.AddWithText(13, L"one", nullptr);
    const std::wstring baseFirst = base.GetFirstMessage();

    // Appending an empty result changes neither the codes nor the first message.
    base.Append(CResult());
    EXPECT_EQ(base.GetCodes(), (std::vector<std::int32_t>{13}));
    EXPECT_EQ(base.GetFirstMessage(), baseFirst);

    CProjectorImpl p = Named(L"two");
    CResult other;
    other.Add(58, &p);
    other.AddWithText(82, L"", nullptr);
    base.Append(other);
    EXPECT_EQ(base.GetCodes(), (std::vector<std::int32_t>{13, 58, 82}));
    EXPECT_EQ(base.GetFirstCode(), 13);
    // After the append, GetFirstCode still reports 13, while GetFirstMessage reports the appended
    // result's first message, the one for code 58.
    EXPECT_EQ(base.GetFirstMessage(), other.GetFirstMessage());
    EXPECT_EQ(base.GetMessages().size(), 3u);
    CScopedProjectorList snapshots;
    snapshots.get() = base.GetProjectors();
    // The second projector copy belongs to the first appended entry, code 58.
    EXPECT_EQ((*std::next(snapshots.get().begin()))->GetName(), L"two");
    EXPECT_EQ(other.GetCodes().size(), 2u);  // the argument was a copy
}

// Extraction matches the internal unique id exactly, so b's entry, whose id differs only in case,
// stays out. Matching entries are copied to out in their order, messages included, and the source
// keeps all three entries, which messages[2] below relies on.
TEST(ResultRecord, ExtractByProjectorMatchesTheInternalUniqueId) {
    CProjectorImpl a = Named(L"a");
    a.SetInternalUniqueID(L"ID-1");
    CProjectorImpl b = Named(L"b");
    b.SetInternalUniqueID(L"id-1");  // case matters
    CResult result;
    result.Add(13, &a);
    result.Add(14, &b);
    result.AddWithText(58, L"again", &a);

    CResult out;
    result.ExtractByProjector(&a, out);
    EXPECT_EQ(out.GetCodes(), (std::vector<std::int32_t>{13, 58}));
    const std::vector<std::wstring> messages = result.GetMessages();
    EXPECT_EQ(out.GetMessages(), (std::vector<std::wstring>{messages[0], messages[2]}));
    EXPECT_EQ(out.GetFirstMessage(), messages[0]);

    CProjectorImpl nobody;
    nobody.SetInternalUniqueID(L"none");
    CResult untouched;
    untouched.AddWithText(70, L"", nullptr);
    // With no matching entry, the target keeps its existing entry and nothing is added.
    result.ExtractByProjector(&nobody, untouched);
    EXPECT_EQ(untouched.GetCodes(), (std::vector<std::int32_t>{70}));
}

TEST(ResultLog, EachEntryIsLoggedAtTheLevelOfItsClass) {
    struct Case {
        std::int32_t code;
        const char* level;  // empty: nothing is logged
        const char* text;
    };
    const Case cases[] = {
        {3, "[FATAL ", "\n[Internal] CAUSE\nA fatal error"},
        {7, "[FATAL ", "\nFailed to read the configuration file.\n"},
        {58, "[ERROR ", "\nFailed to transfer screen to projector (x).\n"},
        {82, "[WARNING ", "\nCAUSE\nSound output cannot be performed"},
        {84, "[TRACE ", "\n\n"},
        {85, "", ""},
        {0, "", ""},
    };
    for (const Case& c : cases) {
        std::string out;
        {
            // The capture lives only for this block, so it takes only what this one AddWithText
            // logs.
            skvtest::LogCapture capture;
            CResult result;
            result.AddWithText(c.code, L"x", nullptr);
            out = capture.Take();
        }
        if (c.level[0] == '\0') {
            EXPECT_EQ(out, "") << c.code;
            continue;
        }
        // The level tag is found first and the function name is searched after it, so the text
        // compared belongs to that entry's line.
        const std::string function = "func=tavex::pathwick::common::CResult::StoreDebugLog ";
        const std::size_t line = out.find(c.level);
        ASSERT_NE(line, std::string::npos) << c.code << out;
        const std::size_t func = out.find(function, line);
        ASSERT_NE(func, std::string::npos) << c.code << out;
        EXPECT_EQ(out.compare(func + function.size(), std::string(c.text).size(), c.text), 0)
            << c.code << out;
    }
}

TEST(ResultLog, FatalCodesAndUnknownCodesLogTheirId) {
    // A fatal code and two unknown codes each log at FATAL with " id=<code>" and return the
    // fatal-error text.
    for (std::int32_t code : {27, 99, -1}) {
        skvtest::LogCapture capture;
        const std::wstring message = CMessageByLocale::GetMessageW(code);
        const std::string out = capture.Take();
        EXPECT_NE(out.find(" id=" + std::to_string(code) + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("[FATAL "), std::string::npos) << out;
        EXPECT_NE(message.find(L"A fatal error has occurred."), std::wstring::npos);
    }
    // Code 7 is fatal yet logs no id, so the id line depends on the code looked up, not only on
    // its class.
    for (std::int32_t code : {7, 3, 13}) {
        skvtest::LogCapture capture;
        CMessageByLocale::GetMessageW(code);
        EXPECT_EQ(capture.Take().find("id="), std::string::npos) << code;
    }
}

}  // namespace
}  // namespace tavex::pathwick::common
