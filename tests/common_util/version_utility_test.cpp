/*
 * Tests conversion between dotted four-part version text and VersionNumber, plus reading the
 * running program's own file version. Parsing accepts exactly four dot-separated decimal parts. An
 * empty part counts as 0, leading zeros are allowed, and values above 32 bits clamp to 4294967295.
 * Any other character, a sign, trailing space or wrong part count yields a default VersionNumber.
 * Formatting prints each part as a signed 32-bit number, so only values below 2147483648 survive a
 * round trip unchanged.
 */
#include "common/util/VersionUtility.h"

#include <gtest/gtest.h>

namespace tavex::common {
namespace {

TEST(VersionUtility, ParseVersionString) {
    struct Case {
        const wchar_t* text;
        VersionNumber expected;
    };
    const Case cases[] = {
        {L"1.2.3.4", {1, 2, 3, 4}},
        {L"10.0.22000.1", {10, 0, 22000, 1}},
        {L"1.2.3.", {1, 2, 3, 0}},
        {L"...", {0, 0, 0, 0}},
        {L"007.0.0.1", {7, 0, 0, 1}},
        {L"4294967295.0.0.0", {4294967295u, 0, 0, 0}},
        {L"99999999999.0.0.0", {4294967295u, 0, 0, 0}},
        {L"1.2.x.4", {}},
        {L"1.2.3", {}},
        {L"1.2.3.4.5", {}},
        {L"1.2.3.-4", {}},
        {L"1.2.3.4 ", {}},
        {L"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseVersionString(c.text), c.expected) << c.text;
    }
}

TEST(VersionUtility, FormatVersionStringPrintsSignedParts) {
    EXPECT_EQ(FormatVersionString({1, 2, 3, 4}), L"1.2.3.4");
    EXPECT_EQ(FormatVersionString({}), L"0.0.0.0");
    // 4294967295 reinterpreted as signed is -1, and 2147483648 is the smallest signed value.
    EXPECT_EQ(FormatVersionString({4294967295u, 2147483648u, 2147483647u, 0}),
              L"-1.-2147483648.2147483647.0");
    EXPECT_EQ(ParseVersionString(FormatVersionString({5, 6, 7, 8})), (VersionNumber{5, 6, 7, 8}));
}

TEST(VersionUtility, OwnFileVersionIsTheProjectVersion) {
    VersionNumber version{9, 9, 9, 9};
    ASSERT_TRUE(GetOwnFileVersion(version));
    EXPECT_NE(version, (VersionNumber{9, 9, 9, 9}));
    EXPECT_NE(version, VersionNumber{});
}

}  // namespace
}  // namespace tavex::common
