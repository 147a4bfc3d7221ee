/*
 * Checks the projector record: the defaults of a new CProjectorImpl, copying through its
 * constructor and through CProjector::CopyProjector, and resetting. It checks that Equals compares
 * only the code, name and IP address, and how those three typed fields mark a record as
 * address-only, name-only or empty. It also checks how the WLAN adapter GUID is kept as text and
 * parsed back. FullRecord moves every field away from its default, and ExpectSameFields compares
 * all fourteen getters, so a copy or reset that skipped any one field would fail. The last test
 * runs uuidgen through a pipe, so that tool must be on the path.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cwctype>
#include <memory>
#include <string>

#include "common/Guid.h"
#include "common/Projector.h"
#include "common/ProjectorImpl.h"
#include "common/util/TextUtility.h"

namespace tavex::pathwick::common {
namespace {

// A record with every field away from its default.
std::unique_ptr<IProjector> FullRecord() {
    auto p = std::make_unique<CProjectorImpl>();
    p->SetCode(L"0123");
    p->SetName(L"ROOM-A");
    p->SetIPAddress(L"192.168.0.10");
    p->SetPort(L"8080");
    p->SetHighResolution(false);
    p->SetSound(false);
    p->SetWlanAdapterName(L"wlan0 adapter");
    p->SetWlanAdapterGuidText(L"{0123ABCD-0123-4567-89AB-0123456789AB}");
    p->SetSSID(L"PJ-ROOM");
    p->SetProjectorID(L"pid");
    p->SetInternalUniqueID(L"uid-1");
    p->SetInfrastructure(false);
    p->SetStoreProjectionHistory(true);
    p->SetVersion({1, 2, 3, 4});
    return p;
}

// Compares through the getters rather than through Equals, because Equals looks only at the code,
// the name and the address.
void ExpectSameFields(const IProjector& a, const IProjector& b) {
    EXPECT_EQ(a.GetCode(), b.GetCode());
    EXPECT_EQ(a.GetName(), b.GetName());
    EXPECT_EQ(a.GetIPAddress(), b.GetIPAddress());
    EXPECT_EQ(a.GetPort(), b.GetPort());
    EXPECT_EQ(a.GetHighResolution(), b.GetHighResolution());
    EXPECT_EQ(a.GetSound(), b.GetSound());
    EXPECT_EQ(a.GetWlanAdapterName(), b.GetWlanAdapterName());
    EXPECT_EQ(a.GetWlanAdapterGuidText(), b.GetWlanAdapterGuidText());
    EXPECT_EQ(a.GetSSID(), b.GetSSID());
    EXPECT_EQ(a.GetProjectorID(), b.GetProjectorID());
    EXPECT_EQ(a.GetInternalUniqueID(), b.GetInternalUniqueID());
    EXPECT_EQ(a.IsInfrastructure(), b.IsInfrastructure());
    EXPECT_EQ(a.GetStoreProjectionHistory(), b.GetStoreProjectionHistory());
    EXPECT_EQ(a.GetVersion(), b.GetVersion());
}

TEST(ProjectorRecord, DefaultRecord) {
    const CProjectorImpl p;
    EXPECT_TRUE(p.GetHighResolution());
    EXPECT_TRUE(p.GetSound());
    EXPECT_TRUE(p.IsInfrastructure());
    EXPECT_FALSE(p.GetStoreProjectionHistory());
    EXPECT_EQ(p.GetVersion(), (VersionNumber{0, 0, 0, 0}));
    EXPECT_TRUE(p.IsCodeEmpty() && p.IsNameEmpty() && p.IsIPAddressEmpty() && p.IsPortEmpty() &&
                p.IsWlanAdapterNameEmpty() && p.IsWlanAdapterGuidEmpty() && p.IsSSIDEmpty() &&
                p.IsProjectorIDEmpty() && p.IsInternalUniqueIDEmpty());
    // Empty means no code, name or address; with all three empty, the record is neither
    // address-only nor name-only.
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_FALSE(p.IsIPAddressOnly());
    EXPECT_FALSE(p.IsNameOnly());
}

TEST(ProjectorRecord, CopyConstructorCopiesEveryFieldOrDefaultsFromNull) {
    const auto source = FullRecord();
    const CProjectorImpl copy(source.get());
    ExpectSameFields(copy, *source);
    // Equals is checked in both directions, so a one-sided comparison would fail.
    EXPECT_TRUE(copy.Equals(source.get()));
    EXPECT_TRUE(source->Equals(&copy));

    // A null source is accepted, and every field keeps the value a default-constructed record has.
    const CProjectorImpl fromNull(nullptr);
    ExpectSameFields(fromNull, CProjectorImpl());
}

TEST(ProjectorRecord, CopyAndResetThroughTheListClass) {
    const auto source = FullRecord();
    CProjectorImpl destination;
    // The static helpers work through IProjector pointers; ResetProjector puts every field back to
    // its default value, not just the text fields.
    CProjector::CopyProjector(source.get(), &destination);
    ExpectSameFields(destination, *source);
    CProjector::ResetProjector(&destination);
    ExpectSameFields(destination, CProjectorImpl());
}

TEST(ProjectorRecord, EqualsComparesCodeNameAndAddressExactly) {
    struct Case {
        const wchar_t* code;
        const wchar_t* name;
        const wchar_t* address;
        bool equal;
    };
    // Each case differs from the reference in at most one of the three compared fields, and the
    // comparison is exact, with no case folding or trimming.
    const Case cases[] = {
        {L"0123", L"Proj-A", L"10.0.0.1", true},
        {L"0123", L"proj-a", L"10.0.0.1", false},  // letter case matters
        {L"0124", L"Proj-A", L"10.0.0.1", false},
        {L"0123", L"Proj-A", L"10.0.0.2", false},
        {L"0123", L"Proj-A ", L"10.0.0.1", false},  // nothing is trimmed
    };
    CProjectorImpl reference;
    reference.SetCode(L"0123");
    reference.SetName(L"Proj-A");
    reference.SetIPAddress(L"10.0.0.1");
    for (const Case& c : cases) {
        CProjectorImpl other;
        other.SetCode(c.code);
        other.SetName(c.name);
        other.SetIPAddress(c.address);
        // The port and the sound differ from the reference in every case, yet the first case must
        // still compare equal.
        other.SetPort(L"99");  // other fields take no part
        other.SetSound(false);
        EXPECT_EQ(reference.Equals(&other), c.equal) << c.code << " " << c.name;
        // IsSameProjector must give the same answer as Equals in every case.
        EXPECT_EQ(CProjector::IsSameProjector(&reference, &other), c.equal);
    }
}

TEST(ProjectorRecord, ClassifiesWhatWasTyped) {
    struct Case {
        const wchar_t* code;
        const wchar_t* name;
        const wchar_t* address;
        bool addressOnly;
        bool nameOnly;
        bool empty;
    };
    // Address-only means only the address was typed, and name-only means only the name. A code
    // makes both false, and any non-empty text counts as typed, even a single space.
    const Case cases[] = {
        {L"", L"", L"10.0.0.1", true, false, false},
        {L"", L"pj", L"", false, true, false},
        {L"", L"pj", L"10.0.0.1", false, false, false},
        {L"1234", L"", L"10.0.0.1", false, false, false},
        {L"1234", L"", L"", false, false, false},
        {L"", L" ", L"", false, true, false},  // blank text is not empty
    };
    for (const Case& c : cases) {
        CProjectorImpl p;
        p.SetCode(c.code);
        p.SetName(c.name);
        p.SetIPAddress(c.address);
        p.SetSSID(L"ssid");  // ignored by every test
        EXPECT_EQ(p.IsIPAddressOnly(), c.addressOnly) << c.code << "|" << c.name;
        EXPECT_EQ(p.IsNameOnly(), c.nameOnly) << c.code << "|" << c.name;
        EXPECT_EQ(p.IsEmpty(), c.empty) << c.code << "|" << c.name;
    }
}

// Every part of the GUID is set, so a swapped part or byte order shows in the text. Data1 prints
// as 0A1B2C3D, Data3 keeps its leading zero as 0607, and Data4 splits into two bytes (89AB) and
// six (CDEF01234567).
TEST(ProjectorGuid, StoredValueReadsBackAsValueAndUpperCaseText) {
    GUID guid;
    guid.Data1 = 0x0a1b2c3d;
    guid.Data2 = 0x4e5f;
    guid.Data3 = 0x0607;
    guid.Data4 = {0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67};
    CProjectorImpl p;
    p.SetWlanAdapterGuid(guid);
    EXPECT_EQ(p.GetWlanAdapterGuidText(), L"{0A1B2C3D-4E5F-0607-89AB-CDEF01234567}");
    GUID back;
    ASSERT_TRUE(p.GetWlanAdapterGuid(&back));
    EXPECT_EQ(back, guid);
}

TEST(ProjectorGuid, TextThatIsNoGuidIsStoredButDoesNotParse) {
    // A marker value: a failed parse must leave the output GUID exactly as it was.
    const GUID untouched{7, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}};
    const wchar_t* texts[] = {
        L"wlan0",
        L"0A1B2C3D-4E5F-0607-89AB-CDEF01234567",     // no braces
        L"{0A1B2C3D-4E5F-0607-89AB-CDEF0123456}",    // one digit short
        L"{0A1B2C3D-4E5F-0607-89AB-CDEF012345678}",  // one digit long
        L"{0A1B2C3D-4E5F-0607-89AB+CDEF01234567}",   // wrong separator
        L"{0A1B2C3D-4E5F-0607-89AB-CDEF0123456G}",   // not hexadecimal
    };
    // Any text is kept as given and counts as a non-empty GUID field, even when it does not parse.
    for (const wchar_t* text : texts) {
        CProjectorImpl p;
        p.SetWlanAdapterGuidText(text);
        EXPECT_EQ(p.GetWlanAdapterGuidText(), text);
        EXPECT_FALSE(p.IsWlanAdapterGuidEmpty());
        GUID out = untouched;
        EXPECT_FALSE(p.GetWlanAdapterGuid(&out)) << text;
        EXPECT_EQ(out, untouched);
    }
    // An unset field and an empty string both fail to parse, again without writing to the output.
    CProjectorImpl empty;
    GUID out = untouched;
    EXPECT_FALSE(empty.GetWlanAdapterGuid(&out));
    EXPECT_FALSE(CProjector::StringToGuid(L"", &out));
    EXPECT_EQ(out, untouched);
}

// Identifiers made by uuidgen, braced, parse and print back as the same upper-case text.
TEST(ProjectorGuid, RoundTripsUuidgenOutput) {
    for (int i = 0; i < 8; ++i) {
        // With pclose as the deleter, the pipe is closed on every exit from the loop body,
        // including a failed ASSERT.
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen("uuidgen", "r"), ::pclose);
        ASSERT_NE(pipe, nullptr);
        std::array<char, 64> line{};
        ASSERT_NE(std::fgets(line.data(), line.size(), pipe.get()), nullptr) << "uuidgen missing";
        std::string uuid(line.data());
        // Stripping the line ending leaves the hyphenated form: 32 hex digits plus 4 hyphens, 36
        // characters.
        while (!uuid.empty() && (uuid.back() == '\n' || uuid.back() == '\r'))
            uuid.pop_back();
        ASSERT_EQ(uuid.size(), 36u);
        // With braces added, the text is 38 characters, so the printed text, and with it
        // kGuidTextLength, must be 38.
        const std::wstring braced = L"{" + tavex::common::AnsiToWide(uuid) + L"}";

        GUID guid;
        ASSERT_TRUE(CProjector::StringToGuid(braced, &guid)) << uuid;
        std::wstring text;
        CProjector::GuidToString(guid, text);
        // uuidgen prints lower-case hex and GuidToString prints upper case, so the expected text
        // is the input converted to upper case.
        std::wstring upper = braced;
        for (wchar_t& c : upper)
            c = static_cast<wchar_t>(std::towupper(c));
        EXPECT_EQ(text, upper);
        EXPECT_EQ(text.size(), kGuidTextLength);
    }
}

}  // namespace
}  // namespace tavex::pathwick::common
