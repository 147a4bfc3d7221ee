/*
 * Checks how CDebugLogSettings loads its JSON file: a missing file is created with the nine
 * default values, a file that does not parse is left untouched and every value keeps its default,
 * and in a parsed file each valid value is taken while bad ones fall back. The constructor takes
 * the default log folder, Load takes the wide path of the settings file, and the fields are read
 * right after Load. Most tests also check the file's bytes afterwards, since in these tests Load
 * writes the file only when it was missing.
 */
#include <gtest/gtest.h>

#include "common/log/DebugLogSettings.h"
#include "tests/common_log/LogTestSupport.h"

namespace tavex::common {
namespace {

using skvtest::ReadText;
using skvtest::RunProgram;
using TempDir = skvtest::TempFolder;
using skvtest::WriteText;

TEST(DebugLogSettingsTest, MissingFileIsCreatedWithTheNineDefaults) {
    TempDir dir;
    // Neither the file nor its settings folder exists yet, so writing the defaults also means
    // creating the folder.
    const auto path = dir / "settings" / "applog_settings.json";
    CDebugLogSettings settings(L"Tavex/Skyvane/log/");
    settings.Load(path.wstring());
    // Keys are sorted and there are no spaces. Every value is a JSON string, numbers and booleans
    // included, and log_path is the folder given to the constructor.
    const std::string expected =
        "{\"log_compress\":\"true\",\"log_encrypt\":\"true\",\"log_filename\":\"\","
        "\"log_folder_size\":\"50\",\"log_level\":\"0\",\"log_output\":\"2\","
        "\"log_path\":\"Tavex/Skyvane/log/\",\"log_path_relative\":\"true\",\"log_size\":\"10\"}";
    const std::string bytes = ReadText(path);
    EXPECT_EQ(bytes, expected);
    // Another JSON tool sorts and compacts it to the same bytes.
    const auto jq = RunProgram({"jq", "-S", "-c", ".", path.string()});
    // jq ends its output with a newline that the file itself lacks, so one is added to the
    // expected text.
    EXPECT_EQ(jq.output, expected + "\n");
    // The key text is a setting that is never written out.
    EXPECT_EQ(bytes.find("key"), std::string::npos);
    // keyText is not in the file, but it still holds its default after Load.
    EXPECT_EQ(settings.keyText, kDefaultLogKeyText);
    EXPECT_EQ(settings.level, 0);
    EXPECT_EQ(settings.output, 2);
}

TEST(DebugLogSettingsTest, FailedSaveKeepsDefaultsAndTouchesNothing) {
    TempDir dir;
    // The settings folder's place is taken by a regular file: the defaults cannot be saved.
    WriteText(dir / "settings", "not a folder");
    CDebugLogSettings settings(L"Tavex/Skyvane/log/");
    settings.Load((dir / "settings" / "applog_settings.json").wstring());
    // Load neither removes nor overwrites the file in the way, and the fields in memory still get
    // their defaults.
    EXPECT_EQ(ReadText(dir / "settings"), "not a folder");
    EXPECT_EQ(settings.output, 2);
    EXPECT_EQ(settings.size, 10);
    EXPECT_TRUE(settings.encrypt);
}

TEST(DebugLogSettingsTest, UnreadableFileIsLeftAsItIsAndTheDefaultsAreUsed) {
    // Text after the object, a cut-off object, a number beyond the range of double, an array
    // instead of an object, and empty text all make the file unreadable. log_level 3 in a prefix
    // that looks valid is not taken either.
    for (const std::string text : {R"({"log_level":"3"} x)", R"({"log_level":"3",)",
                                   R"({"log_level":"3","n":1e999})", "[]", ""}) {
        TempDir dir;
        WriteText(dir / "s.json", text);
        CDebugLogSettings s(L"default/");
        s.Load((dir / "s.json").wstring());
        EXPECT_TRUE(s.unreadableFile) << text;
        EXPECT_EQ(s.level, 0) << text;
        EXPECT_EQ(s.output, 2) << text;
        EXPECT_EQ(ReadText(dir / "s.json"), text) << "the user's file is never replaced";
    }
}

TEST(DebugLogSettingsTest, TrailingWhiteSpaceIsAccepted) {
    TempDir dir;
    // A carriage return, line feeds, a space and a tab after the closing brace still leave the
    // file readable.
    const std::string text = "{\"log_level\":\"3\"}\r\n \t\n";
    WriteText(dir / "s.json", text);
    CDebugLogSettings s(L"default/");
    s.Load((dir / "s.json").wstring());
    EXPECT_FALSE(s.unreadableFile);
    EXPECT_EQ(s.level, 3);
    EXPECT_EQ(ReadText(dir / "s.json"), text);
}

TEST(DebugLogSettingsTest, ValuesAndFallbacks) {
    struct Case {
        std::string json;
        int level, output, size, folderSize;
        bool relative, compress, encrypt;
    };
    // Expected fields when nothing valid is given: level 0, output 2, size 10, folder size 50, and
    // all three flags true.
    const Case defaults{"", 0, 2, 10, 50, true, true, true};
    // Builds a case by copying the defaults and setting only the fields that change.
    auto with = [&](std::string json, auto change) {
        Case c = defaults;
        c.json = std::move(json);
        change(c);
        return c;
    };
    // Level 7 and output 9 are out of range and fall back, and "abc" is no number. A level given
    // as a JSON number rather than a string is ignored, as are an empty size and output -1. Size
    // and folder size 300 both fall back to 10, not to the folder default of 50, while 0 is
    // accepted and 255 is still a valid size. A flag is true only for the exact text "true": "yes"
    // and "TRUE" read as false.
    const Case cases[] = {
        with("{}", [](Case&) {}),
        with(R"({"log_level":"7","log_output":"9"})", [](Case&) {}),
        with(R"({"log_level":"5","log_output":"3"})", [](Case& c) { c.level = 5, c.output = 3; }),
        with(R"({"log_level":"abc"})", [](Case& c) { c.level = 0; }),
        with(R"({"log_level":4,"log_size":"","log_output":"-1"})", [](Case&) {}),
        with(R"({"log_size":"300","log_folder_size":"300"})",
             [](Case& c) { c.size = 10, c.folderSize = 10; }),
        with(R"({"log_size":"0","log_folder_size":"0"})",
             [](Case& c) { c.size = 0, c.folderSize = 0; }),
        with(R"({"log_size":"255","log_folder_size":"-3"})",
             [](Case& c) { c.size = 255, c.folderSize = 10; }),
        with(R"({"log_path_relative":"yes","log_compress":"TRUE","log_encrypt":"false"})",
             [](Case& c) { c.relative = false, c.compress = false, c.encrypt = false; }),
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteText(dir / "s.json", c.json);
        CDebugLogSettings s(L"default/");
        s.Load((dir / "s.json").wstring());
        EXPECT_EQ(s.level, c.level) << c.json;
        EXPECT_EQ(s.output, c.output) << c.json;
        EXPECT_EQ(s.size, c.size) << c.json;
        EXPECT_EQ(s.folderSize, c.folderSize) << c.json;
        EXPECT_EQ(s.folderIsRelative, c.relative) << c.json;
        EXPECT_EQ(s.compress, c.compress) << c.json;
        EXPECT_EQ(s.encrypt, c.encrypt) << c.json;
        EXPECT_EQ(ReadText(dir / "s.json"), c.json) << "a loaded file is not rewritten";
    }
}

TEST(DebugLogSettingsTest, FolderFileNameAndKey) {
    TempDir dir;
    WriteText(dir / "s.json",
              R"({"log_path":"/var/tmp/logs","log_path_relative":"false","log_filename":"x",)"
              R"("log_key":"another key text"})");
    CDebugLogSettings s(L"default/");
    s.Load((dir / "s.json").wstring());
    // With log_path_relative false, log_path is used as given. A separator is added before the
    // file name, and log_filename x makes the name app_x.log.
    EXPECT_EQ(s.LogFilePath(), L"/var/tmp/logs/app_x.log");
    EXPECT_EQ(s.keyText, L"another key text");

    // Without a file name the log file is app.log directly in the folder, and a folder that
    // already ends in a separator gets no second one.
    CDebugLogSettings plain(L"/somewhere/log/");
    plain.folderIsRelative = false;
    EXPECT_EQ(plain.LogFilePath(), L"/somewhere/log/app.log");
}

}  // namespace
}  // namespace tavex::common
