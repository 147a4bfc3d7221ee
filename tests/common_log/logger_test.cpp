/*
 * Tests CDebugLogImpl. They cover its level filter, the standard-output line format, cutting of
 * long messages, log file naming, and the unbuffered, buffered, timestamp and encrypted modes.
 * They end with QualifiedFunctionName. The fixture writes a settings file into a temporary folder
 * and builds a logger from it, so each test chooses its mode through JSON members. Archived files
 * are read back as UTF-16LE after a byte-order mark.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/log/DebugLog.h"
#include "tests/common_log/LogTestSupport.h"

namespace tavex::common {
namespace {

using skvtest::FromUtf16Le;
using skvtest::ReadText;
using skvtest::RunProgram;
using TempDir = skvtest::TempFolder;
using skvtest::ToHex;
using skvtest::ToUtf16Le;
using skvtest::WriteText;
using ::testing::MatchesRegex;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

namespace fs = std::filesystem;

TEST(LevelFilterTest, Table) {
    const struct {
        int configured;
        int level;
        bool passes;
    } cases[] = {
        {0, 0, true},  {0, 4, true},  {1, 0, false}, {3, 3, true},  {3, 2, false},
        {3, 5, false}, {0, 5, false}, {5, 5, true},  {5, 4, false}, {5, 0, false},
        {0, 9, true},  {4, 9, true},  {4, 3, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CDebugLogImpl::Passes(c.configured, c.level), c.passes)
            << c.configured << " " << c.level;
    }
}

class LoggerTest : public ::testing::Test {
protected:
    // Settings with an absolute log folder in the test's folder, plus the given members.
    std::unique_ptr<CDebugLogImpl> MakeLog(const std::string& members,
                                           const std::wstring& key = kDefaultLogKeyText) {
        // log_path_relative false makes the log folder the absolute path inside the test's
        // temporary folder.
        std::string json =
            "{\"log_path\":\"" + LogFolder().string() + "\",\"log_path_relative\":\"false\"";
        if (!members.empty())
            json += "," + members;
        json += "}";
        WriteText(dir_ / "applog_settings.json", json);
        return std::make_unique<CDebugLogImpl>((dir_ / "applog_settings.json").wstring(),
                                               L"unused/", key);
    }
    fs::path LogFolder() const { return dir_ / "log"; }
    fs::path LogFile() const { return LogFolder() / "app.log"; }
    // The text of the one archived log file (compress off).
    std::wstring ArchivedText() const {
        // Returns the first regular file found, so each caller must leave exactly one archived
        // file.
        for (const auto& e : fs::recursive_directory_iterator(LogFolder())) {
            if (e.is_regular_file()) {
                const std::string bytes = ReadText(e.path());
                // The first two bytes must be the byte-order mark and are stripped before
                // decoding.
                EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
                return FromUtf16Le(bytes.substr(2));
            }
        }
        return {};
    }
    TempDir dir_;
};

TEST_F(LoggerTest, StandardOutputLineFormat) {
    auto log = MakeLog(R"("log_output":"1")");
    // Output 1 writes only to standard output, so no file writer is made.
    EXPECT_EQ(log->Writer(), nullptr);
    CaptureStdout();
    // "%%" becomes one "%", %s takes wide text and %S narrow. The captured output is UTF-8, as the
    // regex shows.
    log->Write(kLogWarning, L"Foo.cpp", 42, L"tavex::x::CFoo::Bar", L"rate 100%% %s %S %d\n",
               L"w\u00e9", "n\xc3\xbc", 7);
    // Level 9 is not formatted. It becomes a FATAL line reading "unexpected log level." with no
    // newline, which is why the regex runs straight on to the TRACE line.
    log->Write(9, L"Foo.cpp", 43, L"f", L"%s never formatted\n");
    log->Write(kLogTimestamp, L"Foo.cpp", 44, L"f", L"dropped\n");
    // A null format still prints the header of the line, with nothing after it.
    log->Write(kLogTrace, L"Foo.cpp", 45, L"f", nullptr);
    const std::string out = GetCapturedStdout();
    const std::string pid = std::to_string(getpid());
    EXPECT_THAT(out, MatchesRegex("\\[WARNING " + pid +
                                  " [0-9]+ [0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\."
                                  "[0-9]{3}\\] Foo.cpp line.42 func=tavex::x::CFoo::Bar rate 100% "
                                  "w\xc3\xa9 n\xc3\xbc 7\n"
                                  "\\[FATAL .*\\] Foo.cpp line.43 func=f unexpected log level\\."
                                  "\\[TRACE .*\\] Foo.cpp line.45 func=f "));
    log.reset();
    EXPECT_FALSE(fs::exists(LogFolder())) << "output 1 makes no file and no archive";
}

TEST_F(LoggerTest, LongMessageIsCut) {
    auto log = MakeLog(R"("log_output":"1")");
    const std::wstring huge(30000, L'x');
    CaptureStdout();
    log->Write(kLogError, L"f.cpp", 1, L"f", L"%s", huge.c_str());
    const std::string out = GetCapturedStdout();
    const auto xs = std::count(out.begin(), out.end(), 'x');
    // The capacity counts the terminator, so one 'x' fewer than kPartCapacity survives.
    EXPECT_EQ(xs, static_cast<long>(CDebugLogImpl::kPartCapacity - 1));
}

// The configured file name part, and the suffix of a process that keeps a log of its own.
TEST_F(LoggerTest, FileNamePartAndSuffixNameTheFile) {
    const struct {
        const char* part;
        const wchar_t* suffix;
        const char* file;
    } cases[] = {
        {"", L"", "app.log"},
        {"x", L"", "app_x.log"},
        {"", L"refused_7", "app_refused_7.log"},
        {"x", L"refused_7", "app_x_refused_7.log"},
    };
    for (const auto& c : cases) {
        // The logger returned here is discarded. The call only writes the settings file read by
        // the logger built below.
        MakeLog(std::string(R"("log_filename":")") + c.part + R"(","log_compress":"false")");
        const CDebugLogImpl log((dir_ / "applog_settings.json").wstring(), L"unused/",
                                kDefaultLogKeyText, c.suffix);
        ASSERT_NE(log.Writer(), nullptr);
        // The name is "app", then "_" plus the part if set, then "_" plus the suffix if set, then
        // ".log".
        EXPECT_EQ(log.Writer()->LogFilePath(), (LogFolder() / c.file).wstring()) << c.file;
    }
}

TEST_F(LoggerTest, UnbufferedModeWritesAtOnceBetweenBanners) {
    // log_size 0 selects the unbuffered mode. Despite log_encrypt true, the live file is read
    // below as plain UTF-16.
    auto log = MakeLog(R"("log_size":"0","log_compress":"false","log_encrypt":"true")");
    log->Write(kLogDebug, L"a.cpp", 1, L"f", L"first\n");
    const std::wstring live = FromUtf16Le(ReadText(LogFile()).substr(2));
    EXPECT_NE(live.find(L"] Logging Start !\r\n["), std::wstring::npos);
    EXPECT_NE(live.find(L"first\r\n"), std::wstring::npos);
    log->Flush();  // nothing is encrypted in this mode
    EXPECT_EQ(FromUtf16Le(ReadText(LogFile()).substr(2)), live);
    log.reset();
    const std::wstring text = ArchivedText();
    EXPECT_THAT(text, ::testing::StartsWith(L"["));
    EXPECT_THAT(text, ::testing::HasSubstr(L"Logging Start !\r\n"));
    EXPECT_THAT(text, ::testing::EndsWith(L"Logging End !\r\n"));
}

TEST_F(LoggerTest, BufferedModeWritesAtFlush) {
    auto log = MakeLog(R"("log_encrypt":"false","log_compress":"false")");
    log->Write(kLogDebug, L"a.cpp", 1, L"f", L"buffered\n");
    // Nothing reaches disk before the first Flush.
    EXPECT_FALSE(fs::exists(LogFile()));
    log->Flush();
    log->Write(kLogDebug, L"a.cpp", 2, L"f", L"second\n");
    log->Flush();
    log.reset();
    const std::wstring text = ArchivedText();
    // Two flushes still give one start banner and one end banner.
    EXPECT_EQ(skvtest::Count(text, L"Logging Start !"), 1u);
    EXPECT_EQ(skvtest::Count(text, L"Logging End !"), 1u);
    EXPECT_LT(text.find(L"Logging Start !"), text.find(L"buffered\r\n"));
    EXPECT_LT(text.find(L"buffered\r\n"), text.find(L"second\r\n"));
    EXPECT_THAT(text, ::testing::EndsWith(L"Logging End !\r\n"));
}

TEST_F(LoggerTest, ClearBufferDropsUnflushedLines) {
    auto log = MakeLog(R"("log_encrypt":"false","log_compress":"false")");
    log->Write(kLogDebug, L"a.cpp", 1, L"f", L"dropped\n");
    log->ClearBuffer();
    log->Write(kLogDebug, L"a.cpp", 2, L"f", L"kept\n");
    log->Flush();
    // The byte-order mark is not stripped here. It stays as the first character, which does not
    // affect the searches.
    const std::wstring text = FromUtf16Le(ReadText(LogFile()));
    EXPECT_EQ(text.find(L"dropped"), std::wstring::npos);
    EXPECT_NE(text.find(L"kept"), std::wstring::npos);
}

TEST_F(LoggerTest, TimestampModeFlushesOnlyWhenConfigured) {
    for (const char* level : {"5", "0"}) {
        fs::remove_all(LogFolder());
        auto log = MakeLog(std::string(R"("log_encrypt":"false","log_level":")") + level + "\"");
        log->Write(kLogTimestamp, L"a.cpp", 1, L"f", L"stamp\n");
        log->FlushInTimestampMode();
        // The timestamp-mode flush creates the file only when log_level is 5.
        EXPECT_EQ(fs::exists(LogFile()), std::string(level) == "5") << level;
    }
}

TEST_F(LoggerTest, EncryptedFlushHoldsOnlyCipherBytes) {
    // Once with the default key and once with a key shorter than 16 characters, so the padding is
    // exercised.
    for (const wchar_t* key : {kDefaultLogKeyText, L"short"}) {
        fs::remove_all(LogFolder());
        auto log = MakeLog(R"("log_compress":"false")", key);
        log->Write(kLogError, L"a.cpp", 1, L"f", L"secret line\n");
        log->Flush();
        const std::string cipher = ReadText(LogFile());
        // AES output comes in whole 16-byte blocks.
        EXPECT_EQ(cipher.size() % 16, 0u);
        EXPECT_EQ(cipher.find(ToUtf16Le(L"Logging")), std::string::npos);
        // The key is the UTF-16LE bytes of at most the first 16 characters, padded with zero bytes
        // to the 32 bytes of an AES-256 key.
        std::string keyBytes = ToUtf16Le(std::wstring(key).substr(0, 16));
        keyBytes.resize(32, '\0');
        const auto plain =
            RunProgram({"openssl", "enc", "-d", "-aes-256-cbc", "-K", ToHex(keyBytes), "-iv",
                        "5c0e93a1d72f4b68e0179ac3b6f2584d", "-in", LogFile().string()});
        ASSERT_EQ(plain.exitCode, 0);
        const std::wstring text = FromUtf16Le(plain.output);
        // Unlike the plain files, the decrypted text starts directly with the first line.
        EXPECT_EQ(text.front(), L'[');  // no byte-order mark
        EXPECT_THAT(text, ::testing::HasSubstr(L"] Logging Start !\r\n"));
        EXPECT_THAT(text, ::testing::HasSubstr(L"secret line\r\n"));
        EXPECT_THAT(text, ::testing::EndsWith(L"] Logging End !\r\n"));
        log.reset();  // the encrypted mode writes no plain end banner
        // With compression off, the archive holds the flushed cipher bytes unchanged.
        for (const auto& e : fs::recursive_directory_iterator(LogFolder())) {
            if (e.is_regular_file()) {
                EXPECT_EQ(ReadText(e.path()), cipher);
            }
        }
    }
}

}  // namespace
}  // namespace tavex::common

#include "common/log/AppLog.h"

namespace tavex::common {
namespace {

// The return type, "static", the parameter list and a trailing "[with ...]" clause are removed.
// Template arguments inside the name, with their comma and space, are kept.
TEST(QualifiedFunctionNameTest, Table) {
    const struct {
        const char* pretty;
        const wchar_t* name;
    } cases[] = {
        {"void tavex::a::CFoo::Bar(int)", L"tavex::a::CFoo::Bar"},
        {"static std::vector<int> ns::C::Get(const std::map<int, int>&)", L"ns::C::Get"},
        {"const char* ns::f()", L"ns::f"},
        {"tavex::a::CFoo::CFoo()", L"tavex::a::CFoo::CFoo"},
        {"int main()", L"main"},
        {"void ns::T<A, B>::Run() [with A = int; B = char]", L"ns::T<A, B>::Run"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::QualifiedFunctionName(c.pretty), c.name) << c.pretty;
    }
}

}  // namespace
}  // namespace tavex::common
