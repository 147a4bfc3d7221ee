/*
 * Checks how DebugSettings reads a debug.ini file. Each table case writes a file, or none, loads
 * it, and feeds default values 45/70/0 through ApplyVideoOverrides. It then reads each getter and
 * compares all results with Expected. The remaining tests cover a duplicated key, a folder given
 * as the path, and an oversized file.
 */
#include "capture/DebugSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "CaptureTestSupport.h"

namespace {

using capture_test::TempDir;

// These defaults match what a missing file gives and the inputs passed to ApplyVideoOverrides. A
// case that ends on them therefore shows the value was left untouched.
struct Expected {
    uint32_t interval = 45;
    int quality = 70;
    int tableType = 0;
    bool change16bpp = false;
    bool useCaptureThread = false;
    bool waitBefore = true;
    bool iOnly = false;
    int dctMethod = 1;
};

struct SettingsCase {
    const char* name;
    std::optional<std::string> file;  // none: no debug.ini at all
    Expected expected;
};

// Prints the case name in gtest failure messages instead of a byte dump.
void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class DebugSettingsCases : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(DebugSettingsCases, AnswersFromTheFile) {
    const SettingsCase& c = GetParam();
    TempDir dir;
    const auto file = dir.path() / "debug.ini";
    // With nullopt no file is written, so Load is given a path that does not exist.
    if (c.file) {
        capture_test::WriteFile(file, *c.file);
    }
    DebugSettings settings;
    settings.Load(file);

    uint32_t interval = 45;
    int quality = 70;
    int tableType = 0;
    settings.ApplyVideoOverrides(interval, quality, tableType);
    EXPECT_EQ(interval, c.expected.interval);
    EXPECT_EQ(quality, c.expected.quality);
    EXPECT_EQ(tableType, c.expected.tableType);
    EXPECT_EQ(settings.GetChange16bpp(), c.expected.change16bpp);
    EXPECT_EQ(settings.GetUseCaptureThread(), c.expected.useCaptureThread);
    EXPECT_EQ(settings.GetWaitBeforeFillBuffer(), c.expected.waitBefore);
    EXPECT_EQ(settings.GetIOnly(), c.expected.iOnly);
    EXPECT_EQ(settings.GetDCTMethod(), c.expected.dctMethod);
}

// Takes a plain function pointer; the captureless lambdas in the table convert to it.
Expected With(void (*change)(Expected&)) {
    Expected e;
    change(e);
    return e;
}

// FrameRate becomes a rounded 1000 / rate: 30 gives 33, 7 gives 143 (from 142.86) and 3000 gives
// 0. Zero, negative, non-numeric or trailing-text values leave 45. Only the [Video] section
// counts. VideoQuality and CustomQT are taken without range checks, and DCTMethod accepts only 0
// to 2.
INSTANTIATE_TEST_SUITE_P(
    Table, DebugSettingsCases,
    ::testing::Values(
        SettingsCase{"NoFile", std::nullopt, {}}, SettingsCase{"EmptyFile", "", {}},
        SettingsCase{"OtherSectionIgnored", "[Audio]\nFrameRate=10\nI-Only=1\n", {}},
        SettingsCase{"FrameRate30", "[Video]\nFrameRate=30\n",
                     With([](Expected& e) { e.interval = 33; })},
        SettingsCase{"FrameRate7", "[Video]\nFrameRate=7\n",
                     With([](Expected& e) { e.interval = 143; })},
        SettingsCase{"FrameRate3000", "[Video]\nFrameRate=3000\n",
                     With([](Expected& e) { e.interval = 0; })},
        SettingsCase{"FrameRateZeroKeeps", "[Video]\nFrameRate=0\n", {}},
        SettingsCase{"FrameRateNegativeKeeps", "[Video]\nFrameRate=-5\n", {}},
        SettingsCase{"FrameRateNotANumberKeeps", "[Video]\nFrameRate=fast\n", {}},
        SettingsCase{"FrameRateTrailingTextKeeps", "[Video]\nFrameRate=30fps\n", {}},
        SettingsCase{"QualityZeroTaken", "[Video]\nVideoQuality=0\n",
                     With([](Expected& e) { e.quality = 0; })},
        SettingsCase{"QualityAndTablesTaken", "[Video]\nVideoQuality=95\nCustomQT=3\n",
                     With([](Expected& e) {
                         e.quality = 95;
                         e.tableType = 3;
                     })},
        SettingsCase{"CustomQTOutOfRangeTaken", "[Video]\nCustomQT=7\n",
                     With([](Expected& e) { e.tableType = 7; })},
        SettingsCase{"FlagsOn",
                     "[Video]\nChange16bpp=1\nUseCaptureThread=1\nWaitBeforeFillBuffer=0\n"
                     "I-Only=1\n",
                     With([](Expected& e) {
                         // A flag is turned on only by exactly "1", so "true", "yes", "2" and "01"
                         // leave it off. WaitBeforeFillBuffer is on by default, and any text other
                         // than "1" turns it off.
                         e.change16bpp = true;
                         e.useCaptureThread = true;
                         e.waitBefore = false;
                         e.iOnly = true;
                     })},
        SettingsCase{"FlagTextTrueIsFalse", "[Video]\nI-Only=true\nChange16bpp=yes\n", {}},
        SettingsCase{"FlagOtherNumberIsFalse", "[Video]\nI-Only=2\nUseCaptureThread=01\n", {}},
        SettingsCase{"WaitBeforeAnyOtherTextIsFalse", "[Video]\nWaitBeforeFillBuffer=true\n",
                     With([](Expected& e) { e.waitBefore = false; })},
        SettingsCase{"DCTMethod0", "[Video]\nDCTMethod=0\n",
                     With([](Expected& e) { e.dctMethod = 0; })},
        SettingsCase{"DCTMethod2", "[Video]\nDCTMethod=2\n",
                     With([](Expected& e) { e.dctMethod = 2; })},
        SettingsCase{"DCTMethod3Keeps1", "[Video]\nDCTMethod=3\n", {}},
        SettingsCase{"DCTMethodNegativeKeeps1", "[Video]\nDCTMethod=-1\n", {}},
        SettingsCase{"MixedCaseNames", "[vIDEO]\nframerate=7\ni-only=1\nDctMethod=0\n",
                     With([](Expected& e) {
                         // Section and key names match regardless of case. Other cases show that
                         // spaces around names and values and CRLF line ends are also accepted.
                         e.interval = 143;
                         e.iOnly = true;
                         e.dctMethod = 0;
                     })},
        SettingsCase{"SpacesAroundValues", "[Video]\n  FrameRate = 30 \nI-Only = 1\n",
                     With([](Expected& e) {
                         e.interval = 33;
                         e.iOnly = true;
                     })},
        SettingsCase{"WindowsLineEnds", "[Video]\r\nFrameRate=7\r\nI-Only=1\r\n",
                     With([](Expected& e) {
                         e.interval = 143;
                         e.iOnly = true;
                     })}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DebugSettings, RepeatedKeyKeepsOneValue) {
    TempDir dir;
    const auto file = dir.path() / "debug.ini";
    capture_test::WriteFile(file, "[Video]\nVideoQuality=10\nVideoQuality=20\n");
    DebugSettings settings;
    settings.Load(file);
    uint32_t interval = 45;
    int quality = 70;
    int tableType = 0;
    settings.ApplyVideoOverrides(interval, quality, tableType);
    // Either value passes: the test only requires that one of the duplicates wins.
    EXPECT_TRUE(quality == 10 || quality == 20) << quality;
}

TEST(DebugSettings, FolderOrOversizedFileGivesDefaults) {
    TempDir dir;
    const auto big = dir.path() / "big.ini";
    // 2 << 20 is 2 MiB of text in a comment line. The file still contains DCTMethod=0, yet
    // defaults are expected, the same as when the path is a folder.
    capture_test::WriteFile(big, "[Video]\nDCTMethod=0\n;" + std::string(2 << 20, 'x') + "\n");
    for (const auto& file : {dir.path(), big}) {
        DebugSettings settings;
        settings.Load(file);
        EXPECT_EQ(settings.GetDCTMethod(), 1) << file;
        EXPECT_TRUE(settings.GetWaitBeforeFillBuffer()) << file;
    }
}

}  // namespace
