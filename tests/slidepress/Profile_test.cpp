/*
 * Tests the connection-profile store end to end: ConnectProfile turns records into tagged text,
 * scrambles it with a ScrambleKey and writes the list file, while ConnProfController holds the
 * list in memory and writes the file when records are added, changed or deleted. The ProfileTest
 * fixture gives each test a fresh TempDir and the C locale, and builds controllers on one list
 * file so that a second controller can reread what the first one saved. In-process tests check
 * round trips, refused control characters, record numbering, backups and failed saves.
 * ProfileWriter runs the separate writer program through pipes to test locking, interleaved
 * changes, killed saves and ownership errors. The last two tests check the scrambler and the
 * data-folder choice on their own.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <future>
#include <set>

#include "TestSupport.h"
#include "slidepress/ConnectProfile.h"
#include "slidepress/DataFolder.h"
#include "slidepress/DebugLog.h"
#include "slidepress/SlidepressSettings.h"
#include "slidepress/TextConvert.h"
#include "slidepress/VellCrypt.h"

using namespace slidepress;
using skvtest::ReadAll;
using skvtest::TempDir;
using skvtest::WriteAll;

namespace {

ConnectProfileData Profile(int i) {
    ConnectProfileData p;
    p.dispName = L"Saal " + std::to_wstring(i) + L" \u00fcber \u65e5\u672c";
    p.destination = L"ftp://192.0.2." + std::to_wstring(i) + L":2121/dir/";
    p.authentication = i % 2 == 0;
    p.userName = i % 2 == 0 ? L"user" + std::to_wstring(i) : L"";
    p.password = L"p[ID]w[Password]xLIST:[3]" + std::to_wstring(i);
    return p;
}

// Reads the file's raw bytes and descrambles them with the given key, by default the built-in one.
// A failed descramble is recorded as a non-fatal failure, and the caller then gets an empty
// string.
std::string Plain(const std::filesystem::path& file, ScrambleKey key = {}) {
    std::string text;
    EXPECT_TRUE(VellCryptWrapper(key).descramble(ReadAll(file), text));
    return text;
}

class ProfileTest : public ::testing::Test {
protected:
    // The C locale makes sure the non-ASCII round trips do not depend on the locale of the process
    // running the tests.
    void SetUp() override { std::setlocale(LC_ALL, "C"); }
    std::filesystem::path File() const { return m_dir / "Slidepress Server List.dat"; }
    // Each call makes a new controller on the same file, as another reader would; the tests call
    // Init before they use it.
    ConnProfController Controller(ScrambleKey key = {}) const {
        return ConnProfController(ConnectProfile(File(), key));
    }
    TempDir m_dir;
};

}  // namespace

TEST_F(ProfileTest, RoundTripsKeepEveryFieldUnderTheCLocale) {
    // The counts cover an empty list, a single record and 32 records, which is the size at which a
    // later test finds the list full.
    for (int count : {0, 1, 32}) {
        std::vector<ConnectProfileData> list;
        for (int i = 0; i < count; ++i) {
            list.push_back(Profile(i));
        }
        // Saves directly through ConnectProfile and rereads with a new controller, so the
        // comparison checks the file format rather than state kept in memory.
        ConnectProfile file(File(), ScrambleKey{});
        ASSERT_TRUE(file.SaveConnectProfiles(list)) << count;
        ConnProfController reread = Controller();
        ASSERT_TRUE(reread.Init()) << count;
        ASSERT_EQ(reread.GetProfileCount(), count);
        for (int i = 0; i < count; ++i) {
            ConnectProfileData p;
            ASSERT_TRUE(reread.GetConnectProfile(i, p));
            EXPECT_EQ(p, list[static_cast<std::size_t>(i)]) << i;
        }
    }
}

TEST_F(ProfileTest, ControlCharactersInAnyFieldAreRefusedAndTheFileStays) {
    ConnProfController profiles = Controller();
    ASSERT_TRUE(profiles.Init());
    ASSERT_TRUE(profiles.AddConnectProfile(Profile(0)));
    // A snapshot of the bytes, used to prove that refused changes write nothing.
    const std::string before = ReadAll(File());
    // Pointers to members let a single loop put each bad value into a different field. DEL (0x7f)
    // checks that characters above space can also count as control characters.
    const std::pair<std::wstring ConnectProfileData::*, const wchar_t*> cases[] = {
        {&ConnectProfileData::dispName, L"Pasted name\nLIST:[0]"},
        {&ConnectProfileData::destination, L"ftp://h/\r"},
        {&ConnectProfileData::userName, L"al\tice"},
        {&ConnectProfileData::password, L"secret\n"},
        {&ConnectProfileData::password, L"x\x7f"},
    };
    for (const auto& [field, value] : cases) {
        ConnectProfileData bad = Profile(1);
        // Assigns through the member pointer, so only that one field differs from Profile(1).
        bad.*field = value;
        EXPECT_TRUE(HasControlCharacters(bad));
        EXPECT_FALSE(profiles.AddConnectProfile(bad));
        // Index 0 exists, so this refusal comes from the content and not from the index.
        EXPECT_FALSE(profiles.ModifyConnectProfile(bad, 0));
    }
    EXPECT_FALSE(HasControlCharacters(Profile(1)));
    EXPECT_EQ(profiles.GetProfileCount(), 1);
    EXPECT_EQ(ReadAll(File()), before);
}

TEST_F(ProfileTest, FileIsScrambledPrivateAndUnscramblesToTheListRecords) {
    auto c = Controller();
    ASSERT_TRUE(c.Init());
    ConnectProfileData p{L"Room", L"\\\\srv\\share", true, L"alice", L"s3cret"};
    ASSERT_TRUE(c.AddConnectProfile(p));
    struct stat st {};
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    // Only the owner may read and write the list file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string raw = ReadAll(File());
    // Neither the password nor the LIST tag shows up in the raw bytes, so the file on disk is
    // scrambled.
    EXPECT_EQ(raw.find("s3cret"), std::string::npos);
    EXPECT_EQ(raw.find("LIST"), std::string::npos);
    // Each record is a LIST:[n] header followed by lines tagged DISP_NAME, Destination,
    // Authentication (TRUE or FALSE), ID and Password, and every line ends in a newline.
    EXPECT_EQ(Plain(File()),
              "LIST:[0]\n[DISP_NAME]Room\n[Destination]\\\\srv\\share\n[Authentication]TRUE\n"
              "[ID]alice\n[Password]s3cret\n");
}

TEST_F(ProfileTest, ChangesRenumberRecordsAndMissingIndexesAreCompacted) {
    auto c = Controller();
    ASSERT_TRUE(c.Init());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(c.AddConnectProfile(Profile(i)));
    }
    // Deleting 0 from Saal 0..2 leaves Saal 1 and Saal 2 at indexes 0 and 1. Modifying index 1
    // then replaces Saal 2 with Saal 7, so the header LIST:[2] must be gone.
    ASSERT_TRUE(c.DeleteConnectProfile(0));
    ASSERT_TRUE(c.ModifyConnectProfile(Profile(7), 1));
    const std::string plain = Plain(File());
    EXPECT_NE(plain.find("LIST:[0]\n[DISP_NAME]Saal 1"), std::string::npos);
    EXPECT_NE(plain.find("LIST:[1]\n[DISP_NAME]Saal 7"), std::string::npos);
    EXPECT_EQ(plain.find("LIST:[2]"), std::string::npos);

    // A file holding records 0 and 5 only (and one past the last index read).
    std::wstring text = ConnectProfile::SetProfileToStr(Profile(0), 0) +
                        ConnectProfile::SetProfileToStr(Profile(5), 5) +
                        ConnectProfile::SetProfileToStr(Profile(9), 32);
    std::string bytes;
    // Converts and scrambles the text the same way a save does, to build a file by hand with gaps
    // in its indexes.
    ASSERT_TRUE(UTF16ToANSI(text, bytes));
    std::string scrambled;
    ASSERT_TRUE(VellCryptWrapper().scramble(bytes, scrambled));
    WriteAll(File(), scrambled);
    auto reread = Controller();
    ASSERT_TRUE(reread.Init());
    std::vector<std::wstring> names;
    reread.GetProfileNameList(names);
    // Only records 0 and 5 come back: the gap from 1 to 4 is closed up and the record at 32 is not
    // read.
    EXPECT_EQ(names, (std::vector<std::wstring>{Profile(0).dispName, Profile(5).dispName}));
}

TEST_F(ProfileTest, TagsInsideValuesDoNotShiftTheFields) {
    ConnectProfileData p{L"[ID]name [Password]", L"ftp://h/[Authentication]TRUE", false,
                         L"[Destination]u", L"[ID][Password]LIST:[0]"};
    std::wstring text = ConnectProfile::SetProfileToStr(p, 0);
    ConnectProfileData back;
    // Values that hold tag text still come back field for field.
    ASSERT_TRUE(ConnectProfile::GetProfileFromStr(text, 0, back));
    EXPECT_EQ(back, p);
    // No record 1 was written. The "LIST:[0]" text inside the password is not taken as a header
    // either.
    EXPECT_FALSE(ConnectProfile::GetProfileFromStr(text, 1, back));
}

TEST_F(ProfileTest, FailedSaveLeavesFileAndListUnchanged) {
    auto c = Controller();
    ASSERT_TRUE(c.Init());
    ASSERT_TRUE(c.AddConnectProfile(Profile(1)));
    const std::string before = ReadAll(File());

    ConnectProfileData bad = Profile(2);
    // A lone high surrogate passes the control-character check but cannot be converted, so the
    // failure comes at save time.
    bad.password = std::wstring(1, static_cast<wchar_t>(0xD800));  // no UTF-8 form
    EXPECT_FALSE(c.AddConnectProfile(bad));
    EXPECT_FALSE(c.ModifyConnectProfile(bad, 0));
    // With a single record, index 1 does not exist.
    EXPECT_FALSE(c.ModifyConnectProfile(Profile(3), 1));  // no such index
    EXPECT_FALSE(c.DeleteConnectProfile(-1));
    EXPECT_EQ(c.GetProfileCount(), 1);
    EXPECT_EQ(ReadAll(File()), before);
    ConnectProfileData p;
    ASSERT_TRUE(c.GetConnectProfile(0, p));
    EXPECT_EQ(p, Profile(1));

    // If the parent folder does not exist, Init still gives an empty list. The add then fails, and
    // the folder is not created.
    ConnProfController nowhere(ConnectProfile(m_dir / "missing" / "x.dat", ScrambleKey{}));
    ASSERT_TRUE(nowhere.Init());
    EXPECT_FALSE(nowhere.AddConnectProfile(Profile(1)));
    EXPECT_EQ(nowhere.GetProfileCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "missing"));
}

TEST_F(ProfileTest, BackupFileIsReadWhenTheMainFileIsMissingAndNeverBlocksASave) {
    auto c = Controller();
    ASSERT_TRUE(c.Init());
    ASSERT_TRUE(c.AddConnectProfile(Profile(1)));
    // The backup sits next to the list file, with the same stem and a .bck extension.
    const auto backup = ConnectProfile(File(), {}).BackupPath();
    EXPECT_EQ(backup.filename(), "Slidepress Server List.bck");
    std::filesystem::rename(File(), backup);  // a save stopped between its renames

    auto reread = Controller();
    ASSERT_TRUE(reread.Init());
    EXPECT_EQ(reread.GetProfileCount(), 1);
    // A save made after reading the backup removes the backup.
    ASSERT_TRUE(reread.AddConnectProfile(Profile(2)));
    EXPECT_FALSE(std::filesystem::exists(backup));

    // A backup with junk in it neither blocks a save nor gets read while the main file exists, so
    // all three records are still there.
    WriteAll(backup, "leftover");
    ASSERT_TRUE(reread.AddConnectProfile(Profile(3)));
    auto third = Controller();
    ASSERT_TRUE(third.Init());
    EXPECT_EQ(third.GetProfileCount(), 3);
}

TEST_F(ProfileTest, MissingFileIsAnEmptyListButABrokenOneFails) {
    auto c = Controller();
    EXPECT_TRUE(c.Init());
    EXPECT_EQ(c.GetProfileCount(), 0);
    std::wstring name;
    // Asking for any index of an empty list fails.
    EXPECT_FALSE(c.GetProfileDispName(0, name));

    // An empty file is not an empty list: descrambling "" fails, as the VellCrypt test shows, so
    // Init fails.
    WriteAll(File(), "");
    EXPECT_FALSE(Controller().Init());
    // Bytes that descramble to text that is not UTF-8.
    std::string scrambled;
    // The bytes 0xff and 0xfe are not valid UTF-8, so the descrambled text is refused on load.
    ASSERT_TRUE(VellCryptWrapper().scramble("LIST:[0]\n[DISP_NAME]\xff\xfe\n", scrambled));
    WriteAll(File(), scrambled);
    EXPECT_FALSE(Controller().Init());
}

TEST_F(ProfileTest, ScrambleKeyComesFromTheSettingsFile) {
    const ScrambleKey builtIn;
    // Each case pairs the text of a settings file with the key fields expected from it.
    struct Case {
        std::string text;
        int xorByte;
        unsigned rotate;
    } cases[] = {
        {"", builtIn.xorByte, builtIn.rotate},
        {"ProfileKeyXor=0x3c\nProfileKeyRotate=5\n", 0x3c, 5},
        {"# comment\n ProfileKeyXor = 17 # note\nOther=1\n", 17, builtIn.rotate},
        {"ProfileKeyXor=256\nProfileKeyRotate=8\n", builtIn.xorByte, builtIn.rotate},
        {"ProfileKeyXor=x\nProfileKeyRotate=-1\n", builtIn.xorByte, builtIn.rotate},
    };
    // Expected results: empty text keeps the built-in key; hex 0x3c is accepted; 17 with spaces
    // and a trailing # comment is accepted, while the unknown key is ignored and rotate stays
    // built-in; 256 and a rotate of 8 are both refused; a value that is not a number and a
    // negative value are both refused.
    for (const auto& c : cases) {
        WriteAll(m_dir / "Slidepress.conf", c.text);
        auto settings = SlidepressSettings::Load(m_dir / "Slidepress.conf");
        EXPECT_EQ(settings.profileKey.xorByte, c.xorByte) << c.text;
        EXPECT_EQ(settings.profileKey.rotate, c.rotate) << c.text;
    }

    // A file saved with one key reads back with the same key. With the built-in key the controller
    // finds no records, so the key really changes the bytes.
    const ScrambleKey other{0x3c, 5};
    auto c = Controller(other);
    ASSERT_TRUE(c.Init());
    ASSERT_TRUE(c.AddConnectProfile(Profile(2)));
    auto same = Controller(other);
    ASSERT_TRUE(same.Init());
    EXPECT_EQ(same.GetProfileCount(), 1);
    auto builtInKey = Controller();
    builtInKey.Init();
    EXPECT_EQ(builtInKey.GetProfileCount(), 0);
}

namespace {

// How the profile writer runs: as another user, or with a limit on the size of the files it
// writes (beyond it the kernel kills it with SIGXFSZ, in the middle of a save).
struct WriterOptions {
    // Switching user needs root; the child drops supplementary groups, then the group IDs, then
    // the user IDs.
    uid_t user = static_cast<uid_t>(-1);  // -1: as this process
    rlim_t fileSizeLimit = RLIM_INFINITY;
    // The program's whole environment ("NAME=value"); empty: this process's.
    std::vector<std::string> environment = {};
    // Its debug log, when not empty.
    std::filesystem::path log = {};
};

// The profile writer program on one file, spoken to line by line through pipes.
class ProfileWriter {
public:
    // Both pipes are close-on-exec. dup2 onto stdin and stdout clears that flag on the copies, so
    // the program keeps only those two ends after exec.
    explicit ProfileWriter(const std::filesystem::path& file, WriterOptions options = {}) {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        // Made before the fork: the child only calls what is safe after it.
        std::vector<char*> env;
        for (const std::string& entry : options.environment) {
            env.push_back(const_cast<char*>(entry.c_str()));
        }
        env.push_back(nullptr);
        // The program receives the list file path, plus the log path when one is given.
        std::vector<const char*> argv{SP_PROFILE_WRITER, file.c_str()};
        if (!options.log.empty()) {
            argv.push_back(options.log.c_str());
        }
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            // Sets both the soft and hard size limits. A write past the soft limit raises SIGXFSZ,
            // which kills the child by default.
            const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                ::_exit(126);
            }
            // The user ID is changed last, because once root is given up the group IDs can no
            // longer be changed. Exit code 126 marks a setup failure and 127 a failed exec.
            if (options.user != static_cast<uid_t>(-1) &&
                (::setgroups(0, nullptr) != 0 ||
                 ::setresgid(options.user, options.user, options.user) != 0 ||
                 ::setresuid(options.user, options.user, options.user) != 0)) {
                ::_exit(126);
            }
            char* const* args = const_cast<char* const*>(argv.data());
            // execv keeps this process's environment; execve replaces it with exactly the given
            // entries.
            if (options.environment.empty()) {
                ::execv(SP_PROFILE_WRITER, args);
            } else {
                ::execve(SP_PROFILE_WRITER, args, env.data());
            }
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        // The parent keeps the write end of the child's input and the read end of its output.
        m_in = toChild[1];
        m_out = fromChild[0];
    }
    // Waiting in the destructor makes sure every writer process is reaped when its object leaves
    // scope.
    ~ProfileWriter() { Wait(); }
    // Ends the program's input and waits for it; its wait status.
    int Wait() {
        // The input is closed only once. A second call to Wait only returns the stored status,
        // which stays -1 if no child was ever started.
        if (m_in >= 0) {
            ::close(m_in);  // end of input ends the program
            ::close(m_out);
            m_in = m_out = -1;
        }
        if (m_pid > 0) {
            ::waitpid(m_pid, &m_status, 0);
            m_pid = -1;
        }
        return m_status;
    }
    ProfileWriter(const ProfileWriter&) = delete;
    ProfileWriter& operator=(const ProfileWriter&) = delete;

    // Each command is one line, and the whole line must be written in one call.
    void Send(const std::string& command) {
        const std::string line = command + "\n";
        EXPECT_EQ(::write(m_in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // Reads one byte at a time until a newline, end of file or an error. A child that dies gives
    // an empty or partial answer instead of blocking.
    std::string Receive() {
        std::string answer;
        char c = 0;
        while (::read(m_out, &c, 1) == 1 && c != '\n') {
            answer += c;
        }
        return answer;
    }
    // One command and its one-line answer.
    std::string Ask(const std::string& command) {
        Send(command);
        return Receive();
    }

private:
    // Set to -1 once the child has been reaped, so the wait is not repeated.
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_status = -1;
};

std::string WriterRecords(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::wstring name = ToWide(names[i]);
        text += ToNarrow(ConnectProfile::SetProfileToStr(
            {name, L"ftp://127.0.0.1/" + name + L"/", false, L"", L""}, static_cast<int>(i)));
    }
    return text;
}

}  // namespace

TEST_F(ProfileTest, TwoProcessesTakingTurnsKeepEachOthersChanges) {
    ProfileWriter a(File());
    ProfileWriter b(File());
    ASSERT_EQ(a.Ask("add P0"), "ok");
    ASSERT_EQ(a.Ask("init"), "ok");
    ASSERT_EQ(b.Ask("init"), "ok");
    // Each copy changes the file by the index of the record as its own list last showed it.
    const struct {
        ProfileWriter* writer;
        const char* command;
        const char* answer;
        std::vector<std::string> file;
    } steps[] = {
        {&a, "add X", "ok", {"P0", "X"}},
        {&b, "add Y", "ok", {"P0", "X", "Y"}},
        {&a, "edit 0 P0a", "ok", {"P0a", "X", "Y"}},
        {&b, "delete 1", "ok", {"P0a", "Y"}},    // X, which b had not seen
        {&a, "edit 2 Ya", "ok", {"P0a", "Ya"}},  // Y, now at index 1
        {&b, "edit 0 P0b", "ok", {"P0b", "Ya"}},
        {&b, "delete 1", "ok", {"P0b"}},
        {&a, "edit 1 Yz", "fail", {"P0b"}},  // Ya is gone: nothing changes
        {&a, "names", "P0b", {"P0b"}},       // and a shows the file
        {&a, "edit 0 P0c", "ok", {"P0c"}},
        {&b, "add Z", "ok", {"P0c", "Z"}},
    };
    // After every step the file must match the expected list exactly, so each change is applied to
    // the file's current records and not to the writer's stale copy.
    int n = 0;
    for (const auto& step : steps) {
        EXPECT_EQ(step.writer->Ask(step.command), step.answer) << n << ": " << step.command;
        EXPECT_EQ(Plain(File()), WriterRecords(step.file)) << n << ": " << step.command;
        ++n;
    }
    // The names answer joins the names with '|'. b now shows Z, which was added after the last
    // names it was sent.
    EXPECT_EQ(b.Ask("names"), "P0c|Z");
}

TEST_F(ProfileTest, TwoProcessesAddingAtOnceLoseNothing) {
    ProfileWriter a(File());
    ProfileWriter b(File());
    ASSERT_EQ(a.Ask("init"), "ok");
    ASSERT_EQ(b.Ask("init"), "ok");
    // Both commands are sent before either answer is read, so the two batches of adds overlap in
    // time.
    a.Send("addmany 16 a");
    b.Send("addmany 16 b");
    EXPECT_EQ(a.Receive(), "ok");
    EXPECT_EQ(b.Receive(), "ok");
    ConnProfController reread = Controller();
    ASSERT_TRUE(reread.Init());
    std::vector<std::wstring> names;
    reread.GetProfileNameList(names);
    // Both lists are sorted because the order in which the adds interleave is not fixed.
    std::sort(names.begin(), names.end());
    std::vector<std::wstring> expected;
    for (const char* prefix : {"a", "b"}) {
        for (int i = 0; i < 16; ++i) {
            expected.push_back(ToWide(prefix + std::to_string(i)));
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // The list is full now: another add is refused instead of writing a record past the
    // last one read.
    EXPECT_EQ(a.Ask("add extra"), "fail");
    const std::string shown = a.Ask("names");
    // 31 separators mean 32 names, and "extra" is not among them.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '|'), 31) << shown;
    EXPECT_EQ(shown.find("extra"), std::string::npos);
}

TEST_F(ProfileTest, ControlCharactersInAnOldFileAreRemovedOnLoadAndLogged) {
    // As an earlier version wrote it: a carriage return, a tab, a DEL and an escape.
    const std::string old =
        "LIST:[0]\n[DISP_NAME]Hall\r\n[Destination]ftp://127.0.0.1/a/\r\n"
        "[Authentication]TRUE\n[ID]al\tice\n[Password]p\x7fw\x1b\n"
        "LIST:[1]\n[DISP_NAME]Room\n[Destination]ftp://127.0.0.1/b/\n"
        "[Authentication]FALSE\n[ID]\n[Password]\n";
    std::string scrambled;
    ASSERT_TRUE(VellCryptWrapper().scramble(old, scrambled));
    WriteAll(File(), scrambled);

    const std::filesystem::path log = m_dir / "Slidepress.log";
    // Logging at kLogErrorInfo captures the message about the cleaned record. The log is closed
    // before it is read.
    InitDebugLog(kLogErrorInfo, log);
    ConnProfController profiles = Controller();
    const bool loaded = profiles.Init();
    CloseDebugLog();
    ASSERT_TRUE(loaded);
    ConnectProfileData cleaned;
    ASSERT_TRUE(profiles.GetConnectProfile(0, cleaned));
    // The carriage returns, the tab, DEL and the escape are dropped, so "al\tice" becomes "alice"
    // and "p\x7fw\x1b" becomes "pw".
    const ConnectProfileData hall{L"Hall", L"ftp://127.0.0.1/a/", true, L"alice", L"pw"};
    EXPECT_EQ(cleaned, hall);
    EXPECT_NE(ReadAll(log).find("LIST:[0]: control characters removed."), std::string::npos)
        << ReadAll(log);
    // The clean record is not mentioned in the log.
    EXPECT_EQ(ReadAll(log).find("LIST:[1]"), std::string::npos);

    // The other records can be changed, and the file is written clean.
    const ConnectProfileData room{L"Room 2", L"ftp://127.0.0.1/b/", false, L"", L""};
    // Changing record 1, then adding and deleting a third record, writes the file twice. Record 0
    // comes out cleaned even though it was never edited.
    ASSERT_TRUE(profiles.ModifyConnectProfile(room, 1));
    ASSERT_TRUE(profiles.AddConnectProfile(Profile(3)));
    ASSERT_TRUE(profiles.DeleteConnectProfile(2));
    EXPECT_EQ(Plain(File()), ToNarrow(ConnectProfile::SetProfileToStr(hall, 0) +
                                      ConnectProfile::SetProfileToStr(room, 1)));
}

namespace {

// Collects the file names in a folder, to compare against the set expected after cleanup.
std::set<std::string> Names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Holds the lock as another copy of the program would, on a descriptor of its own.
class HeldLock {
public:
    // flock locks belong to the open file, so a lock taken on this separate descriptor blocks the
    // store even inside the same process. LOCK_NB makes the test fail at once if the lock is
    // already held.
    explicit HeldLock(const std::filesystem::path& lockFile)
        : m_fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldLock() { Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    // Closing the descriptor drops the lock.
    void Release() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd;
};

}  // namespace

TEST_F(ProfileTest, SavesKilledMidwayLeaveNoCopyOfTheListBehind) {
    auto c = Controller();
    ASSERT_TRUE(c.Init());
    ASSERT_TRUE(c.AddConnectProfile(Profile(2)));
    const std::string saved = ReadAll(File());
    const std::string password = ToNarrow(Profile(2).password);
    const ConnectProfile file(File(), {});

    // A copy whose next save grows the file past the limit: killed while writing it.
    const auto killSave = [&] {
        // The limit is the saved size plus 16, so the longer record pushes the new temporary file
        // past it partway through the save.
        ProfileWriter writer(File(), {.fileSizeLimit = saved.size() + 16});
        EXPECT_EQ(writer.Ask("init"), "ok");
        // No answer is read, because the child is expected to die during this command.
        writer.Send("add a-much-longer-destination-name");
        const int status = writer.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        // Exactly one temporary file is left. Its name is the list file's name plus a dot, and it
        // holds the saved password in scrambled form, which is why it must be removed.
        const auto leftovers = file.LeftoverTemporaries();
        EXPECT_EQ(leftovers.size(), 1u);
        for (const auto& leftover : leftovers) {
            EXPECT_EQ(leftover.filename().string().rfind("Slidepress Server List.dat.", 0), 0u);
            EXPECT_NE(Plain(leftover).find(password), std::string::npos)
                << "the leftover holds the saved password";
        }
        // The save writes a temporary file and renames it into place, so a save killed midway
        // leaves the list file as it was.
        EXPECT_EQ(ReadAll(File()), saved) << "the list itself stays whole";
    };
    const std::set<std::string> clean = {"Slidepress Server List.dat",
                                         "Slidepress Server List.lock"};
    // This name starts with the same prefix but must survive every cleanup, as the last check
    // shows.
    const std::string notATemporary = "Slidepress Server List.dat.1234567";
    WriteAll(m_dir / notATemporary, "kept");

    killSave();
    {
        // A copy starting while another saves leaves the file alone: it may be that save's.
        HeldLock saving(file.LockPath());
        // While the lock is held, Init leaves the leftover alone.
        auto starting = Controller();
        ASSERT_TRUE(starting.Init());
        EXPECT_EQ(file.LeftoverTemporaries().size(), 1u);
    }
    // With the lock free, Init removes the leftover.
    auto starting = Controller();
    ASSERT_TRUE(starting.Init());
    EXPECT_EQ(starting.GetProfileCount(), 1);
    auto names = Names(m_dir.path());
    names.erase(notATemporary);
    EXPECT_EQ(names, clean) << "a copy starting removes it";

    killSave();
    // A successful change also removes a leftover from a killed save.
    ASSERT_TRUE(c.ModifyConnectProfile(Profile(3), 0));
    names = Names(m_dir.path());
    names.erase(notATemporary);
    EXPECT_EQ(names, clean) << "a change removes it";
    EXPECT_EQ(Plain(File()), ToNarrow(ConnectProfile::SetProfileToStr(Profile(3), 0)));
    EXPECT_EQ(ReadAll(m_dir / notATemporary), "kept");
}

TEST_F(ProfileTest, HeldLockFailsTheChangeAfterABoundedWait) {
    auto c = Controller();
    ASSERT_TRUE(c.Init());
    ASSERT_TRUE(c.AddConnectProfile(Profile(1)));
    const std::string before = ReadAll(File());
    const std::filesystem::path log = m_dir / "Slidepress.log";
    InitDebugLog(kLogErrorInfo, log);
    // The lock is taken on its own descriptor before the change starts.
    HeldLock other(ConnectProfile(File(), {}).LockPath());

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    // The change runs on another thread so the test can stop waiting after 30 seconds instead of
    // hanging.
    auto added = std::async(std::launch::async, [&c] { return c.AddConnectProfile(Profile(2)); });
    const bool ended = added.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    const auto waited = Clock::now() - started;
    // Releasing before get() lets even an unbounded wait finish, so get() cannot block forever.
    other.Release();  // lets a change that waits without limit end
    const bool result = added.get();
    CloseDebugLog();
    EXPECT_TRUE(ended) << "the change waited for the lock without limit";
    EXPECT_FALSE(result);
    // The change must wait at least kProfileLockWait for the lock before it gives up.
    EXPECT_GE(waited, kProfileLockWait) << "it waited for the other copy first";
    // Records the measured wait in the test report.
    RecordProperty(
        "lock_wait_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    EXPECT_EQ(c.GetProfileCount(), 1);
    EXPECT_EQ(ReadAll(File()), before);
    EXPECT_NE(ReadAll(log).find("Another copy of the program holds the lock."), std::string::npos)
        << ReadAll(log);

    ASSERT_TRUE(c.AddConnectProfile(Profile(2))) << "released, the change goes through";
    EXPECT_EQ(c.GetProfileCount(), 2);
}

TEST_F(ProfileTest, LockFilesOfAnotherUserOrLinksNeitherBlockNorLeadAnywhere) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root: the lock files belong to root, the copy runs as nobody";
    }
    constexpr uid_t kNobody = 65534;
    // A data folder of nobody's, below the test folder (which only root may list).
    std::filesystem::permissions(m_dir.path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    const std::filesystem::path folder = m_dir / "data";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    const std::filesystem::path list = folder / "Slidepress Server List.dat";
    const std::filesystem::path lock = ConnectProfile(list, {}).LockPath();
    const std::filesystem::path target = m_dir / "target";

    struct Case {
        const char* what;
        bool asNobody;
        std::function<void()> makeLock;
        const char* answer;
    };
    // Lock files owned by root that nobody cannot write must not stop nobody's saves. A symbolic
    // link as the lock makes the save fail, and nothing may be created through it.
    const Case cases[] = {
        {"root's read-only lock file", true,
         [&] {
             WriteAll(lock, "");
             std::filesystem::permissions(lock, std::filesystem::perms(0644));
         },
         "ok"},
        {"root's private lock file", true,
         [&] {
             WriteAll(lock, "");
             std::filesystem::permissions(lock, std::filesystem::perms(0600));
         },
         "ok"},
        {"a link to an existing file", false,
         [&] {
             WriteAll(target, "not a lock");
             std::filesystem::create_symlink(target, lock);
         },
         "fail"},
        {"a link to nowhere", false, [&] { std::filesystem::create_symlink(target, lock); },
         "fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a lock file, a list file or a link target.
        std::filesystem::remove(lock);
        std::filesystem::remove(list);
        std::filesystem::remove(target);
        const WriterOptions as{.user = c.asNobody ? kNobody : static_cast<uid_t>(-1)};
        {
            // The user's list, saved before the lock file was replaced.
            ProfileWriter first(list, as);
            // The first writer saves P0 as the case's user. Its lock file is then replaced by the
            // case's own.
            ASSERT_EQ(first.Ask("add P0"), "ok");
        }
        std::filesystem::remove(lock);
        c.makeLock();
        ProfileWriter writer(list, as);
        ASSERT_EQ(writer.Ask("init"), "ok");
        EXPECT_EQ(writer.Ask("add P1"), c.answer);
        // P1 is appended only when the add succeeds; otherwise the file still holds P0 alone.
        EXPECT_EQ(Plain(list),
                  WriterRecords(std::string(c.answer) == "ok" ? std::vector<std::string>{"P0", "P1"}
                                                              : std::vector<std::string>{"P0"}));
        // The link target exists only in the case that made it, and its content is unchanged. A
        // plain lock file stays owned by root.
        if (std::filesystem::is_symlink(lock)) {
            EXPECT_EQ(std::filesystem::exists(target),
                      std::string(c.what).find("nowhere") == std::string::npos)
                << "nothing is created through the link";
            if (std::filesystem::exists(target)) {
                EXPECT_EQ(ReadAll(target), "not a lock");
            }
        } else {
            struct stat st {};
            ASSERT_EQ(::stat(lock.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 0u) << "root's lock file stays as it was";
        }
    }
}

// Run once as root with the user's home kept, the program leaves a data folder of root's; the
// user, who can then save nothing, is told which folder is the cause and why.
TEST_F(ProfileTest, DataFolderOfRootsIsNamedWhenTheUserCannotSave) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root: the folder belongs to root, the program runs as nobody";
    }
    constexpr uid_t kNobody = 65534;
    std::filesystem::permissions(m_dir.path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    const std::filesystem::path home = m_dir / "home";
    const std::filesystem::path folder = home / ".config" / "Slidepress";
    std::filesystem::create_directories(folder);  // root's, as root's run made it
    ::chmod(folder.c_str(), 0700);
    // The home and .config folders are given to nobody, but the Slidepress folder stays root's
    // with mode 0700, so nobody cannot write in it.
    for (const auto& own : {home, home / ".config"}) {
        ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
    }
    // The log belongs to nobody so that the program can write to it after switching users.
    const std::filesystem::path log = home / "Slidepress.log";
    WriteAll(log, "");
    ASSERT_EQ(::chown(log.c_str(), kNobody, kNobody), 0);
    // The program's own choice of its data folder, from the user's environment.
    ProfileWriter writer("--data-folder",
                         {.user = kNobody,
                          .environment = {"HOME=" + home.string(), "PATH=/usr/bin:/bin"},
                          .log = log});
    // The answer to init is not checked; the add below is the step being tested.
    writer.Ask("init");
    EXPECT_EQ(writer.Ask("add P0"), "fail");
    const std::string why = folder.string() +
                            ": belongs to root (uid 0), not to nobody (uid 65534), who cannot "
                            "write it (Permission denied)";
    // detail reports the cause of the last failure: the folder, its owner, the user and the system
    // error.
    EXPECT_EQ(writer.Ask("detail"), why);
    EXPECT_EQ(writer.Ask("edit 0 P1"), "fail");
    // The detail is cleared by a later failure that has a different cause.
    EXPECT_EQ(writer.Ask("detail"), "") << "an index that is not there is not the folder's fault";
    writer.Wait();
    // The same text goes into the log as a quoted "[Error]" line.
    EXPECT_NE(ReadAll(log).find("\"[Error]\",\"" + why + "\""), std::string::npos) << ReadAll(log);
    // Nothing was written into root's folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(VellCrypt, ScramblesWithRandomFillerAndDescramblesExactly) {
    VellCryptWrapper crypt;
    // The explicit length keeps the embedded NUL and the 0xff byte in the text.
    const std::string text("LIST:[0]\n\0binary\xff#", 19);
    std::string a;
    std::string b;
    ASSERT_TRUE(crypt.scramble(text, a));
    ASSERT_TRUE(crypt.scramble(text, b));
    // Random filler makes two scrambles of the same text differ.
    EXPECT_NE(a, b);
    for (const auto& s : {a, b}) {
        // The scrambled size is the text, plus one byte, plus filler between kVellFillerMin and
        // kVellFillerMax.
        EXPECT_GE(s.size(), text.size() + 1 + kVellFillerMin);
        EXPECT_LE(s.size(), text.size() + 1 + kVellFillerMax);
        std::string back;
        ASSERT_TRUE(crypt.descramble(s, back));
        EXPECT_EQ(back, text);
    }
    // Scrambling empty text gives bytes that descramble to an empty string, which overwrites the
    // "x". Descrambling no bytes at all fails.
    std::string empty;
    ASSERT_TRUE(crypt.scramble("", empty));
    std::string back = "x";
    ASSERT_TRUE(crypt.descramble(empty, back));
    EXPECT_EQ(back, "");
    EXPECT_FALSE(crypt.descramble("", back));

    // The 4-byte output buffer is too small for 8 input bytes, so the scramble refuses.
    std::uint8_t out[4];
    std::size_t n = 0;
    const std::uint8_t in[8] = {};
    EXPECT_FALSE(vell_enc_scramble(in, sizeof in, out, sizeof out, &n, ScrambleKey{}));
}

TEST(DataFolder, OwnProgramFolderWithItsHelpElseThePrivateConfigFolder) {
    TempDir dir;
    const std::filesystem::path config = dir / "config";
    const std::filesystem::path copy = dir / "copy";  // as Vandock copies the folder
    std::filesystem::create_directories(HelpFolderBeside(copy));
    const std::filesystem::path installed = dir / "libexec" / "slidepress";
    std::filesystem::create_directories(installed);
    const std::filesystem::path others = dir / "others";  // another user's copy
    std::filesystem::create_directories(HelpFolderBeside(others));
    // Only root can give a folder to nobody; without root that case is skipped.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    }
    // Only a folder that is the user's own copy, with its help folder beside it, counts as the
    // program folder. An installed folder without help, a folder that does not exist and another
    // user's copy all fall back to the config folder.
    const struct {
        const char* what;
        std::filesystem::path program;
        bool programFolder;
    } cases[] = {
        {"a copy of the user's own", copy, true},
        {"an installed program's folder, writable and owned", installed, false},
        {"a folder that is not there", dir / "not-there", false},
        {"a copy of another user's", others, !root},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!root && c.program == others) {
            continue;  // cannot hand a folder to another user
        }
        const auto chosen = ChooseDataFolder(c.program, config);
        // The fallback is a Slidepress folder inside the config path.
        EXPECT_EQ(chosen, c.programFolder ? c.program : config / "Slidepress");
        EXPECT_EQ(IsOwnProgramFolder(c.program), c.programFolder);
    }
    // Choosing the fallback creates the folder with mode 0700.
    struct stat st {};
    ASSERT_EQ(::stat((config / "Slidepress").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // If the program folder does not qualify and there is no config path, the result is empty.
    EXPECT_TRUE(ChooseDataFolder(installed, "").empty());
}
