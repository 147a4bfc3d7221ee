/*
 * Exercises the cabinet compressor and decompressor end to end. A folder is packed with Compress,
 * then checked and listed by the external cabextract and gcab tools. It is then unpacked with
 * Decompress and compared with the original files. The two local helpers turn filesystem paths
 * into the wide strings the library takes, so every test goes through the same calls. Failure
 * cases capture standard output to check the exact message each failure prints and confirm that no
 * cabinet file is left behind.
 */
#include <gtest/gtest.h>

#include "common/brindle/Compress.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempFiles.h"

namespace tavex::brindle {
namespace {

using skvtest::ReadText;
using skvtest::RunProgram;
using TempDir = skvtest::TempFolder;
using skvtest::WriteText;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

namespace fs = std::filesystem;

// A new compressor comes from CreateCompressor on every call, so nothing carries over between
// cases.
bool Compress(const fs::path& source, const fs::path& cabinet) {
    return compress::CreateCompressor()->Compress(source.wstring().c_str(),
                                                  cabinet.wstring().c_str());
}

bool Decompress(const fs::path& cabinet, const fs::path& destination) {
    return decompress::CDecompressImpl().Decompress(cabinet.wstring().c_str(),
                                                    destination.wstring().c_str());
}

TEST(CompressTest, ArchiveFolderNamesAreRelativeToCabinetFolder) {
    TempDir dir;
    const fs::path log = dir / "log";
    const std::string stamp = "20260102030405678";
    // The literal is split after \xFE so that the following 'a' is not read as a further hex digit
    // of that escape.
    WriteText(log / stamp / ("app_" + stamp + ".log"),
              "\xFF\xFE"
              "a\0\r\0\n\0");
    WriteText(log / stamp / "sub" / "extra.txt", "extra");
    const fs::path cabinet = log / (stamp + ".cab");
    ASSERT_TRUE(Compress(log / stamp, cabinet));

    // cabextract -t tests the archive without extracting it. The gcab listing must show names
    // starting at the stamp folder with backslash separators, so they are relative to log, the
    // folder holding the cabinet.
    EXPECT_EQ(RunProgram({"cabextract", "-q", "-t", cabinet.string()}).exitCode, 0);
    const auto listing = RunProgram({"gcab", "-l", cabinet.string()}).output;
    EXPECT_NE(listing.find(stamp + "\\app_" + stamp + ".log"), std::string::npos) << listing;
    EXPECT_NE(listing.find(stamp + "\\sub\\extra.txt"), std::string::npos) << listing;

    const fs::path out = dir / "restored";
    // Restoring into a new folder recreates the stamp subfolder, because the stored names include
    // it.
    ASSERT_TRUE(Decompress(cabinet, out));
    EXPECT_EQ(ReadText(out / stamp / ("app_" + stamp + ".log")),
              ReadText(log / stamp / ("app_" + stamp + ".log")));
    EXPECT_EQ(ReadText(out / stamp / "sub" / "extra.txt"), "extra");
}

TEST(CompressTest, FailuresPrintTheirMessagesAndWriteNoCabinet) {
    TempDir dir;
    fs::create_directories(dir / "log" / "empty");
    WriteText(dir / "elsewhere" / "f", "x");
    // Empty and missing sources both fail with code 0, a cabinet in a folder that does not exist
    // prints only Error!, and a source outside the cabinet's folder fails with code 1. Messages
    // are compared whole, with no line ending.
    const struct {
        fs::path source;
        fs::path cabinet;
        std::string printed;
    } cases[] = {
        {dir / "log" / "empty", dir / "log" / "empty.cab",
         "ファイルの追加に失敗しました。 ErrorCode 0StartFci failed."},
        {dir / "log" / "missing", dir / "log" / "missing.cab",
         "ファイルの追加に失敗しました。 ErrorCode 0StartFci failed."},
        {dir / "log" / "empty", dir / "nofolder" / "x.cab", "Error!"},
        // The source must lie inside the cabinet's folder.
        {dir / "elsewhere", dir / "log" / "else.cab",
         "ファイルの追加に失敗しました。 ErrorCode 1StartFci failed."},
    };
    for (const auto& c : cases) {
        CaptureStdout();
        EXPECT_FALSE(Compress(c.source, c.cabinet)) << c.source;
        EXPECT_EQ(GetCapturedStdout(), c.printed) << c.source;
        // No failure may leave a cabinet file behind.
        EXPECT_FALSE(fs::exists(c.cabinet));
    }
}

// A cabinet path with no separator fails without printing anything, while a file that is not a
// cabinet fails with decompression code 2.
TEST(DecompressTest, Failures) {
    TempDir dir;
    WriteText(dir / "junk.cab", "junk");
    CaptureStdout();
    EXPECT_FALSE(decompress::CDecompressImpl().Decompress(L"no-separator.cab", L"/tmp"));
    EXPECT_EQ(GetCapturedStdout(), "");
    CaptureStdout();
    EXPECT_FALSE(Decompress(dir / "junk.cab", dir / "out"));
    EXPECT_EQ(GetCapturedStdout(), "ファイルのコピーに失敗しました。 ErrorCode 2StartFdi failed.");
}

}  // namespace
}  // namespace tavex::brindle
