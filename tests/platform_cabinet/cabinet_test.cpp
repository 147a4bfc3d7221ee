/*
 * Round-trip tests for SystemCabinet's Pack and Unpack on a small tree: a read-only CRLF text file
 * and a 70000-byte binary in a subfolder, each with its own modification time and a
 * backslash-separated stored name. Cabinets we make are checked with cabextract and gcab, and a
 * gcab-made cabinet is unpacked by our code. Further tests check the modes of what is written,
 * refusal of names that leave the destination before anything is written, the step and code
 * reported for each failure, and SafeRelativePath's mapping of stored names.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "platform/cabinet/Cabinet.h"
#include "tests/support/FileModes.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempFiles.h"

namespace tavex::platform::cabinet {
namespace {

using skvtest::ReadText;
using skvtest::RunProgram;
using TempDir = skvtest::TempFolder;
using skvtest::WriteText;

namespace fs = std::filesystem;

// tm_year counts from 1900 and tm_mon from 0; tm_isdst -1 lets mktime decide daylight saving, so
// the result is the local wall-clock time asked for.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

// Both access and modification time are set; flags 0 follows symbolic links, and a failure stops
// the calling test.
void SetMtime(const fs::path& p, time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// The stat result is not checked; on failure st stays zeroed, so 0 is returned and the comparison
// against the expected time fails.
time_t Mtime(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mtime;
}

// Only the owner's write bit is looked at; a file whose stat fails also reads as read-only.
bool IsReadOnly(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return (st.st_mode & S_IWUSR) == 0;
}

class CabinetTest : public ::testing::Test {
protected:
    // The binary is larger than 64 KiB and mixes many byte values, so it cannot fit one of the
    // format's 32 KiB data blocks. "\r\n" checks line endings survive unchanged, the hour apart
    // mtimes tell the files apart, and chmod 0444 gives the read-only case.
    void SetUp() override {
        src_ = dir_ / "src";
        std::string binary;
        for (int i = 0; i < 70000; ++i)
            binary += static_cast<char>((i * 7919) % 251);
        WriteText(src_ / "a.txt", "hello\r\n");
        WriteText(src_ / "sub" / "b.bin", binary);
        SetMtime(src_ / "a.txt", when_);
        SetMtime(src_ / "sub" / "b.bin", when_ + 3600);
        chmod((src_ / "a.txt").c_str(), 0444);
        files_ = {{src_ / "a.txt", "a.txt"}, {src_ / "sub" / "b.bin", "sub\\b.bin"}};
    }

    // Compares bytes and mtimes against the sources; read-only state is checked by the tests that
    // need it, since cabextract results are also passed here.
    void ExpectRestored(const fs::path& out) {
        EXPECT_EQ(ReadText(out / "a.txt"), ReadText(src_ / "a.txt"));
        EXPECT_EQ(ReadText(out / "sub" / "b.bin"), ReadText(src_ / "sub" / "b.bin"));
        EXPECT_EQ(Mtime(out / "a.txt"), when_);
        EXPECT_EQ(Mtime(out / "sub" / "b.bin"), when_ + 3600);
    }

    TempDir dir_;
    fs::path src_;
    const time_t when_ = LocalTime(2021, 3, 4, 5, 6, 8);  // DOS times have 2-second steps
    std::vector<CabinetSource> files_;
};

TEST_F(CabinetTest, OtherToolsReadOurCabinet) {
    CabinetStatus status;
    ASSERT_TRUE(SystemCabinet().Pack(dir_ / "x.cab", files_, status));
    // cabextract -t only tests the cabinet's integrity; extraction and the listing follow.
    EXPECT_EQ(RunProgram({"cabextract", "-q", "-t", (dir_ / "x.cab").string()}).exitCode, 0);

    const fs::path out = dir_ / "cabextract";
    ASSERT_EQ(
        RunProgram({"cabextract", "-q", "-d", out.string(), (dir_ / "x.cab").string()}).exitCode,
        0);
    ExpectRestored(out);

    const auto listing = RunProgram({"gcab", "-l", (dir_ / "x.cab").string()});
    EXPECT_NE(listing.output.find("sub\\b.bin"), std::string::npos) << listing.output;
}

TEST_F(CabinetTest, UnpackRestoresBytesTimesAndReadOnly) {
    CabinetStatus status;
    ASSERT_TRUE(SystemCabinet().Pack(dir_ / "x.cab", files_, status));
    const fs::path out = dir_ / "ours";
    ASSERT_TRUE(SystemCabinet().Unpack(dir_ / "x.cab", out, status));
    ExpectRestored(out);
    EXPECT_TRUE(IsReadOnly(out / "a.txt"));
    EXPECT_FALSE(IsReadOnly(out / "sub" / "b.bin"));
    // Unpacking again over the read-only file replaces it.
    EXPECT_TRUE(SystemCabinet().Unpack(dir_ / "x.cab", out, status));
}

TEST_F(CabinetTest, CabinetsAndUnpackedFilesAreTheUsersOwn) {
    // With a umask of 0 the modes below show what the code itself chose, not what the process mask
    // removed.
    skvtest::ScopedUmask scoped(0);
    CabinetStatus status;
    ASSERT_TRUE(SystemCabinet().Pack(dir_ / "x.cab", files_, status));
    EXPECT_EQ(skvtest::ModeOf(dir_ / "x.cab"), 0600);

    // The destination's existing folder keeps its mode; what unpacking makes is private.
    fs::create_directory(dir_ / "shared");
    chmod((dir_ / "shared").c_str(), 0755);
    const fs::path out = dir_ / "shared" / "help" / "en";
    ASSERT_TRUE(SystemCabinet().Unpack(dir_ / "x.cab", out, status));
    EXPECT_EQ(skvtest::ModeOf(dir_ / "shared"), 0755);
    EXPECT_EQ(skvtest::ModeOf(dir_ / "shared" / "help"), 0700);
    EXPECT_EQ(skvtest::ModeOf(out), 0700);
    EXPECT_EQ(skvtest::ModeOf(out / "sub"), 0700);
    EXPECT_EQ(skvtest::ModeOf(out / "sub" / "b.bin"), 0600);
    EXPECT_EQ(skvtest::ModeOf(out / "a.txt"), 0400);  // stored read-only
}

TEST_F(CabinetTest, UnpacksCabinetMadeByGcab) {
    // gcab stores the names as given on its command line, relative to its working folder.
    const fs::path cab = dir_ / "tool.cab";
    // The expected output paths show both files come out at the top of out, without the sub
    // folder.
    ASSERT_EQ(RunProgram({"gcab", "-c", "-z", "-n", cab.string(), (src_ / "a.txt").string(),
                          (src_ / "sub" / "b.bin").string()})
                  .exitCode,
              0);
    const fs::path out = dir_ / "out";
    CabinetStatus status;
    ASSERT_TRUE(SystemCabinet().Unpack(cab, out, status));
    EXPECT_EQ(ReadText(out / "a.txt"), ReadText(src_ / "a.txt"));
    EXPECT_EQ(ReadText(out / "b.bin"), ReadText(src_ / "sub" / "b.bin"));
}

TEST_F(CabinetTest, RefusesEscapingNamesBeforeWritingAnything) {
    // A valid file is stored first so the test shows Unpack refuses before writing even the names
    // that are fine: out stays empty and nothing appears beside it.
    for (const char* evil : {"..\\evil.txt", "sub\\..\\..\\evil.txt", "\\tmp\\evil.txt"}) {
        TempDir scratch;
        std::vector<CabinetSource> files = {{src_ / "sub" / "b.bin", "first.bin"},
                                            {src_ / "a.txt", evil}};
        CabinetStatus status;
        ASSERT_TRUE(SystemCabinet().Pack(scratch / "evil.cab", files, status));
        const fs::path out = scratch / "out";
        fs::create_directories(out);
        EXPECT_FALSE(SystemCabinet().Unpack(scratch / "evil.cab", out, status)) << evil;
        EXPECT_EQ(status.step, CabinetStep::kCopy);
        EXPECT_TRUE(fs::is_empty(out)) << evil;
        EXPECT_FALSE(fs::exists(scratch / "evil.txt"));
    }
}

TEST_F(CabinetTest, PackFailures) {
    CabinetStatus status;
    // An empty list fails at the add-file step and leaves no cabinet behind, as does a missing
    // source file with kOpenSource.
    EXPECT_FALSE(SystemCabinet().Pack(dir_ / "empty.cab", {}, status));
    EXPECT_EQ(status.step, CabinetStep::kAddFile);
    EXPECT_FALSE(fs::exists(dir_ / "empty.cab"));

    EXPECT_FALSE(SystemCabinet().Pack(dir_ / "m.cab", {{dir_ / "missing", "missing"}}, status));
    EXPECT_EQ(status.step, CabinetStep::kAddFile);
    EXPECT_EQ(status.code, pack_error::kOpenSource);
    EXPECT_FALSE(fs::exists(dir_ / "m.cab"));

    // The destination folder is absent, and the failure is reported at the flush step, not when
    // the files are added.
    EXPECT_FALSE(SystemCabinet().Pack(dir_ / "no" / "such" / "x.cab", files_, status));
    EXPECT_EQ(status.step, CabinetStep::kFlush);
}

TEST_F(CabinetTest, UnpackFailures) {
    CabinetStatus status;
    EXPECT_FALSE(SystemCabinet().Unpack(dir_ / "missing.cab", dir_ / "out", status));
    EXPECT_EQ(status.code, unpack_error::kCabinetNotFound);
    WriteText(dir_ / "junk.cab", "not a cabinet at all");
    // The existing junk file is told apart from a missing one: kNotACabinet versus
    // kCabinetNotFound.
    EXPECT_FALSE(SystemCabinet().Unpack(dir_ / "junk.cab", dir_ / "out", status));
    EXPECT_EQ(status.code, unpack_error::kNotACabinet);
}

// Both separators map to "/", "." parts and doubled separators drop out, and ".." anywhere, a
// leading separator, an empty name or a trailing separator is refused; "..foo" is an ordinary
// name.
TEST(SafeRelativePathTest, Table) {
    const struct {
        std::string stored;
        std::string expected;  // empty: refused
    } cases[] = {
        {"a.txt", "a.txt"},
        {"dir\\a.txt", "dir/a.txt"},
        {"dir/a.txt", "dir/a.txt"},
        {".\\a.txt", "a.txt"},
        {"a\\\\b", "a/b"},
        {"..\\a", ""},
        {"a\\..\\b", ""},
        {"..", ""},
        {"\\a", ""},
        {"/etc/passwd", ""},
        {"", ""},
        {"dir\\", ""},
        {"..foo\\a", "..foo/a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafeRelativePath(c.stored).string(), c.expected) << c.stored;
    }
}

}  // namespace
}  // namespace tavex::platform::cabinet
