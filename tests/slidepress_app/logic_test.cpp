// The rules of the Slidepress program apart from its widgets: edit filters, language,
// strings, control state, result messages, destination models, the write probe, the single
// instance, the help opener and the version text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "slidepress/DataFolder.h"
#include "slidepress/TextConvert.h"
#include "slidepress/app/ConvertRun.h"
#include "slidepress/app/DestinationModels.h"
#include "slidepress/app/EditFilters.h"
#include "slidepress/app/HelpOpener.h"
#include "slidepress/app/Language.h"
#include "slidepress/app/SingleInstance.h"
#include "slidepress/app/Strings.h"
#include "slidepress/app/VersionInfoDlg.h"
#include "tests/slidepress/TestSupport.h"

namespace slidepress::app {
namespace {

namespace fs = std::filesystem;
using skvtest::TempDir;
using skvtest::WriteText;

// Builds a run of n copies of one character, so that each case below can fill a field to an exact
// length and therefore an exact byte count.
std::wstring Repeat(wchar_t c, std::size_t n) {
    return std::wstring(n, c);
}

// The limit is counted in encoded bytes, not characters. An ASCII letter is one byte, é two and 日
// three, as the cases show. A refused ASCII keystroke is silent; a refused multi-byte character
// beeps.
TEST(ByteLimitFilter, TypedCharactersAgainstTheRoomLeft) {
    // text is the field's current contents, and selectionStart and selectionLength give the span
    // the typed character replaces, whose bytes no longer count.
    struct Case {
        const char* what;
        std::wstring text;
        std::size_t selectionStart, selectionLength;
        wchar_t typed;
        Verdict expected;
    };
    // Worked numbers against 259: 258 a plus b is 259 and fits; 259 plus b is 260 and is refused.
    // With a 1-character selection, 259 - 1 + 1 = 259 fits. 258 + 2 for é is 260, which beeps. For
    // the selected é, 257 + 2 - 2 + 2 for ü is 259 and fits.
    const Case cases[] = {
        {"259th ASCII character fits", Repeat(L'a', 258), 0, 0, L'b', Verdict::eAccept},
        {"260th is refused without a beep", Repeat(L'a', 259), 0, 0, L'b', Verdict::eRefuse},
        {"a selection gives its bytes back", Repeat(L'a', 259), 10, 1, L'b', Verdict::eAccept},
        {"two-byte letter with one byte left beeps", Repeat(L'a', 258), 0, 0, L'\u00e9',
         Verdict::eRefuseAndBeep},
        {"two-byte letter with two bytes left fits", Repeat(L'a', 257), 0, 0, L'\u00e9',
         Verdict::eAccept},
        {"three-byte character with two bytes left beeps", Repeat(L'a', 257), 0, 0, L'\u65e5',
         Verdict::eRefuseAndBeep},
        {"selected accented letter makes room for another", Repeat(L'a', 257) + L"\u00e9", 257, 1,
         L'\u00fc', Verdict::eAccept},
        {"backspace always passes", Repeat(L'a', 259), 0, 0, L'\b', Verdict::eAccept},
        {"over the limit (set later) nothing printable passes", Repeat(L'a', 300), 0, 0, L'x',
         Verdict::eRefuse},
    };
    // One filter with a 259-byte limit serves every case, so OnChar must not keep state between
    // calls.
    const CByteLimitFilter filter(259);
    for (const auto& c : cases) {
        // The braces build an EditField from the text and its selection, the same shape the paste
        // test passes directly.
        EXPECT_EQ(filter.OnChar(c.typed, {c.text, c.selectionStart, c.selectionLength}), c.expected)
            << c.what;
    }
    // A limit of zero turns the filter off: even 5000 characters plus one more are accepted.
    EXPECT_EQ(CByteLimitFilter(0).OnChar(L'x', {Repeat(L'a', 5000), 0, 0}), Verdict::eAccept)
        << "no limit";
}

// A paste or drop is measured whole against the room left. A paste that does not fit is refused
// with a beep, never cut down to fit.
TEST(ByteLimitFilter, PastesAndDropsAreTakenWholeOrNotAtAll) {
    const CByteLimitFilter filter(259);
    struct Case {
        const char* what;
        std::optional<std::wstring> pasted;
        EditField field;
        Verdict expected;
    };
    // Room after replacing a 10-character selection in 250 characters is 259 - 240 = 19 bytes. So
    // 19 pasted characters fit and 20 do not. No clipboard text also beeps.
    const Case cases[] = {
        {"300 bytes into an empty field", Repeat(L'x', 300), {}, Verdict::eRefuseAndBeep},
        {"259 bytes into an empty field", Repeat(L'x', 259), {}, Verdict::eAccept},
        {"130 two-byte letters are 260 bytes", Repeat(L'\u00e9', 130), {}, Verdict::eRefuseAndBeep},
        {"no text on the clipboard", std::nullopt, {}, Verdict::eRefuseAndBeep},
        {"replacing a selection of 10",
         Repeat(L'x', 19),
         {Repeat(L'a', 250), 0, 10},
         Verdict::eAccept},
        {"one byte more than the room",
         Repeat(L'x', 20),
         {Repeat(L'a', 250), 0, 10},
         Verdict::eRefuseAndBeep},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filter.OnPaste(c.pasted, c.field), c.expected) << c.what;
    }
    // OnReplaceAll measures only the new text, ignoring whatever the field held. The slash plus
    // 258 letters is 259 bytes, and one more letter is 260.
    EXPECT_EQ(filter.OnReplaceAll(L"/" + Repeat(L'p', 258)), Verdict::eAccept);
    EXPECT_EQ(filter.OnReplaceAll(L"/" + Repeat(L'p', 259)), Verdict::eRefuseAndBeep);
}

// Only printable ASCII passes, and a plain space only when the filter allows spaces. Any non-ASCII
// character is refused, including the no-break space U+00A0, while backspace always passes.
TEST(InputControlFilter, PrintableAsciiWithSpacesWhenAllowed) {
    struct Case {
        wchar_t typed;
        bool spacesAllowed;
        Verdict expected;
    };
    // Each case builds its own filter because spacesAllowed is fixed at construction.
    const Case cases[] = {
        {L'a', false, Verdict::eAccept},     {L'!', false, Verdict::eAccept},
        {L'~', false, Verdict::eAccept},     {L' ', true, Verdict::eAccept},
        {L' ', false, Verdict::eRefuse},     {L'\u00e9', true, Verdict::eRefuse},
        {L'\u30d1', true, Verdict::eRefuse}, {L'\b', false, Verdict::eAccept},
        {L'\u00a0', true, Verdict::eRefuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CInputControlFilter(c.spacesAllowed).OnChar(c.typed), c.expected)
            << static_cast<int>(c.typed) << " spaces " << c.spacesAllowed;
    }
    // A filter that allows spaces, as a password field would use: a paste is accepted only when
    // every character of it would be.
    const CInputControlFilter password(true);
    EXPECT_EQ(password.OnPaste(L"pa ss:w@rd"), Verdict::eAccept);
    // One refused character refuses the whole paste, so nothing is inserted partway.
    EXPECT_EQ(password.OnPaste(L"pass\u30ef\u30fc\u30c9"), Verdict::eRefuse) << "refused whole";
    // Unlike the byte limit filter, a missing clipboard text here is a plain refusal without a
    // beep.
    EXPECT_EQ(password.OnPaste(std::nullopt), Verdict::eRefuse);
    EXPECT_EQ(CInputControlFilter(false).OnPaste(L"pa ss"), Verdict::eRefuse);
}

// LcidFromLocaleName gives 0 for locales it does not know, including C and the empty name.
// UiLanguageForLocale folds regional variants onto one table each, for example 2055 onto 1031, and
// falls back to 1033.
TEST(Language, LocaleToUiLanguage) {
    struct Case {
        const char* locale;
        unsigned lcid;
        unsigned language;
    };
    // 1122 is known as a locale id but has no table of its own, so its UI language falls back to
    // 1033.
    const Case cases[] = {
        {"ko_KR.UTF-8", 0, 1033},
        {"en_US.UTF-8", 0, 1033},
        {"ja_JP.UTF-8", 1041, 1041},
        {"de_DE.UTF-8", 1031, 1031},
        {"de_CH.UTF-8", 2055, 1031},
        {"de_AT@euro", 3079, 1031},
        {"fr_CA.UTF-8", 3084, 1036},
        {"fr_MA.UTF-8", 14348, 1036},
        {"it_CH.UTF-8", 2064, 1040},
        {"es_MX.UTF-8", 2058, 3082},
        {"es_ES.UTF-8", 3082, 3082},
        {"nl_BE.UTF-8", 2067, 1043},
        {"zh_CN.UTF-8", 2052, 2052},
        {"zh_SG.UTF-8", 4100, 2052},
        {"zh_TW.UTF-8", 0, 1033},
        {"pt_BR.UTF-8", 0, 1033},
        {"fy_NL.UTF-8", 1122, 1033},
        {"C", 0, 1033},
        {"", 0, 1033},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LcidFromLocaleName(c.locale), c.lcid) << c.locale;
        EXPECT_EQ(UiLanguageForLocale(LcidFromLocaleName(c.locale)), c.language) << c.locale;
    }
    // IsSupportedLocale accepts ids beyond the eight table languages, 1122 among them. Being
    // supported is therefore separate from having its own strings.
    for (unsigned lcid : {1034u, 7180u, 58378u, 58380u, 1122u}) {
        EXPECT_TRUE(IsSupportedLocale(lcid)) << lcid;
    }
    EXPECT_FALSE(IsSupportedLocale(1042)) << "Korean";
}

// Each table language must hold every id listed, and its help-file string must name a page that
// the build generates beside the program.
TEST(Strings, EveryTableHoldsEveryStringAndNamesItsHelpPage) {
    const std::pair<unsigned, const char*> languages[] = {
        {1033, "eng"}, {1031, "deu"}, {1036, "fra"}, {1040, "ita"},
        {1041, "jpn"}, {1043, "nld"}, {2052, "chs"}, {3082, "spa"},
    };
    // The ids the program loads; adding a string to the program without adding it here leaves it
    // unchecked.
    const unsigned ids[] = {1,    2,    3,    4,    9,    10,   11,   12,   13,   14,
                            15,   16,   17,   18,   19,   20,   21,   22,   23,   24,
                            102,  500,  502,  503,  504,  1003, 1004, 1005, 1007, 1008,
                            1012, 1015, 1017, 1018, 1019, 1025, 1033, 1036, 1041, 1044,
                            1046, 1047, 1048, 1050, 1060, 1061, 1062, 1063, 1064, 1065};
    for (const auto& [language, help] : languages) {
        for (unsigned id : ids) {
            EXPECT_TRUE(HasSpString(id, language)) << language << " " << id;
        }
        // The page path is relative, beginning with ./help/, and it is resolved against
        // SLIDEPRESS_OUTPUT_DIR just below.
        const std::wstring page = LoadSpString(kIdHelpFile, language);
        EXPECT_EQ(page, L"./help/slp_help_" + ToWide(help) + L".html");
        EXPECT_TRUE(fs::is_regular_file(fs::path(SLIDEPRESS_OUTPUT_DIR) / ToNarrow(page)))
            << "generated beside the program: " << ToNarrow(page);
    }
    // A few of the reference English and Japanese texts, word for word.
    EXPECT_EQ(LoadSpString(kIdSucceeded, 1033), L"Succeeded to convert and save the file.");
    EXPECT_EQ(LoadSpString(kIdLimitReached, 1033),
              L"Unable to add any more destinations because the registration limit has been "
              L"reached.");
    // The label is stored with its ampersands exactly as the table holds them; the test compares
    // the raw text.
    EXPECT_EQ(LoadSpString(kIdConvertSave, 1033), L"&Convert&&Save");
    EXPECT_EQ(LoadSpString(kIdSucceeded, 1041),
              L"\u30d5\u30a1\u30a4\u30eb\u306e\u5909\u63db\u3068\u4fdd\u5b58\u306b\u6210\u529f"
              L"\u3057\u307e\u3057\u305f\u3002");
    // An unknown id yields an empty string rather than failing, in any language.
    EXPECT_EQ(LoadSpString(9999, 1031), L"") << "no such string";
}

// Outputs follow the order in the comment above. In local mode every server control is off and the
// local folder controls are on, whatever the destination count (3 in the first case). In server
// mode it is the reverse, even with no destinations.
TEST(ControlState, FollowsModeDestinationsAndSource) {
    struct Case {
        const char* what;
        ControlStateInput input;
        ControlState expected;
    };
    // serverList, settings, serverLabel, localFolder, localBrowse, localLabel, display,
    // convert
    const Case cases[] = {
        {"local, no folder",
         {false, 3, true, false},
         {false, false, false, true, true, true, false, false}},
        {"local, folder, no source",
         {false, 0, false, true},
         {false, false, false, true, true, true, true, false}},
        {"local, folder and source",
         {false, 0, false, false},
         {false, false, false, true, true, true, true, true}},
        {"server, no destinations",
         {true, 0, false, false},
         {true, true, true, false, false, false, false, false}},
        {"server, destinations, no source",
         {true, 2, true, true},
         {true, true, true, false, false, false, true, false}},
        {"server, destinations and source",
         {true, 2, true, false},
         {true, true, true, false, false, false, true, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComputeControlState(c.input), c.expected) << c.what;
    }
}

// MessageForResult returns nothing for code 1, so no box is shown. Several codes share one text,
// and any unlisted code, such as 99, falls back to the conversion failure text. Only success uses
// the information icon.
TEST(ResultMessages, EachCodeShowsItsText) {
    struct Case {
        int result;
        const wchar_t* text;  // null: nothing shown
        MessageIcon icon;
    };
    const Case cases[] = {
        {0, L"Succeeded to convert and save the file.", MessageIcon::eInformation},
        {1, nullptr, MessageIcon::eError},
        {10, L"Unable to open the file.", MessageIcon::eError},
        {13, L"Unable to open the file.", MessageIcon::eError},
        {15, L"Unable to open the file.", MessageIcon::eError},
        {12, L"A file with an unsupported format is specified.", MessageIcon::eError},
        {14, L"A file with an unsupported format is specified.", MessageIcon::eError},
        {17, L"Unable to create a folder on the specified path.", MessageIcon::eError},
        {20, L"Failed to save the file.", MessageIcon::eError},
        {21, L"Failed to save the file.", MessageIcon::eError},
        {22, L"Failed to save the file.", MessageIcon::eError},
        {23, L"Failed to save the file.", MessageIcon::eError},
        {30, L"Unable to open the destination folder.", MessageIcon::eError},
        {11, L"Failed to convert the file.", MessageIcon::eError},
        {18, L"Failed to convert the file.", MessageIcon::eError},
        {99, L"Failed to convert the file.", MessageIcon::eError},
    };
    for (const auto& c : cases) {
        const auto message = MessageForResult(c.result);
        if (c.text == nullptr) {
            EXPECT_FALSE(message) << c.result;
            continue;
        }
        ASSERT_TRUE(message) << c.result;
        // The string id is looked up in the 1033 table so the check compares the English wording.
        EXPECT_EQ(LoadSpString(message->stringId, 1033), c.text) << c.result;
        EXPECT_EQ(message->icon, c.icon) << c.result;
    }
}

// Each test gets a fresh temporary folder whose profile file the controller reads and writes, so
// FileBytes can compare the raw file before and after a change.
class DestinationModelTest : public ::testing::Test {
protected:
    // Names and URLs carry the index so profiles stay distinct. With authentication the user name
    // is "user" and the password stays empty.
    ConnectProfileData Profile(int i, bool authentication = false) {
        return {L"Name " + std::to_wstring(i), L"ftp://host/" + std::to_wstring(i) + L"/",
                authentication, authentication ? L"user" : L"", L""};
    }
    // ASSERT_TRUE inside this void helper only returns from the helper, so the calling test goes
    // on after a failed add.
    void Fill(int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(m_profiles.AddConnectProfile(Profile(i)));
        }
    }
    std::string FileBytes() const { return skvtest::ReadAll(m_file); }

    TempDir m_dir;
    fs::path m_file = m_dir / "Slidepress Server List.dat";
    ConnProfController m_profiles{ConnectProfile(m_file, ScrambleKey{})};
};

// Load(-1) selects nothing, so edit is disabled even with a full list. Deleting the last entry
// frees one place. The newly stored profile is appended at index 31, Stored selects it, and the
// list is full again.
TEST_F(DestinationModelTest, NewStopsAt32AndWorksAgainAfterADelete) {
    Fill(kMaxDestinations);
    CDestinationListModel list(m_profiles);
    list.Load(-1);
    EXPECT_FALSE(list.CanAdd());
    EXPECT_FALSE(list.EditEnabled());
    list.Select(31);
    ASSERT_TRUE(list.DeleteSelected());
    EXPECT_TRUE(list.CanAdd());

    CDestinationEditModel edit(m_profiles);
    edit.Clear();
    edit.input = Profile(99);
    ASSERT_TRUE(edit.Store());
    EXPECT_EQ(edit.Index(), 31);
    list.Stored(edit.Index());
    EXPECT_EQ(list.Selected(), 31);
    EXPECT_EQ(list.Names().back(), L"Name 99");
    EXPECT_FALSE(list.CanAdd());
}

// Editing keeps the profile at its index. Deleting clears the selection rather than moving it to a
// neighbour, which disables edit and delete.
TEST_F(DestinationModelTest, SelectionAfterEditAndDelete) {
    Fill(3);
    CDestinationListModel list(m_profiles);
    list.Load(1);
    ASSERT_EQ(list.Selected(), 1);

    CDestinationEditModel edit(m_profiles);
    ASSERT_TRUE(edit.Load(list.Selected()));
    edit.input.dispName = L"Renamed";
    ASSERT_TRUE(edit.Store());
    EXPECT_EQ(edit.Index(), 1) << "the stored profile's index after OK";
    list.Stored(edit.Index());
    EXPECT_EQ(list.Selected(), 1);
    EXPECT_EQ(list.Names(), (std::vector<std::wstring>{L"Name 0", L"Renamed", L"Name 2"}));

    ASSERT_TRUE(list.DeleteSelected());
    EXPECT_EQ(list.Selected(), -1);
    EXPECT_FALSE(list.EditEnabled());
    EXPECT_FALSE(list.DeleteEnabled());
    EXPECT_EQ(list.Names(), (std::vector<std::wstring>{L"Name 0", L"Name 2"}));
    EXPECT_EQ(m_profiles.GetProfileCount(), 2);

    // Loading with an index past the end selects nothing instead of clamping to the last entry.
    list.Load(7);
    EXPECT_EQ(list.Selected(), -1) << "an entry that does not exist selects nothing";
}

// Cancel empties the edit input and writes nothing, so the file bytes stay identical.
TEST_F(DestinationModelTest, CancelAndFailedSavesChangeNothing) {
    Fill(2);
    const std::string before = FileBytes();
    CDestinationEditModel edit(m_profiles);
    ASSERT_TRUE(edit.Load(1));
    edit.input.dispName = L"Changed";
    edit.Cancel();
    EXPECT_EQ(edit.input, ConnectProfileData{});
    EXPECT_EQ(FileBytes(), before);

    // A file that cannot be written: the list stays as it was.
    ConnProfController broken{ConnectProfile(m_dir / "missing" / "x.dat", ScrambleKey{})};
    CDestinationEditModel failing(broken);
    failing.Clear();
    failing.input = Profile(5);
    EXPECT_FALSE(failing.Store());
    EXPECT_EQ(broken.GetProfileCount(), 0);
    EXPECT_EQ(failing.Index(), -1);
}

// A profile needs a display name and a destination. With authentication it also needs a user name,
// but the password may be empty and may contain a space. A backslash share path passes as well as
// an ftp URL.
TEST(DestinationInput, CompletenessRule) {
    struct Case {
        ConnectProfileData input;
        bool complete;
    };
    const Case cases[] = {
        {{L"n", L"ftp://h/", false, L"", L""}, true},
        {{L"", L"ftp://h/", false, L"", L""}, false},
        {{L"n", L"", false, L"", L""}, false},
        {{L"n", L"ftp://h/", true, L"", L""}, false},
        {{L"n", L"ftp://h/", true, L"u", L""}, true},
        {{L"n", L"\\\\h\\s", true, L"u", L"p w"}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsProfileInputComplete(c.input), c.complete)
            << ToNarrow(c.input.dispName) << "|" << ToNarrow(c.input.destination) << "|"
            << c.input.authentication << "|" << ToNarrow(c.input.userName);
    }
}

// The probe creates a folder in the target and removes it again. A path that is a file, or that
// does not exist, yields kResultFolderNotCreated.
TEST(WriteProbe, MakesAndRemovesAFolderOrReports17) {
    TempDir dir;
    EXPECT_EQ(ProbeWritableFolder(ToWide(dir.path().string())), kResultSuccess);
    EXPECT_TRUE(fs::is_empty(dir.path())) << "the probe folder is removed";

    skvtest::WriteAll(dir / "file", "x");
    EXPECT_EQ(ProbeWritableFolder(ToWide((dir / "file").string())), kResultFolderNotCreated);
    EXPECT_EQ(ProbeWritableFolder(ToWide((dir / "missing").string())), kResultFolderNotCreated);

    // A folder with the name of this second exists: the next second's name is used.
    fs::create_directory(dir / "20260102030405");
    // The injected clock returns second 5 on its first call and 6 afterwards. The first name
    // matches the folder made just above, and the probe must ask again.
    int calls = 0;
    const auto clock = [&calls] {
        std::tm t{};
        t.tm_year = 126;
        t.tm_mon = 0;
        t.tm_mday = 2;
        t.tm_hour = 3;
        t.tm_min = 4;
        t.tm_sec = calls++ == 0 ? 5 : 6;
        return t;
    };
    // Two calls prove the probe retried once with the next second's name instead of touching the
    // existing folder.
    EXPECT_EQ(ProbeWritableFolder(ToWide(dir.path().string()), clock), kResultSuccess);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(fs::is_directory(dir / "20260102030405")) << "someone else's folder stays";
    // The probe's own folder, named with the later second, is gone again after success.
    EXPECT_FALSE(fs::exists(dir / "20260102030406"));
}

// The name carries the process id so that concurrent test runs do not meet. A second instance
// reports eOtherRunning and leaves one raise request, which the first takes exactly once.
TEST(SingleInstance, SecondAsksTheFirstToRaiseAndTheNameComesBack) {
    const std::string name = "slidepress-test-" + std::to_string(::getpid());
    auto first = std::make_unique<CSingleInstance>(name);
    ASSERT_EQ(first->Acquire(), CSingleInstance::State::eFirst);
    EXPECT_FALSE(first->TakeRaiseRequests()) << "nobody asked yet";
    CSingleInstance second(name);
    EXPECT_EQ(second.Acquire(), CSingleInstance::State::eOtherRunning);
    EXPECT_TRUE(first->TakeRaiseRequests());
    EXPECT_FALSE(first->TakeRaiseRequests());
    // Destroying the first instance must release the name, so a new one becomes first again.
    first.reset();
    CSingleInstance third(name);
    EXPECT_EQ(third.Acquire(), CSingleInstance::State::eFirst) << "no stale name left";
}

// Instances are per name and display session. Another display gets a window of its own, and ":7.0"
// maps to the same session as ":7", so only the first instance receives the raise request.
TEST(SingleInstance, OnePerDisplaySession) {
    const std::string name = "slidepress-session-test-" + std::to_string(::getpid());
    CSingleInstance first(name, ":7");
    ASSERT_EQ(first.Acquire(), CSingleInstance::State::eFirst);
    CSingleInstance otherDisplay(name, ":8");
    EXPECT_EQ(otherDisplay.Acquire(), CSingleInstance::State::eFirst) << "a window of its own";
    CSingleInstance sameDisplay(name, CSingleInstance::DisplaySession(":7.0", nullptr));
    EXPECT_EQ(sameDisplay.Acquire(), CSingleInstance::State::eOtherRunning);
    EXPECT_TRUE(first.TakeRaiseRequests());
    EXPECT_FALSE(otherDisplay.TakeRaiseRequests());

    const struct {
        const char* x11;
        const char* wayland;
        std::string session;
    } cases[] = {
        {":0", nullptr, ":0"},
        {":0.1", "wayland-0", ":0"},
        {"host.example:10.0", nullptr, "host.example:10"},
        {"/tmp/launch-x/org.x:0", nullptr, "/tmp/launch-x/org.x:0"},
        {"", "wayland-1", "wayland:wayland-1"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CSingleInstance::DisplaySession(c.x11, c.wayland), c.session)
            << (c.x11 ? c.x11 : "(none)");
    }
}

// The help folder is derived from the program path, so it lies under the same prefix. The second
// constructor argument is the folder searched first for help pages, and the launcher callback
// receives the full argv.
TEST(HelpOpener, InstalledProgramFindsItsPagesBelowTheDataFolder) {
    TempDir prefix;
    const fs::path program = prefix / "libexec" / "slidepress";
    const fs::path help = InstalledHelpFolder(program);
    ASSERT_EQ(help.string().rfind(prefix.path().string(), 0), 0u)
        << "the installed help folder is relative to the program: " << help;
    fs::create_directories(program);
    fs::create_directories(help);
    WriteText(help / "slp_help_deu.html", "<title>Hilfe</title>");
    // Without a help folder in the working directory, no page can be found through the relative
    // path by accident.
    ASSERT_FALSE(fs::exists("help")) << "the test runs in a folder without help pages";
    std::vector<std::vector<std::string>> launched;
    CHelpOpener opener(
        [&launched](const std::vector<std::string>& argv) {
            launched.push_back(argv);
            return true;
        },
        program);
    EXPECT_TRUE(opener.Open(1031));
    // A language whose page is missing fails without launching anything: launched holds only the
    // one German call.
    EXPECT_FALSE(opener.Open(1033)) << "no English page installed";
    EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{
                            {"xdg-open", (help / "slp_help_deu.html").string()}}));
    // A page beside the program comes first.
    fs::create_directories(program / "help");
    WriteText(program / "help" / "slp_help_deu.html", "<title>Beside</title>");
    ASSERT_TRUE(opener.Open(1031));
    EXPECT_EQ(launched.back().back(), (program / "help" / "slp_help_deu.html").string());
}

// The opened path is normalised, so the ./ in the table's page string does not appear in the
// argument.
TEST(HelpOpener, OpensThePageOfTheLanguageWithOneArgument) {
    std::vector<std::vector<std::string>> launched;
    CHelpOpener opener(
        [&launched](const std::vector<std::string>& argv) {
            launched.push_back(argv);
            return true;
        },
        SLIDEPRESS_OUTPUT_DIR);
    ASSERT_TRUE(opener.Open(1031));
    ASSERT_TRUE(opener.Open(2052));
    const fs::path here = fs::path(SLIDEPRESS_OUTPUT_DIR).lexically_normal();
    EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{
                            {"xdg-open", (here / "help/slp_help_deu.html").string()},
                            {"xdg-open", (here / "help/slp_help_chs.html").string()}}));
    // When the launcher reports failure, Open reports failure too.
    CHelpOpener failing([](const std::vector<std::string>&) { return false; },
                        SLIDEPRESS_OUTPUT_DIR);
    EXPECT_FALSE(failing.Open(1033));
}

// LaunchDetached finds the program through PATH and passes each argument unchanged, without a
// shell. The semicolon and $( ) reach the stub literally. The stub writes to a .tmp file and
// renames it, so the test never reads a half-written record.
TEST(HelpOpener, StartsXdgOpenFromPathWithoutAShell) {
    TempDir dir;
    const fs::path record = dir / "record";
    const fs::path stub = dir / "bin" / "xdg-open";
    skvtest::WriteAll(stub, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                record.string() + ".tmp\nmv " + record.string() + ".tmp " +
                                record.string() + "\n");
    ::chmod(stub.c_str(), 0755);
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);
    // PATH is restored right after the launch, since the program lookup happens at launch time.
    const bool started = LaunchDetached({"xdg-open", "/tmp/a page; $(touch x) .html"});
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(started);
    // Polls for up to 100 × 50 ms, five seconds, because the launched process runs detached.
    for (int i = 0; i < 100 && !fs::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(skvtest::ReadAll(record), "/tmp/a page; $(touch x) .html\n");
    // A program not found on PATH makes LaunchDetached return false.
    EXPECT_FALSE(LaunchDetached({"slidepress-no-such-program"}));
}

// VersionText drops a leading UTF-8 byte order mark and decodes the notice as UTF-8. It puts the
// version line and CRLF first, and keeps that line even when the notice is empty.
TEST(VersionDialogText, VersionLineThenTheNotice) {
    EXPECT_EQ(VersionText("\xEF\xBB\xBFNotice \xC3\xA9"), L"Version  1.1.1.0\r\nNotice \u00e9");
    EXPECT_EQ(VersionText(""), L"Version  1.1.1.0\r\n");
}

}  // namespace
}  // namespace slidepress::app
