/*
 * Checks that TranslateWindowsFormat rewrites Windows-style wide printf conversions into their
 * glibc meaning, and that FormatWindows fills wide and narrow arguments and cuts to a capacity.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "common/log/WideFormat.h"

namespace tavex::common {
namespace {

TEST(WideFormatTest, TranslatesWindowsConversions) {
    const struct {
        const wchar_t* windows;
        const wchar_t* glibc;
    } cases[] = {
        {L"plain", L"plain"},
        {L"%s and %S", L"%ls and %s"},
        {L"%hs %ls %ws %lS %hS", L"%s %ls %ls %ls %s"},
        {L"%c %C %hc %lc", L"%lc %c %c %lc"},
        {L"%-10s|%.3S|%*s", L"%-10ls|%.3s|%*ls"},
        {L"%ld %lu %lx %I32d", L"%d %u %x %d"},
        {L"%I64d %I64u %lld %Iu", L"%lld %llu %lld %zu"},
        {L"%04d/%02d %hd %hhu", L"%04d/%02d %hd %hhu"},
        {L"%Lf %lf %.2f", L"%f %f %.2f"},
        {L"100%% %p", L"100%% %p"},
        {L"trailing %", L"trailing %"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TranslateWindowsFormat(c.windows), c.glibc) << c.windows;
    }
    // A null format yields empty text, not a crash in the translation.
    EXPECT_EQ(TranslateWindowsFormat(nullptr), L"");
}

TEST(WideFormatTest, FillsWideAndNarrowArguments) {
    const std::int64_t big = 1234567890123LL;
    // The narrow argument is UTF-8 bytes and comes out as the decoded wide characters.
    EXPECT_EQ(FormatWindows(256, L"[%s|%S|%d|%ld|%I64d|%c|%%]", L"wide\u00e9",
                            "narrow \xc3\xbc\xe6\x97\xa5", -5, static_cast<std::int32_t>(7), big,
                            L'\u00df'),
              L"[wide\u00e9|narrow \u00fc\u65e5|-5|7|1234567890123|\u00df|%]");
}

TEST(WideFormatTest, CutsOutputThatDoesNotFit) {
    const std::wstring longText(50, L'x');
    const std::wstring cut = FormatWindows(11, L"<%s>", longText.c_str());
    // A capacity of 11 leaves room for ten characters, "<" and nine 'x', so the closing '>' is
    // lost.
    EXPECT_EQ(cut, L"<" + std::wstring(9, L'x'));
    EXPECT_EQ(FormatWindows(16, nullptr), L"");
}

}  // namespace
}  // namespace tavex::common
