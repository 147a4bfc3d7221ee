/*
 * Checks the conversions between wide strings, UTF-8 and filesystem paths: each sample must
 * survive a round trip, malformed UTF-8 must decode to replacement characters, and non-ASCII path
 * names must keep their UTF-8 bytes in the native path.
 */
#include <gtest/gtest.h>

#include "platform/shell/WideText.h"

namespace tavex::platform::shell {
namespace {

TEST(WideText, RoundTripsEveryPlane) {
    // The empty string and a character above U+FFFF are included, so an empty input and a
    // four-byte UTF-8 sequence are both covered.
    const std::wstring samples[] = {L"", L"/media/cd/Tools", L"Möchten Sie",
                                    L"デスクトップにショートカット", L"\U0001F4C1 folder"};
    for (const auto& text : samples) {
        EXPECT_EQ(WideFromUtf8(Utf8FromWide(text)), text);
    }
    EXPECT_EQ(Utf8FromWide(L"ä\U0001F4C1"), "\xC3\xA4\xF0\x9F\x93\x81");
}

TEST(WideText, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        const char* bytes;
        std::wstring expected;
    };
    const Case cases[] = {
        {"a\xFF"
         "b",
         L"a\uFFFDb"},                // byte that never starts a sequence
        {"\xC0\xAF", L"\uFFFD"},      // overlong '/'
        {"\xED\xA0\x80", L"\uFFFD"},  // encoded surrogate
        {"x\xE3\x81", L"x\uFFFD"},    // cut short at the end
        {"\xE3\x41"
         "b",
         L"\uFFFDAb"},  // bad continuation keeps the next character
    };
    // Each bad sequence yields one U+FFFD, and a byte that broke a sequence is decoded again on
    // its own, so 'A' in the last case survives.
    for (const auto& c : cases) {
        EXPECT_EQ(WideFromUtf8(c.bytes), c.expected) << c.bytes;
    }
}

TEST(WideText, PathsKeepNonAsciiNames) {
    const std::wstring name = L"/tmp/Ordner für 保存";
    EXPECT_EQ(PathFromWide(name).native(), "/tmp/Ordner f\xC3\xBCr \xE4\xBF\x9D\xE5\xAD\x98");
    EXPECT_EQ(WideFromPath(PathFromWide(name)), name);
}

}  // namespace
}  // namespace tavex::platform::shell
