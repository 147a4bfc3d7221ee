/*
 * Exercises the JSON key-value store: CSimpleDataImpl keeps string values in memory, Load replaces
 * them from the file at its path, and Save writes them back. Unusable files must make Load fail
 * and drop earlier values, and GetValue returns text only for string members. Saved output must be
 * compact with sorted keys and match jq byte for byte, and non-string members loaded from a file
 * must be written back. A failed Save must leave the existing file unchanged. Two helpers shell
 * out to jq and run a size-limited save in a child process.
 */
#include "common/util/SimpleData.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "TempFolder.h"

namespace tavex::common {
namespace {

namespace fs = std::filesystem;

// What jq prints for the file, sorted and compact, without its final line break.
std::string JqSortedCompact(const std::string& path) {
    std::string out;
    // The -S option sorts keys and -c prints one line, the shape Save is expected to write.
    FILE* pipe = ::popen(("jq -S -c . '" + path + "'").c_str(), "r");
    if (pipe == nullptr) {
        return "(jq failed)";
    }
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        out.append(chunk, got);
    }
    // A nonzero status covers jq being absent or rejecting the file; the marker returned then can
    // never equal a saved file's bytes.
    if (::pclose(pipe) != 0) {
        return "(jq failed)";
    }
    // jq ends its output with a line break that Save does not write.
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

// In a child process: a save that cannot write more than 8 bytes must report failure.
[[noreturn]] void SaveUnderFileSizeLimit(const std::wstring& path) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The 8-byte limit lets only a little of the 1000-character value reach disk. With SIGXFSZ
    // ignored, the oversized write fails with an error instead of killing the process, so Save can
    // report it.
    const rlimit limit{8, 8};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    CSimpleDataImpl data(path);
    data.SetValue("k", std::string(1000, 'n'));
    ::_exit(data.Save() ? 1 : 0);
}

class SimpleDataTest : public ::testing::Test {
protected:
    TempFolder dir;
    // Both name the same file: the narrow form for the byte helpers, the wide form for
    // CSimpleDataImpl.
    std::string file = dir.native("settings/data.json");
    std::wstring path = dir / "settings/data.json";
};

TEST_F(SimpleDataTest, LoadFailsAndStaysEmptyForUnusableFiles) {
    struct Case {
        const char* label;
        const char* content;  // null: no file
    };
    // Anything other than one whole JSON object fails to load, including valid JSON that is not an
    // object and an object followed by more text.
    const Case cases[] = {
        {"missing", nullptr},
        {"empty", ""},
        {"array", "[]"},
        {"string", "\"text\""},
        {"broken", "{\"a\":"},
        {"trailing text", "{\"a\":\"1\"} x"},
        {"object then object", "{}{}"},
        // Numbers outside the range of a double make the parser throw.
        {"number too large", "{\"a\":\"1\",\"n\":1e999}"},
        {"bare number too large", "1e999"},
        {"negative number too large", "{\"n\":[-1e400]}"},
    };
    for (const Case& c : cases) {
        // Each case starts with no settings folder, so no file from an earlier case leaks in.
        fs::remove_all(dir.native("settings"));
        if (c.content != nullptr) {
            fs::create_directories(dir.native("settings"));
            WriteBytes(file, c.content);
        }
        CSimpleDataImpl data(path);
        data.SetValue("a", "stale");
        EXPECT_FALSE(data.Load()) << c.label;
        EXPECT_EQ(data.GetValue("a"), "") << c.label;
        // After a failed Load, Save writes an empty object, which shows the stale value was
        // dropped.
        ASSERT_TRUE(data.Save()) << c.label;
        EXPECT_EQ(ReadBytes(file), "{}") << c.label;
    }
}

TEST_F(SimpleDataTest, GetValueReturnsOnlyStrings) {
    fs::create_directories(dir.native("settings"));
    // Leading whitespace and a trailing CRLF around the object are tolerated.
    WriteBytes(
        file,
        " {\"n\": 10, \"b\": true, \"z\": null, \"o\": {}, \"a\": [\"x\"], \"s\": \"10\"}\r\n");
    CSimpleDataImpl data(path);
    ASSERT_TRUE(data.Load());
    // Numbers, booleans, null, objects, arrays and missing keys all read as empty text; only the
    // string member 's' yields its text.
    for (const char* key : {"n", "b", "z", "o", "a", "missing"}) {
        EXPECT_EQ(data.GetValue(key), "") << key;
    }
    EXPECT_EQ(data.GetValue("s"), "10");
}

TEST_F(SimpleDataTest, SavesCompactInKeyOrderAsJqDoes) {
    CSimpleDataImpl data(path);
    data.SetValue("log_size", "10");
    data.SetValue("log_compress", "false");
    data.SetValue("log_path", "Tavex/Skyvane/log/");
    data.SetValue("Log_Upper", "x");
    data.SetValue("log_compress", "true");  // replaces
    ASSERT_TRUE(data.Save());
    // Keys sort by byte value, so 'Log_Upper' comes before the lowercase keys, and the repeated
    // key keeps only its last value.
    const std::string expected =
        R"({"Log_Upper":"x","log_compress":"true","log_path":"Tavex/Skyvane/log/","log_size":"10"})";
    EXPECT_EQ(ReadBytes(file), expected);
    EXPECT_EQ(JqSortedCompact(file), expected);
}

TEST_F(SimpleDataTest, AwkwardValuesRoundTripAndMatchJq) {
    // Control characters, an embedded NUL (kept by the explicit length of 10), multibyte UTF-8 and
    // an empty value must all be escaped as jq escapes them and read back unchanged.
    const std::string values[] = {
        "quote \" and backslash \\",
        "C:\\path\\to\\file",
        "slash / here",
        "tab\tnewline\ncr\rbs\bff\f",
        std::string("nul\0and\x01\x1f\x7f", 10),
        "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC",
        "",
    };
    CSimpleDataImpl data(path);
    for (std::size_t i = 0; i < std::size(values); ++i) {
        data.SetValue("k" + std::to_string(i), values[i]);
    }
    data.SetValue("key \"with\" quote", "v");
    ASSERT_TRUE(data.Save());
    EXPECT_EQ(JqSortedCompact(file), ReadBytes(file));
    // Escaping keeps raw line breaks out of the file, so the output stays on one line.
    EXPECT_EQ(ReadBytes(file).find('\n'), std::string::npos);

    CSimpleDataImpl reread(path);
    ASSERT_TRUE(reread.Load());
    for (std::size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(reread.GetValue("k" + std::to_string(i)), values[i]) << i;
    }
    EXPECT_EQ(reread.GetValue("key \"with\" quote"), "v");
}

TEST_F(SimpleDataTest, LoadedNonStringMembersSurviveASave) {
    fs::create_directories(dir.native("settings"));
    WriteBytes(file, R"({"b":"x","a":[1,{"c":null}],"t":false})");
    CSimpleDataImpl data(path);
    ASSERT_TRUE(data.Load());
    data.SetValue("b", "y");
    ASSERT_TRUE(data.Save());
    // Non-string members are kept as loaded and sorted together with the rest.
    EXPECT_EQ(ReadBytes(file), R"({"a":[1,{"c":null}],"b":"y","t":false})");
}

TEST_F(SimpleDataTest, SaveBelowARegularFileFails) {
    WriteBytes(dir.native("settings"), "not a folder");
    CSimpleDataImpl data(path);
    data.SetValue("k", "v");
    EXPECT_FALSE(data.Save());
    // The blocking regular file must still hold its bytes after the failed save.
    EXPECT_EQ(ReadBytes(dir.native("settings")), "not a folder");
}

TEST_F(SimpleDataTest, FailedSaveLeavesTheOldFileByteIdentical) {
    CSimpleDataImpl old(path);
    old.SetValue("k", "old value");
    ASSERT_TRUE(old.Save());
    const std::string before = ReadBytes(file);
    // Running as root, permissions prove nothing: a file size limit makes the write fail.
    EXPECT_EXIT(SaveUnderFileSizeLimit(path), ::testing::ExitedWithCode(0), "");
    // The child's failed save must not have truncated or partly rewritten the saved file.
    EXPECT_EQ(ReadBytes(file), before);
    // Exactly one entry means the failed save left no extra file in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.native("settings")), {}), 1);
}

}  // namespace
}  // namespace tavex::common
