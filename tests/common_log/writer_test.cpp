/*
 * Tests CLogFileWriter, which collects lines in a bounded buffer and writes them to a UTF-16LE log
 * file with a byte-order mark and CRLF line ends. SetLimits gives the size limit and the log
 * folder limit. AllocateBuffer must be called before AppendToBuffer takes text, while AppendLine
 * writes straight to the file. When the buffer or the file is full, only the newer half that
 * KeepNewerHalf picks stays. When a writer is destroyed, its file moves into a stamped archive
 * folder, which is packed into a cabinet when compression is on; crypto and cabinet backends can
 * be passed in to force failures.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "common/log/LogFileWriter.h"
#include "platform/crypto/FakeCrypto.h"
#include "tests/common_log/LogTestSupport.h"

namespace tavex::common {
namespace {

using skvtest::Count;
using skvtest::FromUtf16Le;
using skvtest::ReadText;
using skvtest::RunProgram;
using TempDir = skvtest::TempFolder;
using skvtest::ToHex;
using skvtest::ToUtf16Le;
using skvtest::WriteText;

namespace fs = std::filesystem;

// Bytes of the UTF-16LE byte-order mark U+FEFF, which starts every log file the writer creates.
const std::string kBom = "\xFF\xFE";

std::wstring W(const fs::path& p) {
    return p.wstring();
}

// Cabinet backend that fails every pack with the kFlush step and the kCabinetFile error, and fails
// every unpack, so the tests can see what the writer leaves when packing fails.
class FailingCabinet final : public platform::cabinet::ICabinetBackend {
public:
    bool Pack(const fs::path&, const std::vector<platform::cabinet::CabinetSource>&,
              platform::cabinet::CabinetStatus& status) override {
        status = {platform::cabinet::CabinetStep::kFlush,
                  platform::cabinet::pack_error::kCabinetFile};
        return false;
    }
    bool Unpack(const fs::path&, const fs::path&, platform::cabinet::CabinetStatus&) override {
        return false;
    }
};

class WriterTest : public ::testing::Test {
protected:
    fs::path LogFolder() const { return dir_ / "log"; }
    fs::path LogFile() const { return dir_ / "log" / "app.log"; }
    // Archive folders and cabinets that a writer left in the log folder.
    std::vector<std::string> LogFolderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(LogFolder()))
            names.push_back(e.path().filename());
        // Directory order is unspecified, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    TempDir dir_;
};

// KeepNewerHalf searches for the first line break at or after measure / 2 and keeps what follows
// it. With measure 4 the search starts at index 2 and finds the break after "aa", so "bb\ncc\n"
// stays. If there is no break from that point on, nothing is kept.
TEST(KeepNewerHalfTest, Table) {
    const struct {
        std::wstring text;
        std::size_t measure;
        std::wstring kept;
    } cases[] = {
        {L"aa\nbb\ncc\n", 10, L"cc\n"},  // first "\n" at or after 5 is at 5
        {L"aa\nbb\ncc\n", 6, L"cc\n"},
        {L"aa\nbb\ncc\n", 4, L"bb\ncc\n"},
        {L"aa\nbb\ncc\n", 0, L"bb\ncc\n"},
        {L"aa\nbbbbbbbb", 10, L""},  // no line break after the middle
        {L"", 4, L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLogFileWriter::KeepNewerHalf(c.text, c.measure), c.kept) << c.text;
    }
}

TEST_F(WriterTest, BufferKeepsNewerHalfWhenFull) {
    CLogFileWriter writer(W(LogFile()));
    // A 20-unit buffer. Before each append, the current size plus the new line is compared with
    // the limit, and reaching the limit halves the buffer first.
    writer.SetLimits(20, 0);
    writer.AllocateBuffer();
    EXPECT_TRUE(writer.AppendToBuffer(L"one\n"));
    EXPECT_TRUE(writer.AppendToBuffer(L"two\n"));
    EXPECT_TRUE(writer.AppendToBuffer(L"three\n"));
    EXPECT_EQ(writer.BufferText(), L"one\ntwo\nthree\n");
    EXPECT_TRUE(writer.AppendToBuffer(L"four\n"));  // 14 + 5 < 20
    EXPECT_TRUE(writer.AppendToBuffer(L"5\n"));     // 19 + 2 >= 20: halve first
    // Halving "one\ntwo\nthree\nfour\n" leaves only "four\n", because the first break past the
    // middle is the one that ends "three".
    EXPECT_EQ(writer.BufferText(), L"four\n5\n");

    // No line break behind the middle: emptied before the new line is added.
    writer.ClearBuffer();
    EXPECT_TRUE(writer.AppendToBuffer(L"a\nbbbbbbbbbbbbbb"));
    EXPECT_TRUE(writer.AppendToBuffer(L"new\n"));
    EXPECT_EQ(writer.BufferText(), L"new\n");

    // A line longer than the whole buffer is cut to fit.
    EXPECT_TRUE(writer.AppendToBuffer(std::wstring(50, L'z')));
    EXPECT_LT(writer.BufferText().size(), 20u);

    CLogFileWriter unbuffered(W(dir_ / "other.log"));
    // Without AllocateBuffer there is no buffer, so the append is refused.
    EXPECT_FALSE(unbuffered.AppendToBuffer(L"x\n"));
}

TEST_F(WriterTest, FlushWritesUtf16LeWithBomAndCrLf) {
    {
        CLogFileWriter writer(W(LogFile()));
        writer.SetLimits(1000, 0);
        writer.AllocateBuffer();
        // The é is a single UTF-16 unit, and each \n becomes \r\n in the file.
        writer.AppendToBuffer(L"first line \u00e9\n");
        writer.AppendToBuffer(L"second line\n");
        ASSERT_TRUE(writer.FlushBuffer());
        EXPECT_TRUE(writer.BufferText().empty());
        EXPECT_TRUE(writer.FlushBuffer());  // nothing to write
        // A later flush appends to the existing file without a second byte-order mark.
        writer.AppendToBuffer(L"third\n");
        ASSERT_TRUE(writer.FlushBuffer());
        EXPECT_EQ(ReadText(LogFile()),
                  kBom + ToUtf16Le(L"first line \u00e9\r\nsecond line\r\nthird\r\n"));

        // The file and iconv tools must both recognise the result as UTF-16LE with CRLF; iconv
        // picks the byte order from the mark.
        const auto type = RunProgram({"file", "-b", LogFile().string()});
        EXPECT_NE(type.output.find("UTF-16, little-endian"), std::string::npos) << type.output;
        EXPECT_NE(type.output.find("CRLF"), std::string::npos) << type.output;
        const auto text = RunProgram({"iconv", "-f", "UTF-16", "-t", "UTF-8", LogFile().string()});
        EXPECT_EQ(text.exitCode, 0);
        EXPECT_EQ(text.output, "first line \xc3\xa9\r\nsecond line\r\nthird\r\n");
        // Set before the writer is destroyed, so the archive made at destruction is a plain folder
        // rather than a cabinet, as in the uncompressed case of ArchiveMovesFileAndPacksIt.
        writer.SetCompress(false);
    }
}

TEST_F(WriterTest, TrimKeepsFirstLineOneBomAndCrLf) {
    // 1 + 5 * 4 + 5 * 4 = 41 units; limit 60 with a 20-unit line: 82 >= 40 cuts.
    std::wstring lines = L"HEAD\r\n";
    for (int i = 0; i < 8; ++i)
        lines += L"l" + std::to_wstring(i) + L"x\r\n";
    WriteText(LogFile(), kBom + ToUtf16Le(lines));
    {
        CLogFileWriter writer(W(LogFile()));
        writer.SetLimits(60, 0);
        ASSERT_TRUE(writer.AppendLine(std::wstring(19, L'n') + L"\n"));
        const std::string bytes = ReadText(LogFile());
        ASSERT_EQ(bytes.substr(0, 2), kBom);
        const std::wstring text = FromUtf16Le(bytes.substr(2));
        EXPECT_EQ(text.find(L'\xFEFF'), std::wstring::npos) << "second byte-order mark";
        // A doubled carriage return would mean text that already had CRLF was converted again.
        // Every line feed must follow a carriage return.
        EXPECT_EQ(Count(text, L"\r\r"), 0u);
        EXPECT_EQ(Count(text, L"\n"), Count(text, L"\r\n"));
        // rfind from position 0 can only match at the start, so this checks that the header line
        // is still first after trimming.
        EXPECT_EQ(text.rfind(L"HEAD\r\n", 0), 0u);
        EXPECT_EQ(text.find(L"l0x"), std::wstring::npos);  // the older half is gone
        EXPECT_NE(text.find(L"l7x\r\n"), std::wstring::npos);
        EXPECT_NE(text.find(std::wstring(19, L'n') + L"\r\n"), std::wstring::npos);
    }
}

TEST_F(WriterTest, TrimOfFileWithoutLineBreakLeavesNoOldText) {
    // Forty units with no line break: the newer half is empty, so all old text goes and only the
    // mark and the new line remain.
    WriteText(LogFile(), kBom + ToUtf16Le(std::wstring(40, L'q')));
    CLogFileWriter writer(W(LogFile()));
    writer.SetLimits(60, 0);
    ASSERT_TRUE(writer.AppendLine(L"new\n"));
    EXPECT_EQ(ReadText(LogFile()), kBom + ToUtf16Le(L"new\r\n"));
}

TEST_F(WriterTest, UnbufferedModeNeverTrims) {
    WriteText(LogFile(), kBom + ToUtf16Le(std::wstring(400, L'q')));
    CLogFileWriter writer(W(LogFile()));
    // A size limit of 0 means no limit, so the 400 old units stay and the line is appended.
    writer.SetLimits(0, 0);
    ASSERT_TRUE(writer.AppendLine(L"new\n"));
    EXPECT_EQ(ReadText(LogFile()), kBom + ToUtf16Le(std::wstring(400, L'q') + L"new\r\n"));
}

TEST_F(WriterTest, FolderLimitRemovesOldestArchiveFoldersOnly) {
    struct Case {
        std::uint32_t sizeLimit;
        std::uint32_t folderLimit;
        std::vector<std::string> left;  // entries left besides app.log
    };
    // Archives of 1000 bytes each, a foreign folder of 500 and a cabinet of 100: 3600 in all.
    const std::vector<Case> cases = {
        {100, 2800, {"20260101000000002", "20260101000000003", "20260101000000003.cab", "keep"}},
        {100, 1700, {"20260101000000003", "20260101000000003.cab", "keep"}},
        {100, 100, {"20260101000000003.cab", "keep"}},  // threshold 0: every archive goes
        {100,
         50,  // threshold wraps around: nothing goes
         {"20260101000000001", "20260101000000002", "20260101000000003", "20260101000000003.cab",
          "keep"}},
        {100,
         0,  // no folder limit
         {"20260101000000001", "20260101000000002", "20260101000000003", "20260101000000003.cab",
          "keep"}},
    };
    // All entries add up to 3600 bytes. Archive folders are removed in name order until the total
    // is at most folderLimit - sizeLimit. With 1700 the threshold is 1600: removing ...001 leaves
    // 2600 and removing ...002 leaves 1600, so both go. The foreign folder and the cabinet count
    // toward the total but are never removed.
    for (const Case& c : cases) {
        fs::remove_all(LogFolder());
        // Written out of name order, so the expected results show that removal follows names, not
        // creation.
        for (const char* stamp : {"20260101000000002", "20260101000000003", "20260101000000001"}) {
            WriteText(LogFolder() / stamp / "app.log", std::string(1000, 'a'));
        }
        WriteText(LogFolder() / "keep" / "notes.txt", std::string(500, 'k'));
        WriteText(LogFolder() / "20260101000000003.cab", std::string(100, 'c'));
        CLogFileWriter writer(W(LogFile()));
        writer.SetLimits(c.sizeLimit, c.folderLimit);
        writer.AllocateBuffer();
        writer.FlushBuffer();
        EXPECT_EQ(LogFolderEntries(), c.left) << c.folderLimit;
    }
}

TEST_F(WriterTest, EncryptedFlushIsReadableWithOpenssl) {
    const std::wstring key = L"Harbor Tinsel Wayfarer";
    CLogFileWriter writer(W(LogFile()));
    writer.SetLimits(1000, 0);
    writer.AllocateBuffer();
    writer.AppendToBuffer(L"line one\nline two\r\n");
    // START and END are written around the buffered text, and all of it goes into the log file
    // encrypted instead of as plain text.
    ASSERT_TRUE(writer.WriteEncrypted(key, L"START\n", L"END\n"));
    EXPECT_EQ(writer.BufferText(), L"line one\nline two\r\n");  // kept for the next flush

    // The AES key is the first 16 characters of the key text in UTF-16LE.
    const std::string keyHex = ToHex(ToUtf16Le(key.substr(0, 16)));
    // The output must equal the plaintext exactly. In CBC a different IV would change the first
    // block, so the IV given here must match the writer's.
    const auto plain = RunProgram({"openssl", "enc", "-d", "-aes-256-cbc", "-K", keyHex, "-iv",
                                   "5c0e93a1d72f4b68e0179ac3b6f2584d", "-in", LogFile().string()});
    ASSERT_EQ(plain.exitCode, 0);
    // The plaintext is UTF-16LE with no byte-order mark. Each \n becomes \r\n, and the \r\n
    // already after "line two" is not doubled.
    EXPECT_EQ(plain.output, ToUtf16Le(L"START\r\nline one\r\nline two\r\nEND\r\n"));
}

TEST_F(WriterTest, FailedEncryptionLeavesPreviousFile) {
    WriteText(LogFile(), "previous bytes");
    platform::crypto::FakeCryptoBackend fake;
    // The fake backend reports an encryption failure, and the file that was there must keep its
    // old bytes.
    fake.failEncrypt = true;
    CLogFileWriter writer(W(LogFile()), fake);
    writer.SetLimits(1000, 0);
    writer.AllocateBuffer();
    writer.AppendToBuffer(L"x\n");
    EXPECT_FALSE(writer.WriteEncrypted(L"key", L"S\n", L"E\n"));
    EXPECT_EQ(ReadText(LogFile()), "previous bytes");
}

TEST_F(WriterTest, ArchiveMovesFileAndPacksIt) {
    for (const bool compress : {false, true}) {
        fs::remove_all(LogFolder());
        {
            CLogFileWriter writer(W(LogFile()));
            writer.SetCompress(compress);
            writer.AppendLine(L"archived\n");
        }
        const auto entries = LogFolderEntries();
        ASSERT_EQ(entries.size(), 1u);
        const std::string& entry = entries[0];
        if (!compress) {
            // The folder is named by a 17-character stamp, and the file inside is renamed
            // app_<stamp>.log.
            ASSERT_EQ(entry.size(), 17u);
            EXPECT_EQ(ReadText(LogFolder() / entry / ("app_" + entry + ".log")),
                      kBom + ToUtf16Le(L"archived\r\n"));
            continue;
        }
        // When packed, the entry is the stamp plus ".cab", 21 characters. cabextract must restore
        // the stamp folder and the file from it.
        ASSERT_EQ(entry.size(), 21u);
        ASSERT_EQ(entry.substr(17), ".cab");
        const std::string stamp = entry.substr(0, 17);
        const fs::path out = dir_ / "out";
        ASSERT_EQ(
            RunProgram({"cabextract", "-q", "-d", out.string(), (LogFolder() / entry).string()})
                .exitCode,
            0);
        EXPECT_EQ(ReadText(out / stamp / ("app_" + stamp + ".log")),
                  kBom + ToUtf16Le(L"archived\r\n"));
    }
}

TEST_F(WriterTest, ArchiveFolderStaysWhenPackingFails) {
    FailingCabinet failing;
    {
        // Real crypto is used together with the failing cabinet backend.
        CLogFileWriter writer(W(LogFile()), platform::crypto::SystemCrypto(), failing);
        writer.SetCompress(true);
        writer.AppendLine(L"keep me\n");
    }
    const auto entries = LogFolderEntries();
    ASSERT_EQ(entries.size(), 1u);
    // Packing failed, so the unpacked stamp folder is left with the log file inside.
    EXPECT_EQ(entries[0].size(), 17u);
    EXPECT_TRUE(fs::exists(LogFolder() / entries[0] / ("app_" + entries[0] + ".log")));
}

TEST_F(WriterTest, ArchivesOfOneMillisecondDoNotCollide) {
    // Five writers archive one right after another, and five distinct entries show that each
    // archive got its own name.
    for (int i = 0; i < 5; ++i) {
        CLogFileWriter writer(W(LogFile()));
        writer.SetCompress(true);
        writer.AppendLine(L"run " + std::to_wstring(i) + L"\n");
    }
    EXPECT_EQ(LogFolderEntries().size(), 5u);
}

}  // namespace
}  // namespace tavex::common
