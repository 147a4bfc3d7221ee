// The main view's rules as tables: first layout, first search, addresses, matches, slots,
// keys, connection statuses, result dialogs and the automatic stop.
#include <gtest/gtest.h>
#include <QString>
#include <Qt>

#include "common/StringTable.h"
#include "tests/view/MainViewFakes.h"
#include "view/main/MainViewRules.h"

namespace tavex::pathwick::view {
namespace {

using skvtest::MakeProjector;

CProjectionHistorySettings History(bool loaded, int mode, int discovery, bool range = false,
                                   std::wstring start = L"", std::wstring end = L"") {
    CProjectionHistorySettings h;
    h.notLoaded = !loaded;
    h.mainViewMode = mode;
    h.discoveryMode = discovery;
    h.useIPRange = range;
    h.ipRangeStart = std::move(start);
    h.ipRangeEnd = std::move(end);
    return h;
}

// Each case pairs a history and ad hoc availability with the whole expected FirstLayout, which
// EXPECT_EQ compares field by field. For example, loaded with mode 1 and discovery 1 sets the
// first three fields, and the same history without ad hoc sets only the fourth.
TEST(MainViewRules, FirstLayoutFromHistory) {
    struct Case {
        bool loaded;
        int mode;
        int discovery;
        bool adHoc;
        FirstLayout expected;
    } cases[] = {
        {false, 1, 1, true, {false, false, false, false}},
        {true, 0, 1, true, {false, false, true, false}},
        {true, 1, 0, false, {true, false, true, false}},
        {true, 1, 1, true, {true, true, true, false}},
        {true, 1, 1, false, {false, false, false, true}},  // warning 81
    };
    for (const Case& c : cases) {
        // Bools stream as 1 or 0 with no separators, so the last case prints "1110": loaded, mode
        // 1, discovery 1, no ad hoc.
        EXPECT_EQ(ChooseFirstLayout(History(c.loaded, c.mode, c.discovery), c.adHoc), c.expected)
            << c.loaded << c.mode << c.discovery << c.adHoc;
    }
}

// The cases show a precedence. Without history the search is broadcast, even with a range set.
// Mode 0 gives the list. Discovery 1 gives broadcast despite a range. With mode 1 and discovery 0,
// a range needs useIPRange and at least one non-empty text.
TEST(MainViewRules, FirstSearchFromHistory) {
    struct Case {
        CProjectionHistorySettings history;
        StartupSearch expected;
    } cases[] = {
        {History(false, 1, 0, true, L"10.0.0.1"), StartupSearch::eBroadcast},
        {History(true, 0, 0), StartupSearch::eList},
        {History(true, 1, 1, true, L"10.0.0.1"), StartupSearch::eBroadcast},
        {History(true, 1, 0, true, L"10.0.0.1", L""), StartupSearch::eRange},
        {History(true, 1, 0, true, L"", L"10.0.0.9"), StartupSearch::eRange},
        {History(true, 1, 0, true, L"", L""), StartupSearch::eBroadcast},  // both texts empty
        {History(true, 1, 0, false, L"10.0.0.1", L"10.0.0.9"), StartupSearch::eBroadcast},
    };
    for (const Case& c : cases) {
        // ChooseStartupSearch reads only the history, whereas ChooseFirstLayout also needs ad hoc
        // availability.
        EXPECT_EQ(ChooseStartupSearch(c.history), c.expected);
    }
}

TEST(MainViewRules, AddressesNormalisedOrderedAndCompleted) {
    // Leading zeros are dropped per octet: "001" becomes "1" and "000" becomes "0".
    EXPECT_EQ(NormalizeIPv4(L"192.168.001.010"), L"192.168.1.10");
    EXPECT_EQ(NormalizeIPv4(L"010.000.000.001"), L"10.0.0.1");
    const std::pair<std::wstring, std::wstring> ordered = {L"10.0.0.2", L"10.0.0.9"};
    // OrderRange puts the lower address first, whichever order the arguments come in.
    EXPECT_EQ(OrderRange(L"10.0.0.9", L"10.0.0.2"), ordered);
    EXPECT_EQ(OrderRange(L"10.0.0.2", L"10.0.0.9"), ordered);
    // The first octet is the most significant: 9.x is below 10.x although "9" > "1".
    const std::pair<std::wstring, std::wstring> numeric = {L"9.255.0.0", L"10.0.0.1"};
    EXPECT_EQ(OrderRange(L"10.0.0.1", L"9.255.0.0"), numeric);
    // The first two octets come from the first address and the last two from the second: 192.168
    // joined with 3.40.
    EXPECT_EQ(CompleteRangeEnd(L"192.168.1.1", L"10.20.3.40"), L"192.168.3.40");
}

// The search button puts 1 in a first octet of 0, and only there.
TEST(MainViewRules, FirstOctetZeroAsTyped) {
    // An octet counts as zero when it is empty or made only of zeros, so ".1.2.3" and "000" count.
    // "01" and "010" do not, because a nonzero digit follows the zeros.
    const std::pair<std::wstring, bool> cases[] = {
        {L"0.1.2.3", true},    {L"000.1.2.3", true}, {L".1.2.3", true},    {L"0", true},
        {L"010.1.2.3", false}, {L"01.1.2.3", false}, {L"10.0.0.0", false}, {L"100.1.2.3", false},
    };
    for (const auto& [text, zero] : cases) {
        // The text is converted through QString so the failure message prints as narrow text.
        EXPECT_EQ(IsFirstOctetZero(text), zero) << QString::fromStdWString(text).toStdString();
    }
}

// Four digits are an ID code but five digits are no kind. A space makes a name invalid. A dotted
// address with padded octets still counts as IPv4.
TEST(MainViewRules, TypedTextKinds) {
    EXPECT_EQ(ClassifyTypedText(L"1234"), TypedKind::eIdCode);
    EXPECT_EQ(ClassifyTypedText(L"hall-a"), TypedKind::eName);
    EXPECT_EQ(ClassifyTypedText(L"192.168.001.010"), TypedKind::eIPv4);
    EXPECT_EQ(ClassifyTypedText(L"12345"), TypedKind::eNone);
    EXPECT_EQ(ClassifyTypedText(L"a b"), TypedKind::eNone);
}

TEST(MainViewRules, MatchesInfrastructureFirstAndMarked) {
    common::CScopedProjectorList infra;
    common::CScopedProjectorList adHoc;
    // Both lists hold a "1234" projector, and the ad hoc one is added first. The result still
    // lists the infrastructure match first.
    adHoc.get().push_back(MakeProjector(L"1234", L"adhoc", L"169.254.1.2", L"SSID"));
    infra.get().push_back(MakeProjector(L"1234", L"room", L"10.0.0.5"));
    infra.get().push_back(MakeProjector(L"9999", L"other", L"10.0.0.6"));
    // The typed projector has only a code, so its empty name and address do not exclude "room" or
    // "adhoc".
    std::unique_ptr<IProjector> typed(MakeProjector(L"1234", L"", L""));
    auto matches = FindMatches(*typed, &infra.get(), &adHoc.get());
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0]->GetName(), L"room");
    EXPECT_TRUE(matches[0]->IsInfrastructure());
    EXPECT_EQ(matches[1]->GetName(), L"adhoc");
    EXPECT_FALSE(matches[1]->IsInfrastructure());
    // Only the lists passed are searched; fields the typed one lacks are not compared.
    EXPECT_EQ(FindMatches(*typed, nullptr, &adHoc.get()).size(), 1u);
    std::unique_ptr<IProjector> byIp(MakeProjector(L"", L"", L"10.0.0.6"));
    EXPECT_EQ(FindMatches(*byIp, &infra.get(), nullptr).front()->GetCode(), L"9999");
}

// In every case, picture 2 marks the input row. With advanced infrastructure and 2 entries, rows 0
// and 1 hold projectors with clear buttons, row 2 is the input row and row 3 is hidden.
TEST(MainViewRules, SlotRowsByLayoutModeAndEntries) {
    struct Case {
        bool advanced;
        bool infra;
        int entries;
        bool projecting;
        std::array<int, 4> pictures;
        std::array<bool, 4> fields;
        std::array<bool, 4> clears;
        int inputRow;
        bool focus;
    } cases[] = {
        {true,
         true,
         0,
         false,
         {2, 0, 0, 0},
         {true, false, false, false},
         {false, false, false, false},
         0,
         true},
        {true,
         true,
         2,
         false,
         {1, 1, 2, 0},
         {true, true, true, false},
         {true, true, false, false},
         2,
         true},
        {true,
         true,
         3,
         false,
         {1, 1, 1, 2},
         {true, true, true, true},
         {true, true, true, false},
         3,
         true},
        // four entries: row 4 holds the fourth projector, no empty row, focus not moved
        {true,
         true,
         4,
         false,
         {1, 1, 1, 2},
         {true, true, true, true},
         {true, true, true, true},
         3,
         false},
        {true,
         true,
         4,
         true,
         {1, 1, 1, 2},
         {true, true, true, true},
         {false, false, false, false},
         3,
         false},
        // ad hoc mode and simple layout: one row only
        {true,
         false,
         1,
         false,
         {2, 0, 0, 0},
         {true, false, false, false},
         {true, false, false, false},
         0,
         false},
        {false,
         true,
         1,
         false,
         {2, 0, 0, 0},
         {true, false, false, false},
         {false, false, false, false},
         0,
         false},
    };
    for (const Case& c : cases) {
        // The fifth argument stays false here; only the readOnly checks below change it.
        const SlotPlan plan = PlanSlots(c.advanced, c.infra, c.entries, c.projecting, false);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(plan.rows[i].rowPicture, c.pictures[i]) << c.entries << " row " << i;
            EXPECT_EQ(plan.rows[i].fieldVisible, c.fields[i]) << c.entries << " row " << i;
            EXPECT_EQ(plan.rows[i].clearVisible, c.clears[i]) << c.entries << " row " << i;
            // Rows after the input row: an inactive badge, whatever the field holds.
            EXPECT_EQ(plan.rows[i].badgeInactive,
                      c.advanced && c.infra && static_cast<int>(i) > plan.inputRow)
                << c.entries << " row " << i;
        }
        EXPECT_EQ(plan.inputRow, c.inputRow);
        // focusInput is true only in the advanced infrastructure cases with fewer than four
        // entries.
        EXPECT_EQ(plan.focusInput, c.focus) << c.entries;
    }
    EXPECT_FALSE(PlanSlots(false, true, 0, true, false).readOnly);
    EXPECT_TRUE(PlanSlots(false, true, 1, true, true).readOnly);
    // An advanced ad hoc plan is read-only even with no entries and the fifth argument false.
    EXPECT_TRUE(PlanSlots(true, false, 0, false, false).readOnly);
}

TEST(MainViewRules, SlotLimit) {
    // In the advanced infrastructure cases only the fourth flag changes the answer. In the last
    // two cases only the first flag differs.
    EXPECT_FALSE(IsSlotLimitReached(true, true, {false, false, false, true}));
    EXPECT_TRUE(IsSlotLimitReached(true, true, {false, false, false, false}));
    EXPECT_TRUE(IsSlotLimitReached(true, false, {false, true, true, true}));
    EXPECT_TRUE(IsSlotLimitReached(false, true, {false, true, true, true}));
    EXPECT_FALSE(IsSlotLimitReached(false, true, {true, true, true, true}));
}

TEST(MainViewRules, KeysAndMenu) {
    // Return and keypad Enter both project. Escape is swallowed rather than passed on, and
    // ordinary letters pass through.
    EXPECT_EQ(MainViewKey(Qt::Key_Return), KeyAction::eProjection);
    EXPECT_EQ(MainViewKey(Qt::Key_Enter), KeyAction::eProjection);
    EXPECT_EQ(MainViewKey(Qt::Key_Escape), KeyAction::eSwallow);
    EXPECT_EQ(MainViewKey(Qt::Key_F1), KeyAction::eHelp);
    EXPECT_EQ(MainViewKey(Qt::Key_A), KeyAction::ePass);
    const std::wstring texts[] = {L"Help", L"Troubleshooting", L"Version Information"};
    // Menu entries are checked in order against the English strings for language 1033.
    for (std::size_t i = 0; i < kMenuItems.size(); ++i) {
        EXPECT_EQ(common::LoadResourceString(kMenuItems[i].stringId, 1033), texts[i]);
    }
    // Only the first and last command ids are pinned.
    EXPECT_EQ(kMenuItems[0].command, 32774);
    EXPECT_EQ(kMenuItems[2].command, 32776);
}

TEST(MainViewRules, BottomControlsAboveTheEdge) {
    // The result subtracts the second argument and the third times the fourth from the first: 248
    // - 16 - 14 = 218. In the third call only the third argument is scaled.
    EXPECT_EQ(BottomControlTop(248, 16, 14, 1.0), 218);
    EXPECT_EQ(BottomControlTop(392, 18, 10, 1.0), 364);
    EXPECT_EQ(BottomControlTop(490, 22, 10, 1.25), 490 - 13 - 22);  // 12.5 rounds to 13
}

// A grown window keeps its top-left where it fits in the area, else moves just enough.
TEST(MainViewRules, GrownWindowKeptInsideTheArea) {
    // WindowBox reads x, y, width, height, and the default area is a 1600x1000 screen at the
    // origin.
    const WindowBox area{0, 0, 1600, 1000};
    struct Case {
        const char* name;
        WindowBox window;
        WindowBox area;
        WindowBox placed;
    };
    // A window off to the right and below moves to 1600 - 1440 = 160 and 1000 - 784 = 216. In the
    // shifted area it moves to 1600 + 1920 - 1440 = 2080 and 1080 - 784 = 296. A window larger
    // than the area keeps its size at the area's top-left.
    const Case cases[] = {
        {"fits", {100, 80, 1440, 784}, area, {100, 80, 1440, 784}},
        {"fits exactly at the corner", {160, 216, 1440, 784}, area, {160, 216, 1440, 784}},
        {"off to the right and below", {600, 500, 1440, 784}, area, {160, 216, 1440, 784}},
        {"off to the right only", {600, 100, 1440, 784}, area, {160, 100, 1440, 784}},
        {"off to the left and above", {-50, -20, 800, 496}, area, {0, 0, 800, 496}},
        {"area with a panel on top",
         {600, 10, 1440, 784},
         {0, 32, 1600, 968},
         {160, 32, 1440, 784}},
        {"area not at the origin",
         {3000, 900, 1440, 784},
         {1600, 0, 1920, 1080},
         {2080, 296, 1440, 784}},
        {"larger than the area", {300, 300, 1800, 1100}, area, {0, 0, 1800, 1100}},
    };
    for (const Case& c : cases) {
        // The case name labels which placement failed.
        EXPECT_EQ(KeepInsideArea(c.window, c.area), c.placed) << c.name;
    }
}

// Status 12 lies past the table and -1 below it, and both expect eNothing. Every reaction without
// a text expects string id 0.
TEST(MainViewRules, ConnectionStatusReactions) {
    struct Case {
        int status;
        ConnectionReaction reaction;
        unsigned text;
    } cases[] = {
        {0, ConnectionReaction::eStatusText, 119},
        {1, ConnectionReaction::eStatusText, 119},
        {2, ConnectionReaction::eStatusText, 119},
        {3, ConnectionReaction::eStatusText, 118},
        {4, ConnectionReaction::eStatusText, 119},
        {5, ConnectionReaction::eStatusText, 119},
        {6, ConnectionReaction::eNothing, 0},
        {7, ConnectionReaction::eStatusText, 103},
        {8, ConnectionReaction::eConnectFailedOrEnded, 0},
        {9, ConnectionReaction::eProjecting, 0},
        {10, ConnectionReaction::eStatusText, 33},
        {11, ConnectionReaction::eHideCancel, 0},
        {12, ConnectionReaction::eNothing, 0},
        {-1, ConnectionReaction::eNothing, 0},
    };
    for (const Case& c : cases) {
        const ConnectionStatusRule rule = RuleForConnectionStatus(c.status);
        EXPECT_EQ(rule.reaction, c.reaction) << c.status;
        // stringId is checked even when no text is shown, so it must stay 0 there.
        EXPECT_EQ(rule.stringId, c.text) << c.status;
    }
}

// Severities are listed in display order, and one severity covers several codes, as with 82 and
// 74. Assigning to entries and restarting the log are checked separately: 85 assigns with no
// dialog, while 80 does neither.
TEST(MainViewRules, ResultDialogsBySeverity) {
    struct Case {
        std::vector<int> codes;
        bool advancedAdHoc;
        std::vector<int> severities;
        bool assign;
        bool restart;
    } cases[] = {
        {{80}, false, {2}, false, false},      // warnings only
        {{82, 74}, false, {2}, true, false},   // one warning dialog for two warnings
        {{8, 82}, false, {1, 2}, true, true},  // error then warning
        {{7}, false, {0}, true, true},         // fatal
        {{2}, false, {0}, true, true},         // internal shows as fatal
        {{75}, false, {}, false, false},       // outside advanced ad hoc: nothing
        {{75}, true, {2}, false, false},      {{85}, false, {}, true, false},  // silent
        {{55}, false, {1}, true, true},
    };
    for (const Case& c : cases) {
        CResult r;
        for (int code : c.codes) {
            // Every code is added with empty text and no projector.
            r.AddWithText(code, L"", nullptr);
        }
        const ResultDialogs plan = PlanResultDialogs(r, c.advancedAdHoc);
        // Failure messages name only the first code of a case.
        EXPECT_EQ(plan.severities, c.severities) << c.codes.front();
        EXPECT_EQ(plan.assignToEntries, c.assign) << c.codes.front();
        EXPECT_EQ(ResultNeedsLogRestart(r), c.restart) << c.codes.front();
    }
}

TEST(MainViewRules, AutomaticStopOfFailedProjectors) {
    std::unique_ptr<IProjector> a(MakeProjector(L"1111", L"", L"10.0.0.1"));
    std::unique_ptr<IProjector> b(MakeProjector(L"2222", L"", L"10.0.0.2"));
    const ProjectorList connected = {a.get(), b.get()};
    // Projectors a and b fill slots 0 and 1, and slots 2 and 3 are empty.
    const std::array<const IProjector*, 4> shown = {a.get(), b.get(), nullptr, nullptr};

    CResult one;
    one.Add(8, b.get());
    // Only b failed, so only its slot index 1 is cleared and all stays false.
    AutoStop stop = PlanAutoStop(one, connected, shown);
    EXPECT_FALSE(stop.all);
    EXPECT_EQ(stop.clearSlots, std::vector<int>{1});

    CResult both;
    both.Add(8, a.get());
    both.Add(8, b.get());
    // When every connected projector failed, all is set and no single slots are listed.
    stop = PlanAutoStop(both, connected, shown);
    EXPECT_TRUE(stop.all);
    EXPECT_TRUE(stop.clearSlots.empty());

    // One projector with two codes is one failed projector of two: its slot is cleared once,
    // the other projection goes on.
    CResult twice;
    twice.Add(8, b.get());
    twice.Add(12, b.get());
    stop = PlanAutoStop(twice, connected, shown);
    EXPECT_FALSE(stop.all);
    EXPECT_EQ(stop.clearSlots, std::vector<int>{1});
}

}  // namespace
}  // namespace tavex::pathwick::view
