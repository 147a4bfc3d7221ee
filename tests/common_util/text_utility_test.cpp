/*
 * Tests the text helpers: conversion between UTF-8 narrow text, wide text and UTF-16, in-place
 * substring replacement, splitting on a set of delimiter characters, and ordinal three-way
 * comparison. The expectations pin down edge behaviour. Malformed input turns into U+FFFD rather
 * than failing. An empty searched string leaves the text alone. Splitting keeps empty pieces.
 * Comparison yields exactly -1, 0 or 1 and treats a null second argument like an empty string.
 */
#include "common/util/TextUtility.h"

#include <gtest/gtest.h>

namespace tavex::common {
namespace {

TEST(TextUtility, AnsiAndWideRoundTripAsUtf8) {
    // The narrow text mixes one-, two-, three- and four-byte UTF-8 sequences, and the wide literal
    // holds the same code points, so one pair of strings checks both directions.
    const std::string utf8 = "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80";
    const std::wstring wide = L"caf\x00E9 \x65E5 \U0001F600";
    EXPECT_EQ(AnsiToWide(utf8), wide);
    EXPECT_EQ(WideToAnsi(wide), utf8);
    EXPECT_EQ(AnsiToWide(""), L"");
    EXPECT_EQ(WideToAnsi(L""), "");
}

TEST(TextUtility, InvalidInputBecomesReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::wstring expected;
    };
    // The number of replacement characters differs by case: the overlong pair gives one U+FFFD per
    // byte, while the three-byte surrogate and the too-large four-byte sequence each collapse to a
    // single U+FFFD. A sequence broken in the middle yields one U+FFFD and decoding resumes at the
    // byte that broke it.
    const Case cases[] = {
        {"a\xFFz", L"a\xFFFDz"},          // byte that never starts a sequence
        {"a\xC3", L"a\xFFFD"},            // truncated at the end
        {"\xC0\xAF", L"\xFFFD\xFFFD"},    // overlong
        {"\xED\xA0\x80", L"\xFFFD"},      // encoded surrogate
        {"\xE6\x97z", L"\xFFFDz"},        // broken in the middle
        {"\xF4\x90\x80\x80", L"\xFFFD"},  // beyond U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnsiToWide(c.bytes), c.expected);
    }
    // A lone high surrogate in wide input is written out as the three UTF-8 bytes of U+FFFD.
    EXPECT_EQ(WideToAnsi(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

TEST(TextUtility, Utf16Conversion) {
    const std::wstring wide = L"a\x00E9\U0001F600";
    const std::u16string units = u"a\x00E9\xD83D\xDE00";
    EXPECT_EQ(WideToUtf16(wide), units);
    EXPECT_EQ(Utf16ToWide(units), wide);
    // An unpaired low surrogate in the middle and a high surrogate cut off at the end each become
    // one U+FFFD.
    EXPECT_EQ(Utf16ToWide(u"x\xDE00y\xD83D"), L"x\xFFFDy\xFFFD");
}

TEST(TextUtility, ReplaceAll) {
    struct Case {
        std::wstring text;
        std::wstring searched;
        std::wstring replacement;
        std::wstring expected;
    };
    // Matches do not overlap and the search resumes at the start of the inserted replacement. So
    // "abbb" goes "abb", "ab", "a", while "xaab" stops at "xab" because its new "ab" begins before
    // the insertion point.
    const Case cases[] = {
        {L"a-b-c", L"-", L"+", L"a+b+c"},
        {L"aaa", L"aa", L"b", L"ba"},
        // Text formed by a replacement is searched again.
        {L"abbb", L"ab", L"a", L"a"},
        {L"xaab", L"ab", L"b", L"xab"},
        {L"none", L"zz", L"y", L"none"},
        {L"", L"a", L"b", L""},
        // Cases that would never end: left as they are / replaced once each.
        {L"abc", L"", L"x", L"abc"},
        {L"a\nb\n", L"\n", L"\r\n", L"a\r\nb\r\n"},
    };
    // Each case is taken by value because ReplaceAll edits its first argument in place and the
    // array is const.
    for (Case c : cases) {
        ReplaceAll(c.text, c.searched, c.replacement);
        EXPECT_EQ(c.text, c.expected);
    }
    // The narrow-string overload follows the same rules.
    std::string narrow = "1\n2";
    ReplaceAll(narrow, "\n", "\r\n");
    EXPECT_EQ(narrow, "1\r\n2");
}

TEST(TextUtility, SplitStringKeepsEmptyPieces) {
    struct Case {
        std::wstring text;
        std::wstring delimiters;
        std::vector<std::wstring> expected;
    };
    // Every character of the delimiter string splits on its own. Empty text still gives one empty
    // piece, and an empty delimiter set returns the whole text as a single piece.
    const Case cases[] = {
        {L"1.2.3.4", L".", {L"1", L"2", L"3", L"4"}},
        {L"a..b", L".", {L"a", L"", L"b"}},
        {L"a.", L".", {L"a", L""}},
        {L".a", L".", {L"", L"a"}},
        {L"", L".", {L""}},
        {L"a,b;c", L",;", {L"a", L"b", L"c"}},
        {L"abc", L"", {L"abc"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitString(c.text, c.delimiters), c.expected) << c.text;
    }
    EXPECT_EQ(SplitString(std::string("x y"), std::string(" ")),
              (std::vector<std::string>{"x", "y"}));
}

TEST(TextUtility, EqualsTextIsOrdinal) {
    // Results are exactly -1, 0 or 1. "B" sorts before "a" because its code point is lower, and a
    // proper prefix sorts before the longer string.
    EXPECT_EQ(EqualsText(L"abc", L"abc"), 0);
    EXPECT_EQ(EqualsText(L"abc", L"abd"), -1);
    EXPECT_EQ(EqualsText(L"abd", L"abc"), 1);
    EXPECT_EQ(EqualsText(L"B", L"a"), -1);  // no case folding
    EXPECT_EQ(EqualsText(L"ab", L"abc"), -1);
    EXPECT_EQ(EqualsText(L"", nullptr), 0);
    EXPECT_EQ(EqualsText(L"a", nullptr), 1);
}

}  // namespace
}  // namespace tavex::common
