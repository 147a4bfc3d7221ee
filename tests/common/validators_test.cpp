/*
 * Table tests fix which wide texts each validator accepts, one row per case. A seeded random test
 * checks four validators against std::wregex patterns. A last test runs every validator on texts
 * of about 200,000 characters. ExpectAll is the shared driver: it feeds each row to a validator
 * and, on a mismatch, reports the validator's name with the text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>
#include <string>

#include "common/Validators.h"

namespace tavex::pathwick::common {
namespace {

// One table row: the input text and whether the validator under test must accept it.
struct Case {
    std::wstring text;
    bool valid;
};

// The validator is passed as std::function taking the text by value, so each validator is called
// with its own copy of the row's text.
void ExpectAll(const char* name, const std::function<bool(std::wstring)>& validator,
               const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT, so every failing row of a table is reported, not only the
        // first.
        EXPECT_EQ(validator(c.text), c.valid) << name << ": \"" << c.text << "\"";
    }
}

TEST(Validators, IdCode) {
    // Exactly four characters from 0 to 9. A space at either end, or one character more or less,
    // is refused.
    ExpectAll("IsValidIdCode", IsValidIdCode,
              {{L"0123", true},
               {L"9999", true},
               {L"123", false},
               {L"12345", false},
               {L"12a4", false},
               {L"0123 ", false},
               {L" 0123", false},
               {L"", false},
               {L"\x0661\x0662\x0663\x0664", false}});
}

TEST(Validators, IPv4Address) {
    // Each of the four parts may carry leading zeros up to three digits ("010" passes, "0255" does
    // not) and must be at most 255. A missing or extra part, an empty part, or a surrounding space
    // is refused.
    ExpectAll("IsValidIPv4Address", IsValidIPv4Address,
              {{L"192.168.0.1", true},
               {L"010.001.000.255", true},
               {L"0.0.0.0", true},
               {L"255.255.255.255", true},
               {L"199.249.250.9", true},
               {L"256.1.1.1", false},
               {L"1.2.3", false},
               {L"1.2.3.4.5", false},
               {L"1..2.3", false},
               {L" 1.2.3.4", false},
               {L"1.2.3.4 ", false},
               {L"1.2.3.0255", false},
               {L"1.2.3.260", false},
               {L"1.2.3.", false},
               {L".1.2.3", false},
               {L"", false},
               {L"a.b.c.d", false}});
}

TEST(Validators, ProjectorName) {
    // Must start with an ASCII letter and end with a letter or digit, using only letters, digits,
    // '-' and '.'. Any pair of adjacent separators ("--", "..", "-.", ".-") is refused.
    ExpectAll("IsValidProjectorName", IsValidProjectorName,
              {{L"A", true},
               {L"pj-1.lan", true},
               {L"a1", true},
               {L"a-b.c-d", true},
               {L"1abc", false},
               {L"abc-", false},
               {L"abc.", false},
               {L"ab--c", false},
               {L"ab.-c", false},
               {L"ab-.c", false},
               {L"ab..c", false},
               {L"ab.c.", false},
               {L"", false},
               {L"ab c", false},
               {L"ab_c", false},
               {L"-ab", false},
               {L"\x00e9t\x00e9", false}});
}

TEST(Validators, PortNumber) {
    // The table fixes that empty text, a leading sign or space, and "1a2" are accepted. "80a",
    // "a", "-1" and anything over 65535 are refused.
    ExpectAll("IsValidPortNumber", IsValidPortNumber,
              {{L"", true},
               {L"0", true},
               {L"80", true},
               {L"00080", true},
               {L"65535", true},
               {L"1a2", true},
               {L" 80", true},
               {L"+80", true},
               {L"-0", true},
               {L"65536", false},
               {L"123456", false},
               {L"-1", false},
               {L"80a", false},
               {L"99999", false},
               {L"a", false}});
}

TEST(Validators, EndsWithDigit) {
    // Any '\n' or '\r' makes the result false, even before a final digit, matching the pattern
    // below whose '.' does not cross line breaks.
    ExpectAll("EndsWithDigit", EndsWithDigit,
              {{L"1", true},
               {L"abc9", true},
               {L"", false},
               {L"9a", false},
               {L"1\n2", false},
               {L"1\r2", false},
               {L"12\n", false}});
}

TEST(Validators, PrintableAscii) {
    ExpectAll("IsPrintableAscii", IsPrintableAscii,
              {{L"", true},
               {L" ", true},
               {L"~Az09!", true},
               {L"a\tb", false},
               {L"a\x7f", false},
               {L"caf\x00e9", false},
               {L"\x3042", false},
               {std::wstring(1, L'\0'), false}});
}

TEST(Validators, HalfWidthText) {
    ExpectAll("IsHalfWidthText", IsHalfWidthText,
              {{L"", true},
               {L"ASCII text 123", true},
               {L"\xff76\xff80\xff76\xff85", true},
               {L"caf\x00e9", true},
               {L"\xff21\xff22", false},
               {L"\x65e5\x672c", false},
               {L"\x3042", false},
               {L"a\x3000", false},
               {L"\xac00", false}});
}

// The single-pass checks accept exactly what the patterns accept: compared with the standard
// engine on many short random texts made of the characters that matter.
TEST(Validators, AgreeWithThePatternsOnShortTexts) {
    // {4,4} means exactly four, the same rule as IsValidIdCode.
    const std::wregex idCode(L"^[0-9]{4,4}$");
    const std::wregex address(
        L"^([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|"
        L"2[0-4]\\d|25[0-5])\\.([01]?\\d\\d?|2[0-4]\\d|25[0-5])$");
    const std::wregex name3(L"^[a-zA-Z][a-zA-Z0-9\\.-]*$");
    const std::wregex name4(L".*[a-zA-Z0-9]$");
    // Whole-text match of characters none of which begins "--", "..", "-." or ".-". A line break
    // fails it because '.' excludes line terminators.
    const std::wregex name5(L"(?:(?!(--)|(\\.\\.)|(-\\.)|(\\.-)).)*");
    const std::wregex digitLast(L".*[0-9]$");

    // Digits, letters, both separators, and newline, space and '_' so that refusals are exercised
    // as well as acceptances.
    const std::wstring alphabet = L"0125693aZ.-\n _";
    // A fixed seed makes every run test the same 20,000 texts, so a failure can be reproduced.
    std::mt19937 random(12345);
    for (int i = 0; i < 20000; ++i) {
        std::wstring text;
        // Length 0 to 15, so empty text is among the cases.
        const int length = static_cast<int>(random() % 16);
        for (int k = 0; k < length; ++k)
            text += alphabet[random() % alphabet.size()];
        if (i % 3 == 0) {  // bias towards address-like texts
            text.clear();
            // Four or five dot-joined numbers from 0 to 299, so parts over 255 and five-part texts
            // both occur.
            for (int k = 0; k < 4 + static_cast<int>(random() % 2); ++k) {
                if (k)
                    text += L'.';
                text += std::to_wstring(random() % 300);
            }
        }
        // The trace prints the text with any ASSERT failure. ASSERT stops at the first mismatch
        // rather than flooding the output.
        SCOPED_TRACE(::testing::Message() << "\"" << text << "\"");
        ASSERT_EQ(IsValidIdCode(text), std::regex_match(text, idCode));
        ASSERT_EQ(IsValidIPv4Address(text), std::regex_match(text, address));
        // A name is valid only when all three patterns match.
        ASSERT_EQ(IsValidProjectorName(text), std::regex_match(text, name3) &&
                                                  std::regex_match(text, name4) &&
                                                  std::regex_match(text, name5));
        ASSERT_EQ(EndsWithDigit(text), std::regex_match(text, digitLast));
    }
}

// A typed text of 200,000 characters is refused or accepted without exhausting the stack.
TEST(Validators, VeryLongTextIsSafe) {
    // Starts with a letter, ends with a digit and has no separators, so it is a valid name of
    // 200,000 characters.
    const std::wstring name = L"a" + std::wstring(199998, L'b') + L"1";
    const std::wstring digits(200000, L'7');
    // Starts with '.' and holds ".." pairs, so a name check must refuse it.
    const std::wstring dotted = std::wstring(199999, L'.') + L"1";
    EXPECT_TRUE(IsValidProjectorName(name));
    EXPECT_FALSE(IsValidProjectorName(dotted));
    EXPECT_FALSE(IsValidIdCode(digits));
    EXPECT_FALSE(IsValidIPv4Address(digits));
    EXPECT_FALSE(IsValidIPv4Address(dotted));
    // Far beyond 65535 in value, so refused.
    EXPECT_FALSE(IsValidPortNumber(digits));
    EXPECT_TRUE(EndsWithDigit(digits));
    EXPECT_TRUE(EndsWithDigit(name));
    EXPECT_TRUE(IsPrintableAscii(name));
    EXPECT_TRUE(IsHalfWidthText(name));
    // One wide character after 200,000 half-width ones flips the result, so the check reads to the
    // very end.
    EXPECT_FALSE(IsHalfWidthText(name + L"\x3042"));
}

}  // namespace
}  // namespace tavex::pathwick::common
