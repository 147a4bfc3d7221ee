/*
 * Table-driven checks of the reply helpers. CheckProjectorMib decides from OID and value pairs
 * whether a reply comes from one of the maker's projectors, and fills in code and name. The
 * address, IPv4 and OID string parsers are checked too, along with the decoders that turn reply
 * bytes into bounded wide text. VariableToString is exercised on bindings built by net-snmp
 * itself, so its pairs have the form CheckProjectorMib consumes. Every table row fails under its
 * own label, given by SCOPED_TRACE or a streamed message. One test changes the library-wide OID
 * output format and puts it back.
 */
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/discovery/SnmpMib.h"

namespace tavex::pathwick::model {
namespace {

// The first-family sysObjectID with its leading dot. VariableToStringTest also expects an
// ASN_OBJECT_ID binding to print as exactly this string.
constexpr char kOrluneSysOid[] = ".1.3.6.1.4.1.32473.1";

// One pairs list, with whether CheckProjectorMib accepts it and the code and name it should leave
// behind.
struct MibCase {
    const char* label;
    MibPairs pairs;
    bool accepted;
    std::wstring code;  // expected outputs; both start as L"-"
    std::wstring name;
};

TEST(CheckProjectorMibTest, AcceptsOnlyProjectorsOfTheMaker) {
    // The flag value must be exactly "1". A sysObjectID found anywhere in the list must begin with
    // the maker's enterprise OID, matched from the start and by whole sub-identifiers, with or
    // without a leading dot. A flag with no sysObjectID is accepted. The name is written even when
    // the reply is rejected, and code is untouched when no code object is present.
    const std::vector<MibCase> cases = {
        {"full first-family reply",
         {{kSysObjectIdOid, kOrluneSysOid},
          {kProjectorFlagOid, "1"},
          {kProjectorNameOid, "Room-A"},
          {kProjectorCodeOid, "1234"}},
         true,
         L"1234",
         L"Room-A"},
        {"second family: no code object, code left alone",
         {{kSysObjectIdOid, ".1.3.6.1.4.1.32473.2"},
          {kProjectorFlagOid, "1"},
          {kProjectorNameOid, "Hall"}},
         true,
         L"-",
         L"Hall"},
        {"sysObjectID deeper below the enterprise",
         {{kSysObjectIdOid, ".1.3.6.1.4.1.32473.5.7"}, {kProjectorFlagOid, "1"}},
         true,
         L"-",
         L"-"},
        {"sysObjectID printed without the leading dot",
         {{kSysObjectIdOid, "1.3.6.1.4.1.32473"}, {kProjectorFlagOid, "1"}},
         true,
         L"-",
         L"-"},
        {"enterprise number that only begins with the maker's digits",
         {{kSysObjectIdOid, ".1.3.6.1.4.1.324730.1"}, {kProjectorFlagOid, "1"}},
         false,
         L"-",
         L"-"},
        {"maker's digits inside another enterprise's OID",
         {{kSysObjectIdOid, ".1.3.6.1.4.1.9.1.3.6.1.4.1.32473"}, {kProjectorFlagOid, "1"}},
         false,
         L"-",
         L"-"},
        {"other enterprise",
         {{kSysObjectIdOid, ".1.3.6.1.4.1.8072.3.2.10"}, {kProjectorFlagOid, "1"}},
         false,
         L"-",
         L"-"},
        {"flag 01",
         {{kSysObjectIdOid, kOrluneSysOid}, {kProjectorFlagOid, "01"}},
         false,
         L"-",
         L"-"},
        {"flag with a blank", {{kProjectorFlagOid, "1 "}}, false, L"-", L"-"},
        {"flag 0", {{kProjectorFlagOid, "0"}}, false, L"-", L"-"},
        {"no flag although the sysObjectID matches",
         {{kSysObjectIdOid, kOrluneSysOid}, {kProjectorNameOid, "X"}},
         false,
         L"-",
         L"X"},
        {"flag alone, no sysObjectID", {{kProjectorFlagOid, "1"}}, true, L"-", L"-"},
        {"bad sysObjectID after the flag still rejects",
         {{kProjectorFlagOid, "1"}, {kSysObjectIdOid, ".1.3.6.1.4.1.8072"}},
         false,
         L"-",
         L"-"},
        {"unknown objects are ignored",
         {{".1.3.6.1.2.1.1.5.0", "host"}, {kProjectorFlagOid, "1"}, {"", "x"}},
         true,
         L"-",
         L"-"},
        {"Latin-1 name is kept, UTF-8 code decoded",
         {{kProjectorFlagOid, "1"},
          {kProjectorNameOid, "Caf\xe9"},
          {kProjectorCodeOid, "\xc3\xa9"}},
         true,
         L"\u00e9",
         L"Caf\u00e9"},
        {"empty reply", {}, false, L"-", L"-"},
    };
    for (const MibCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Both start as "-" so an output left untouched can be told from one set to an empty
        // string.
        std::wstring code = L"-";
        std::wstring name = L"-";
        EXPECT_EQ(CheckProjectorMib(c.pairs, code, name), c.accepted);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(name, c.name);
    }
}

// The address is taken from the first bracket pair, or from the whole string when there is none.
// It is empty unless it passes the IPv4 check: IPv6, an unclosed bracket and text without an
// address all give empty.
TEST(ParsePeerAddressTest, TakesTheIPv4AddressOfAFormattedSource) {
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"UDP: [192.168.1.20]:161->[0.0.0.0]:0", L"192.168.1.20"},
        {L"UDP: [192.168.1.20]:161", L"192.168.1.20"},
        {L"10.0.0.5", L"10.0.0.5"},
        {L"1.2.3", L""},
        {L"256.1.1.1", L""},
        {L"UDP: [256.1.1.1]:161", L""},
        {L"UDP: [::1]:161", L""},
        {L"UDP: unknown", L""},
        {L"[1.2.3.4", L""},
        {L"", L""},
    };
    for (const auto& [formatted, address] : cases) {
        // The wide text is narrowed by copying each character, which is enough for these
        // ASCII-only failure labels.
        EXPECT_EQ(ParsePeerAddress(formatted), address)
            << std::string(formatted.begin(), formatted.end());
    }
}

TEST(IsValidIPv4AddressTest, FourDecimalPartsUpTo255) {
    // Up to three digits per part are accepted, leading zeros included, but a fourth digit fails
    // even as "0004". Parts must be plain digits, with nothing before, between or after them.
    const std::vector<std::pair<std::wstring, bool>> cases = {
        {L"0.0.0.0", true},         {L"255.255.255.255", true}, {L"10.0.0.05", true},
        {L"192.168.000.001", true}, {L"1.2.3.0004", false},     {L"1.2.3.256", false},
        {L"1.2.3", false},          {L"1.2.3.4.5", false},      {L"1..3.4", false},
        {L"1.2.3.", false},         {L"a.b.c.d", false},        {L"1a.2.3.4", false},
        {L" 1.2.3.4", false},       {L"-1.2.3.4", false},       {L"", false},
    };
    for (const auto& [address, valid] : cases) {
        EXPECT_EQ(IsValidIPv4Address(address), valid)
            << std::string(address.begin(), address.end());
    }
}

TEST(ParseOidStringTest, SplitsAfterTheLeadingDot) {
    std::vector<unsigned long> subIds;
    ASSERT_TRUE(ParseOidString(kProjectorCodeOid, subIds));
    EXPECT_EQ(subIds, (std::vector<unsigned long>{1, 3, 6, 1, 4, 1, 32473, 3, 2, 1, 10, 3}));
    std::string tooLong;
    // i runs from 0 to 128, which makes 129 ".1" parts, and that must be refused as too long.
    for (int i = 0; i <= 128; ++i)
        tooLong += ".1";
    // Rejected inputs: an empty string, a lone dot, an empty part, a non-digit, and an
    // eleven-digit part larger than any 32-bit value.
    for (const std::string& bad : {std::string(""), std::string("."), std::string(".1..2"),
                                   std::string(".1.a"), std::string(".1.99999999999"), tooLong}) {
        EXPECT_FALSE(ParseOidString(bad, subIds)) << bad;
    }
}

TEST(DecodeReplyTextTest, NeverLosesAName) {
    // Valid UTF-8 is decoded. Otherwise each byte becomes one character of the same value, so the
    // single-byte name and the invalid two-byte pair still come back with every byte. Decoding
    // stops at the first NUL.
    const std::vector<std::pair<std::string, std::wstring>> cases = {
        {"Room-A", L"Room-A"},         {"Caf\xc3\xa9", L"Caf\u00e9"},     {"Caf\xe9", L"Caf\u00e9"},
        {"\xc0\xaf", L"\u00c0\u00af"}, {std::string("ab\0cd", 5), L"ab"}, {"", L""},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(DecodeReplyText(bytes), text) << bytes;
    // 1000 ASCII bytes come back as kMaxValueBytes characters, so the cut applies to this output
    // too.
    EXPECT_EQ(DecodeReplyText(std::string(1000, 'x')).size(), kMaxValueBytes);
}

// Names and codes from a reply reach the windows: no control characters, and no more
// characters than a code (4) or a name (16) has.
TEST(ProjectorReplyTextTest, DropsControlCharactersAndBoundsTheLength) {
    struct Case {
        const char* label;
        std::string bytes;
        std::size_t maxChars;
        std::wstring text;
    };
    // These are dropped before counting: C0 controls, DEL, C1 controls (UTF-8 or a raw byte), the
    // direction override, the line separator, the zero-width space and the byte order mark. Markup
    // stays as text. Ten newlines do not use up a four-character code. "Café " is five characters,
    // so three of them plus "C" fill the 16.
    const std::vector<Case> cases = {
        {"plain name", "Room-A", 16, L"Room-A"},
        {"markup is kept as characters", "<b>x</b>", 16, L"<b>x</b>"},
        {"markup cut to a name", "<img src=/some/file>", 16, L"<img src=/some/f"},
        {"code cut to four", "<b>x</b>", 4, L"<b>x"},
        {"line breaks and tabs", "Hall\r\nB\tC", 16, L"HallBC"},
        {"escape and DEL", "A\x1b[31mB\x7f", 16, L"A[31mB"},
        {"C1 control in UTF-8",
         "A\xc2\x85"
         "B",
         16, L"AB"},
        {"C1 byte as Latin-1",
         "A\x85"
         "B",
         16, L"AB"},
        {"direction override",
         "A\xe2\x80\xae"
         "B",
         16, L"AB"},
        {"line separator",
         "A\xe2\x80\xa8"
         "B",
         16, L"AB"},
        {"zero width and BOM",
         "\xef\xbb\xbf"
         "A\xe2\x80\x8b"
         "B",
         16, L"AB"},
        {"counted after dropping", std::string(10, '\n') + "1234", 4, L"1234"},
        {"accents count as one", "Caf\xc3\xa9 Caf\xc3\xa9 Caf\xc3\xa9 Caf\xc3\xa9", 16,
         L"Caf\u00e9 Caf\u00e9 Caf\u00e9 C"},
        {"up to the first NUL", std::string("ab\0cd", 5), 16, L"ab"},
        {"only controls", "\r\n\t", 16, L""},
        {"empty", "", 4, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ProjectorReplyText(c.bytes, c.maxChars), c.text);
    }
    // The accept test gives them the same way.
    std::wstring code;
    std::wstring name;
    // Code and name go through CheckProjectorMib and come back cut to 4 and 16 characters, the
    // same as ProjectorReplyText gives with those limits.
    ASSERT_TRUE(CheckProjectorMib({{kProjectorFlagOid, "1"},
                                   {kProjectorNameOid, "<img src=/some/file>"},
                                   {kProjectorCodeOid, "<b>x</b>"}},
                                  code, name));
    EXPECT_EQ(code, L"<b>x");
    EXPECT_EQ(name, L"<img src=/some/f");
}

// Bindings built by the library, as a reply carries them.
class VariableToStringTest : public ::testing::Test {
protected:
    // A fresh response PDU for each test. snmp_free_pdu in TearDown also frees every binding Add
    // appended.
    void SetUp() override { m_pdu = snmp_pdu_create(SNMP_MSG_RESPONSE); }
    void TearDown() override { snmp_free_pdu(m_pdu); }

    const variable_list* Add(u_char type, const void* value, size_t length) {
        // The new binding is appended at the end of the list, so the loop walks to the last
        // binding to return the one just added.
        snmp_pdu_add_variable(m_pdu, m_name, 9, type, value, length);
        const variable_list* last = m_pdu->variables;
        while (last->next_variable != nullptr)
            last = last->next_variable;
        return last;
    }

    netsnmp_pdu* m_pdu = nullptr;
    // Nine sub-identifiers that the test expects VariableToString to print as kSysObjectIdOid.
    const oid m_name[9] = {1, 3, 6, 1, 2, 1, 1, 2, 0};
};

TEST_F(VariableToStringTest, FormatsOidAndValueByType) {
    const long integer = -5;
    EXPECT_EQ(VariableToString(Add(ASN_INTEGER, &integer, sizeof(integer))).value, "-5");

    const std::string withNul("a\0b", 3);
    const MibPair octets = VariableToString(Add(ASN_OCTET_STR, withNul.data(), withNul.size()));
    EXPECT_EQ(octets.oid, kSysObjectIdOid);
    // Octet strings are kept byte for byte, an embedded NUL included, unlike DecodeReplyText,
    // which stops there.
    EXPECT_EQ(octets.value, withNul);

    const std::string huge(1000, 'n');
    EXPECT_EQ(VariableToString(Add(ASN_OCTET_STR, huge.data(), huge.size())).value.size(),
              kMaxValueBytes);

    const oid objectId[] = {1, 3, 6, 1, 4, 1, 32473, 1};
    EXPECT_EQ(VariableToString(Add(ASN_OBJECT_ID, objectId, sizeof(objectId))).value,
              kOrluneSysOid);

    const unsigned long counter = 7;
    // A type VariableToString does not format still yields the OID, with an empty value. A null
    // binding gives an empty OID.
    const MibPair other = VariableToString(Add(ASN_COUNTER, &counter, sizeof(counter)));
    EXPECT_EQ(other.oid, kSysObjectIdOid);
    EXPECT_EQ(other.value, "");
    EXPECT_EQ(VariableToString(nullptr).oid, "");
}

TEST_F(VariableToStringTest, ObjectIdPrintedWithIsoPrefixIsComparedNumerically) {
    // The OID output format is library-wide, so it is saved here and restored before the checks,
    // leaving later tests the format they started with.
    const int format = netsnmp_ds_get_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_OID_OUTPUT_FORMAT);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_OID_OUTPUT_FORMAT,
                       NETSNMP_OID_OUTPUT_SUFFIX);
    const oid objectId[] = {1, 3, 6, 1, 4, 1, 32473, 1};
    const MibPair pair = VariableToString(Add(ASN_OBJECT_ID, objectId, sizeof(objectId)));
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_OID_OUTPUT_FORMAT, format);
    // With the suffix format in force, the pair must still carry the numeric form, and
    // IsMakerObjectId must accept it.
    EXPECT_EQ(pair.value.find("iso"), std::string::npos) << pair.value;
    EXPECT_TRUE(IsMakerObjectId(pair.value)) << pair.value;
}

}  // namespace
}  // namespace tavex::pathwick::model
