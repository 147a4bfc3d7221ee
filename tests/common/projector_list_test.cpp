/*
 * Tests the static list helpers of CProjector on lists of raw IProjector pointers, plus the
 * resolution and model-type lookup tables. Make allocates each record with new, and Fill pushes
 * the records into a list. Records left in a CScopedProjectorList are not deleted by the tests;
 * one removed without delete is deleted by hand. Copy, append and merge must put fresh copies into
 * the destination, never the source's pointers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Projector.h"
#include "common/ProjectorImpl.h"
#include "tests/support/LogCapture.h"

namespace tavex::pathwick::common {
namespace {

// The field order matches the brace initialisers in the tables: code, name and address, then the
// optional port, sound (on by default) and SSID.
struct Spec {
    std::wstring code;
    std::wstring name;
    std::wstring address;
    std::wstring port = L"";
    bool sound = true;
    std::wstring ssid = L"";
};

// Returns a new record that the caller must pass to a list or delete; in Searches, a unique_ptr
// holds each probe.
IProjector* Make(const Spec& s) {
    IProjector* p = CProjector::CreateProjector();
    p->SetCode(s.code);
    p->SetName(s.name);
    p->SetIPAddress(s.address);
    p->SetPort(s.port);
    p->SetSound(s.sound);
    p->SetSSID(s.ssid);
    return p;
}

void Fill(ProjectorList& list, const std::vector<Spec>& specs) {
    for (const Spec& s : specs)
        list.push_back(Make(s));
}

std::vector<std::wstring> Names(const ProjectorList& list) {
    std::vector<std::wstring> names;
    for (const IProjector* p : list)
        names.push_back(p->GetName());
    return names;
}

TEST(ProjectorList, CopyDeletesTheDestinationsElementsAndCopiesDeeply) {
    CScopedProjectorList source;
    CScopedProjectorList destination;
    Fill(source.get(), {{L"", L"a", L"10.0.0.1"}, {L"", L"b", L"10.0.0.2"}});
    Fill(destination.get(), {{L"", L"old", L"10.0.0.9"}});  // leaks under asan if not deleted

    // The destination's old record must be deleted, not kept, and the destination's names must now
    // match the source's, in order.
    CProjector::CopyProjectorList(destination.get(), source.get());
    EXPECT_EQ(Names(destination.get()), (std::vector<std::wstring>{L"a", L"b"}));
    // The first elements are different pointers, so the copy is deep.
    EXPECT_NE(destination.get().front(), source.get().front());  // new records, not shared

    // Copying an empty list leaves the destination empty.
    CProjector::CopyProjectorList(destination.get(), ProjectorList());
    EXPECT_TRUE(destination.get().empty());
}

TEST(ProjectorList, AppendKeepsExistingElementsAndAddsCopies) {
    CScopedProjectorList source;
    CScopedProjectorList destination;
    Fill(source.get(), {{L"", L"b", L""}, {L"", L"c", L""}});
    Fill(destination.get(), {{L"", L"a", L""}});
    // Copies go behind the existing record, and the source keeps its two records.
    CProjector::AppendProjectorList(destination.get(), source.get());
    EXPECT_EQ(Names(destination.get()), (std::vector<std::wstring>{L"a", L"b", L"c"}));
    EXPECT_EQ(source.get().size(), 2u);
}

TEST(ProjectorList, MergeFillsGapsAndTakesFlagsFromTheSource) {
    CProjectorImpl typed;
    typed.SetName(L"typed");
    typed.SetIPAddress(L"10.0.0.1");
    typed.SetSound(true);
    CProjectorImpl found;
    found.SetName(L"found");
    found.SetCode(L"1234");
    found.SetPort(L"8080");
    found.SetSound(false);
    found.SetVersion({2, 0, 0, 1});

    // The source comes first and the destination second. typed keeps its non-empty name and takes
    // the code and port it lacked. It takes sound and version from found, even though typed had
    // sound on.
    CProjector::MergeProjector(&found, &typed);
    EXPECT_EQ(typed.GetName(), L"typed");  // kept: not empty
    EXPECT_EQ(typed.GetCode(), L"1234");   // filled
    EXPECT_EQ(typed.GetPort(), L"8080");   // filled
    EXPECT_FALSE(typed.GetSound());        // flags follow the source
    EXPECT_EQ(typed.GetVersion(), (VersionNumber{2, 0, 0, 1}));
}

TEST(ProjectorList, MergeByIPAddress) {
    struct Case {
        const char* what;
        std::vector<Spec> destination;
        std::vector<Spec> source;
        std::vector<std::wstring> names;  // destination names afterwards
        std::vector<std::wstring> ports;
        std::vector<bool> sounds;
    };
    const Case cases[] = {
        {"new addresses are appended in source order",
         {{L"", L"a", L"10.0.0.1"}},
         {{L"", L"b", L"10.0.0.2"}, {L"", L"c", L"10.0.0.3"}},
         {L"a", L"b", L"c"},
         {L"", L"", L""},
         {true, true, true}},
        {"matched by address alone, code and name play no part",
         {{L"1111", L"a", L"10.0.0.1"}},
         {{L"2222", L"z", L"10.0.0.1", L"80", false}},
         {L"a"},
         {L"80"},
         {false}},
        {"an empty address matches the first empty address",
         {{L"", L"x", L"10.0.0.5"}, {L"", L"e1", L""}, {L"", L"e2", L""}},
         {{L"", L"n", L"", L"81"}},
         {L"x", L"e1", L"e2"},
         {L"", L"81", L""},
         {true, true, true}},
        {"two sources with one address merge into the first one's copy",
         {},
         {{L"", L"first", L"10.0.0.7", L"", true, L""},
          {L"9999", L"second", L"10.0.0.7", L"82", false, L"ssid"}},
         {L"first"},
         {L"82"},
         {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CScopedProjectorList destination;
        CScopedProjectorList source;
        Fill(destination.get(), c.destination);
        Fill(source.get(), c.source);
        const ProjectorList sourceBefore = source.get();
        // The source comes first and the destination second here as well.
        CProjector::MergeProjectorListByIPAddress(source.get(), destination.get());
        EXPECT_EQ(Names(destination.get()), c.names);
        std::vector<std::wstring> ports;
        std::vector<bool> sounds;
        for (const IProjector* p : destination.get()) {
            ports.push_back(p->GetPort());
            sounds.push_back(p->GetSound());
        }
        EXPECT_EQ(ports, c.ports);
        EXPECT_EQ(sounds, c.sounds);
        // The source still holds the same pointers in the same order.
        EXPECT_EQ(source.get(), sourceBefore);
        // No destination record is one of the source's records.
        for (const IProjector* p : destination.get()) {
            for (const IProjector* s : source.get())
                EXPECT_NE(p, s);
        }
    }
    // The merged copy of the last case also took the second record's code and SSID.
    CScopedProjectorList destination;
    CScopedProjectorList source;
    Fill(source.get(),
         {{L"", L"first", L"10.0.0.7"}, {L"9999", L"second", L"10.0.0.7", L"82", false, L"ssid"}});
    CProjector::MergeProjectorListByIPAddress(source.get(), destination.get());
    ASSERT_EQ(destination.get().size(), 1u);
    EXPECT_EQ(destination.get().front()->GetCode(), L"9999");
    EXPECT_EQ(destination.get().front()->GetSSID(), L"ssid");
}

TEST(ProjectorList, RemoveWithAndWithoutDelete) {
    // Without delete: the element leaves the list and stays alive for its other owner.
    CScopedProjectorList list;
    Fill(list.get(), {{L"", L"a", L"1"}, {L"", L"b", L"2"}, {L"", L"c", L"3"}});
    // b is the second element. The key is a separate object built from b, so the match cannot rest
    // on the key's own address.
    IProjector* b = *std::next(list.get().begin());
    const CProjectorImpl key(b);
    EXPECT_TRUE(CProjector::RemoveProjector(&key, list.get(), false));
    EXPECT_EQ(Names(list.get()), (std::vector<std::wstring>{L"a", L"c"}));
    EXPECT_EQ(b->GetName(), L"b");
    // Removed without delete, b now belongs to the test.
    delete b;

    // With delete: every node holding the pointer goes, the element is deleted once.
    IProjector* shared = Make({L"", L"s", L"9"});
    list.get().push_back(shared);
    // The same pointer sits at both ends. Both nodes must go, and the record is deleted only once,
    // leaving a and c.
    list.get().push_front(shared);
    const CProjectorImpl sharedKey(shared);
    EXPECT_TRUE(CProjector::RemoveProjector(&sharedKey, list.get(), true));
    EXPECT_EQ(Names(list.get()), (std::vector<std::wstring>{L"a", L"c"}));

    // No match (and null elements on the way): true, nothing changes.
    list.get().push_back(nullptr);
    const CProjectorImpl nobody;
    EXPECT_TRUE(CProjector::RemoveProjector(&nobody, list.get(), true));
    EXPECT_EQ(list.get().size(), 3u);
}

TEST(ProjectorList, ClearSkipsNullElements) {
    ProjectorList list;
    Fill(list, {{L"", L"a", L""}});
    list.push_back(nullptr);
    // Clears a plain list: a is handed to ClearProjectorList and the null is passed over.
    CProjector::ClearProjectorList(list);
    EXPECT_TRUE(list.empty());
}

TEST(ProjectorList, Searches) {
    CScopedProjectorList list;
    Fill(list.get(), {{L"1", L"a", L"10.0.0.1"}, {L"2", L"b", L"10.0.0.2"}});
    // The null at the front shifts the indices, so elements[1] is a and elements[2] is b.
    list.get().push_front(nullptr);
    struct Case {
        Spec probe;
        bool contains, containsAddress, containsName;
        int found;  // index of FindProjector's answer, -1 for null
        int foundByAddress;
    };
    // Only the first and fourth probes, whose name and address match one record, are contained and
    // found. Names compare with case, so "A" gets no name match. A probe with b's name and a's
    // address matches by address (a) and by name, but FindProjector returns null.
    const Case cases[] = {
        {{L"1", L"a", L"10.0.0.1"}, true, true, true, 1, 1},
        {{L"1", L"A", L"10.0.0.1"}, false, true, false, -1, 1},
        {{L"", L"b", L"10.0.0.1"}, false, true, true, -1, 1},
        {{L"2", L"b", L"10.0.0.2"}, true, true, true, 2, 2},
        {{L"", L"", L""}, false, false, false, -1, -1},
    };
    const std::vector<IProjector*> elements(list.get().begin(), list.get().end());
    for (const Case& c : cases) {
        const std::unique_ptr<IProjector> probe(Make(c.probe));
        SCOPED_TRACE(::testing::Message() << "probe " << c.probe.name << " " << c.probe.address);
        EXPECT_EQ(CProjector::ContainsProjector(list.get(), probe.get()), c.contains);
        EXPECT_EQ(CProjector::ContainsIPAddress(list.get(), probe.get()), c.containsAddress);
        EXPECT_EQ(CProjector::ContainsName(list.get(), probe.get()), c.containsName);
        EXPECT_EQ(CProjector::FindProjector(list.get(), probe.get()),
                  c.found < 0 ? nullptr : elements[c.found]);
        EXPECT_EQ(CProjector::FindProjectorByIPAddress(list.get(), probe.get()),
                  c.foundByAddress < 0 ? nullptr : elements[c.foundByAddress]);
    }
}

TEST(ProjectorList, PrintWritesEachNonEmptyRecordAtDebug) {
    CScopedProjectorList list;
    // The first record is all empty and must not print. The second prints with sound off and
    // HiRes=1, which was never set, and with the unique ID set below.
    Fill(list.get(), {{L"", L"", L""}, {L"0123", L"ROOM-A", L"10.0.0.1", L"80", false}});
    list.get().back()->SetInternalUniqueID(L"uid");
    std::string out;
    {
        skvtest::LogCapture capture;
        CProjector::PrintProjectorListInformation(list.get());
        out = capture.Take();
    }
    const std::string dashes(64, '-');
    EXPECT_NE(out.find("[DEBUG "), std::string::npos) << out;
    EXPECT_NE(out.find("CProjector line.371 "
                       "func=tavex::pathwick::common::CProjector::PrintProjectorListInformation "
                       "\n" +
                       dashes +
                       "\n[IProjector Information]\n"
                       "Code=0123 Name=ROOM-A IP=10.0.0.1\nHiRes=1 Sound=0 Port=80\n"
                       "WLAN Adapter=\nWLAN Adapter GUID=\nSSID=\nProjector ID=\n"
                       "Internal Unique ID=uid\n" +
                       dashes + "\n"),
              std::string::npos)
        << out;
    // The block title appears only once, so the empty record printed nothing.
    EXPECT_EQ(out.find("[IProjector Information]"), out.rfind("[IProjector Information]"));
}

TEST(ProjectorList, PrintingOnlyEmptyRecordsWritesNothing) {
    CScopedProjectorList list;
    // A record with only a port set still counts as empty, so nothing is logged.
    Fill(list.get(), {{L"", L"", L"", L"80"}});
    skvtest::LogCapture capture;
    CProjector::PrintProjectorListInformation(list.get());
    EXPECT_EQ(capture.Take(), "");
}

TEST(ResolutionTable, FindDisplayResolution) {
    struct Case {
        const char* name;
        const char* found;
        std::uint32_t width, height;
    };
    // Names must match exactly: lower case or a trailing space finds nothing, giving an empty name
    // and zero size. Every answer has 0 bits per pixel and the same model string.
    const Case cases[] = {
        {"XGA", "XGA", 1024, 768}, {"WXGA", "WXGA", 1280, 800}, {"wxga", "", 0, 0}, {"", "", 0, 0},
        {"XGA ", "", 0, 0},
    };
    for (const Case& c : cases) {
        const DisplayResolution r = FindDisplayResolution(c.name);
        EXPECT_EQ(r.name, c.found) << c.name;
        EXPECT_EQ(r.width, c.width) << c.name;
        EXPECT_EQ(r.height, c.height) << c.name;
        EXPECT_EQ(r.bitsPerPixel, 0u);
        EXPECT_EQ(r.model, "VT KR7310Z");
    }
    // The WXGA accessor must agree with the table's WXGA width.
    EXPECT_EQ(GetWxgaResolution().width, 1280u);
}

TEST(ResolutionTable, KeepSmallerResolution) {
    struct Case {
        const char* what;
        DisplayResolution kept, candidate;
        const char* keptName;  // name afterwards
    };
    // A kept entry with zero height takes any candidate. Otherwise the smaller area wins: XGA's
    // 786432 beats WXGA's 1024000. The narrower entry breaks an area tie, then fewer bits, and a
    // full tie keeps the kept entry.
    const Case cases[] = {
        {"empty kept takes the candidate", {"", 0, 0, 0, "M"}, {"WXGA", 1280, 800, 0, "X"}, "WXGA"},
        {"zero height counts as empty", {"K", 640, 0, 0, "M"}, {"C", 4000, 4000, 0, ""}, "C"},
        {"XGA after WXGA replaces it",
         {"WXGA", 1280, 800, 0, "M"},
         {"XGA", 1024, 768, 0, ""},
         "XGA"},
        {"WXGA after XGA does not", {"XGA", 1024, 768, 0, "M"}, {"WXGA", 1280, 800, 0, ""}, "XGA"},
        {"equal area, narrower wins", {"K", 800, 600, 0, "M"}, {"C", 600, 800, 0, ""}, "C"},
        {"equal size, fewer bits win", {"K", 800, 600, 32, "M"}, {"C", 800, 600, 16, ""}, "C"},
        {"a tie keeps the first seen", {"K", 800, 600, 16, "M"}, {"C", 800, 600, 16, ""}, "K"},
        {"areas beyond 32 bits compare right",
         {"K", 70000, 70000, 0, "M"},
         {"C", 65536, 65536, 0, ""},
         "C"},
    };
    for (const Case& c : cases) {
        DisplayResolution kept = c.kept;
        KeepSmallerResolution(c.candidate, kept);
        EXPECT_EQ(kept.name, c.keptName) << c.what;
        EXPECT_EQ(kept.model, "M") << c.what;  // the model never changes
        // The size fields are checked only when the candidate was taken.
        if (kept.name == c.candidate.name) {
            EXPECT_EQ(kept.width, c.candidate.width) << c.what;
            EXPECT_EQ(kept.height, c.candidate.height) << c.what;
            EXPECT_EQ(kept.bitsPerPixel, c.candidate.bitsPerPixel) << c.what;
        }
    }
}

TEST(ModelTypeTable, GetProjectorModelType) {
    // Known strings map to types 0 to 3, and the first string with a word in front still gives 0.
    // A change of case, a trailing space, an empty string or an unknown one gives 3.
    const std::pair<const char*, int> cases[] = {
        {"VT KR7310Z", 0}, {"Dorvo VT KR7310Z", 0}, {"VT R6430Z", 1},   {"VT KR6430Z", 1},
        {"VT R7420Z", 1},  {"VT KR7420Z", 1},       {"VT KR7411Z", 2},  {"VT KR7411ZE", 2},
        {"VT R6531Z", 3},  {"VT KR6531Z", 3},       {"VT R7421Z", 3},   {"VT KR7421Z", 3},
        {"", 3},           {"vt kr7310z", 3},       {"VT KR7411Z ", 3}, {"Unknown", 3},
    };
    for (const auto& [model, type] : cases)
        EXPECT_EQ(GetProjectorModelType(model), type) << model;
}

}  // namespace
}  // namespace tavex::pathwick::common
