/*
 * Decision helpers for the main view that touch no widgets. They choose the start-up layout and
 * search from stored history, normalise and order IPv4 range text, match typed projectors against
 * found lists, and plan the slots, keys and window placement. They also map connection statuses
 * and result codes to reactions. Most return a value that the main view applies, and FindMatches
 * also sets each match's infrastructure flag.
 */
#include "view/main/MainViewRules.h"

#include <Qt>
#include <algorithm>
#include <cmath>

#include "common/Projector.h"
#include "common/Validators.h"

namespace tavex::pathwick::view {

using common::CProjector;

// Checks run in order: unloaded history, a main view mode other than 1, a discovery mode other
// than 1, then ad hoc availability. Only ad hoc discovery without ad hoc support sets the last
// flag alone.
FirstLayout ChooseFirstLayout(const CProjectionHistorySettings& history, bool adHocAvailable) {
    if (history.notLoaded) {
        return {};
    }
    if (history.mainViewMode != 1) {
        return {false, false, true, false};
    }
    if (history.discoveryMode != 1) {
        return {true, false, true, false};
    }
    if (adHocAvailable) {
        return {true, true, true, false};
    }
    return {false, false, false, true};
}

// A range search needs mode 1 with discovery 0, the range enabled and at least one bound. List
// mode gives a list search, and everything else broadcasts.
StartupSearch ChooseStartupSearch(const CProjectionHistorySettings& history) {
    if (history.notLoaded) {
        return StartupSearch::eBroadcast;
    }
    if (history.mainViewMode == 0) {
        return StartupSearch::eList;
    }
    if (history.mainViewMode == 1 && history.discoveryMode == 0 && history.useIPRange &&
        (!history.ipRangeStart.empty() || !history.ipRangeEnd.empty())) {
        return StartupSearch::eRange;
    }
    return StartupSearch::eBroadcast;
}

// Rewrites each dot-separated part as its leading digits without leading zeros, dropping the rest.
// Empty or non-numeric parts become 0. Example: "010.1a." gives "10.1.0". The number of dots is
// kept and no octet range is checked.
std::wstring NormalizeIPv4(const std::wstring& text) {
    std::wstring out;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find(L'.', start);
        const std::wstring part = text.substr(start, dot == std::wstring::npos ? dot : dot - start);
        unsigned long value = 0;
        for (wchar_t c : part) {
            if (c < L'0' || c > L'9') {
                break;
            }
            // Capping at 99999 keeps a long digit run from overflowing.
            value = std::min(value * 10 + static_cast<unsigned long>(c - L'0'), 99999UL);
        }
        out += std::to_wstring(value);
        if (dot == std::wstring::npos) {
            break;
        }
        out += L'.';
        start = dot + 1;
    }
    return out;
}

// Accepts exactly four parts of one to three digits, each at most 255. Octets are written as it
// goes, so a failed parse can leave them partly filled.
bool ParseOctets(const std::wstring& text, std::array<int, 4>& octets) {
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = text.find(L'.', start);
        // The first three parts need a following dot and the fourth must have none, so "1.2.3" and
        // "1.2.3.4.5" both fail.
        if ((i < 3) == (dot == std::wstring::npos)) {
            return false;
        }
        const std::wstring part = text.substr(start, i < 3 ? dot - start : std::wstring::npos);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(),
                         [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
            return false;
        }
        octets[static_cast<std::size_t>(i)] = std::stoi(part);
        if (octets[static_cast<std::size_t>(i)] > 255) {
            return false;
        }
        start = dot + 1;
    }
    return true;
}

std::wstring JoinOctets(const std::array<int, 4>& octets) {
    return std::to_wstring(octets[0]) + L"." + std::to_wstring(octets[1]) + L"." +
           std::to_wstring(octets[2]) + L"." + std::to_wstring(octets[3]);
}

// True when the text before the first dot is only zeros, including when it is empty, as in
// ".1.2.3" or "00.5".
bool IsFirstOctetZero(const std::wstring& fieldText) {
    const std::wstring first = fieldText.substr(0, fieldText.find(L'.'));
    return std::all_of(first.begin(), first.end(), [](wchar_t c) { return c == L'0'; });
}

std::pair<std::wstring, std::wstring> OrderRange(const std::wstring& start,
                                                 const std::wstring& end) {
    std::array<int, 4> a{};
    std::array<int, 4> b{};
    if (ParseOctets(start, a) && ParseOctets(end, b) && b < a) {
        return {end, start};
    }
    return {start, end};
}

std::wstring CompleteRangeEnd(const std::wstring& start, const std::wstring& end) {
    std::array<int, 4> a{};
    std::array<int, 4> b{};
    if (!ParseOctets(start, a) || !ParseOctets(end, b)) {
        return end;
    }
    b[0] = a[0];
    b[1] = a[1];
    return JoinOctets(b);
}

// The order settles overlaps: a valid id code wins over a name, and a name wins over an IPv4
// address.
TypedKind ClassifyTypedText(const std::wstring& text) {
    if (common::IsValidIdCode(text)) {
        return TypedKind::eIdCode;
    }
    if (common::IsValidProjectorName(text)) {
        return TypedKind::eName;
    }
    if (common::IsValidIPv4Address(text)) {
        return TypedKind::eIPv4;
    }
    return TypedKind::eNone;
}

// Each field the typed projector carries must equal the listed one, and empty fields match
// anything. A fully empty typed projector matches nothing.
bool Matches(const IProjector& typed, const IProjector& listed) {
    if (!typed.IsCodeEmpty() && typed.GetCode() != listed.GetCode()) {
        return false;
    }
    if (!typed.IsNameEmpty() && typed.GetName() != listed.GetName()) {
        return false;
    }
    if (!typed.IsIPAddressEmpty() && typed.GetIPAddress() != listed.GetIPAddress()) {
        return false;
    }
    return !typed.IsEmpty();
}

// Infrastructure matches come first, then ad hoc ones, and each match's flag is set to the list it
// came from. Null list pointers and null items are skipped.
std::vector<IProjector*> FindMatches(const IProjector& typed, const ProjectorList* infra,
                                     const ProjectorList* adHoc) {
    std::vector<IProjector*> matches;
    if (infra != nullptr) {
        for (IProjector* listed : *infra) {
            if (listed != nullptr && Matches(typed, *listed)) {
                listed->SetInfrastructure(true);
                matches.push_back(listed);
            }
        }
    }
    if (adHoc != nullptr) {
        for (IProjector* listed : *adHoc) {
            if (listed != nullptr && Matches(typed, *listed)) {
                listed->SetInfrastructure(false);
                matches.push_back(listed);
            }
        }
    }
    return matches;
}

// An address-only or name-only projector is looked up by that field alone, and any other by
// ContainsProjector. The projector must not be null.
bool IsHistoryProjectorFound(const ProjectorList& found, const IProjector* projector) {
    if (projector->IsIPAddressOnly()) {
        return CProjector::ContainsIPAddress(found, projector);
    }
    if (projector->IsNameOnly()) {
        return CProjector::ContainsName(found, projector);
    }
    return CProjector::ContainsProjector(found, projector);
}

// Null history items count as found, so an empty history gives true.
bool AreAllHistoryProjectorsFound(const ProjectorList& found, const ProjectorList& history) {
    return std::all_of(history.begin(), history.end(), [&](const IProjector* p) {
        return p == nullptr || IsHistoryProjectorFound(found, p);
    });
}

// Advanced infrastructure mode lists up to three entries above an input row, with spare rows after
// it, and a fourth entry takes the input row itself. Example: two entries give rows 0-1 as
// entries, row 2 as the focused input and row 3 spare. All other modes use row 0 only.
SlotPlan PlanSlots(bool advanced, bool infrastructure, int entries, bool projecting,
                   bool connected) {
    SlotPlan plan;
    entries = std::clamp(entries, 0, 4);
    if (advanced && infrastructure) {
        plan.readOnly = true;
        const int filled = std::min(entries, 3);
        for (int i = 0; i < filled; ++i) {
            plan.rows[static_cast<std::size_t>(i)] = {1, true, true, !projecting, i};
        }
        plan.inputRow = filled;
        SlotRow& input = plan.rows[static_cast<std::size_t>(filled)];
        input = {2, true, true, false, -1};
        if (entries == 4) {
            input.entry = 3;
            input.clearVisible = !projecting;
        }
        for (int i = filled + 1; i < 4; ++i) {
            plan.rows[static_cast<std::size_t>(i)] = {0, true, false, false, -1, true};
        }
        plan.focusInput = entries <= 3;
        return plan;
    }
    plan.rows[0] = {2, true, true, advanced && entries > 0 && !projecting, entries > 0 ? 0 : -1};
    for (int i = 1; i < 4; ++i) {
        plan.rows[static_cast<std::size_t>(i)] = {0, false, false, false, -1};
    }
    // The single field is read-only in advanced mode, or while projecting with something
    // connected.
    plan.readOnly = advanced || (projecting && connected);
    return plan;
}

// Gives 1 for an empty slot, else 2 or 3 as the projection click does.
int BadgeState(const IProjector* projector) {
    if (projector == nullptr) {
        return 1;
    }
    return projector->IsInfrastructure() ? 2 : 3;
}

// Advanced infrastructure mode reaches the limit with all four fields filled, and other modes with
// the first field filled.
bool IsSlotLimitReached(bool advanced, bool infrastructure, const std::array<bool, 4>& fieldEmpty) {
    if (advanced && infrastructure) {
        return std::none_of(fieldEmpty.begin(), fieldEmpty.end(), [](bool e) { return e; });
    }
    return !fieldEmpty[0];
}

// Return and Enter both start projection, and Escape is swallowed rather than passed on.
KeyAction MainViewKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return KeyAction::eProjection;
        case Qt::Key_F1:
            return KeyAction::eHelp;
        case Qt::Key_Escape:
            return KeyAction::eSwallow;
        default:
            return KeyAction::ePass;
    }
}

// Per axis, a window larger than the area is pinned to the area's start; otherwise it is clamped
// to lie inside. Example: x 900, width 200 in area 0 to 1000 gives x 800. Sizes never change.
WindowBox KeepInsideArea(const WindowBox& window, const WindowBox& area) {
    const auto fit = [](int place, int size, int areaPlace, int areaSize) {
        if (size >= areaSize) {
            return areaPlace;
        }
        return std::clamp(place, areaPlace, areaPlace + areaSize - size);
    };
    return {fit(window.x, window.width, area.x, area.width),
            fit(window.y, window.height, area.y, area.height), window.width, window.height};
}

// Example: height 400, control 30, gap 10 and factor 1.5 give 400 - 15 - 30 = 355.
int BottomControlTop(int windowHeight, int controlHeight, int gap, double factor) {
    return windowHeight - static_cast<int>(std::lround(gap * factor)) - controlHeight;
}

ConnectionStatusRule RuleForConnectionStatus(int status) {
    switch (status) {
        case 0:
        case 1:
        case 2:
        case 4:
        case 5:
            return {ConnectionReaction::eStatusText, 119};
        case 3:
            return {ConnectionReaction::eStatusText, 118};
        case 7:
            return {ConnectionReaction::eStatusText, 103};
        case 8:
            return {ConnectionReaction::eConnectFailedOrEnded, 0};
        case 9:
            return {ConnectionReaction::eProjecting, 0};
        case 10:
            return {ConnectionReaction::eStatusText, 33};
        case 11:
            return {ConnectionReaction::eHideCancel, 0};
        // Unlisted statuses, 6 among them, get a value-initialised rule.
        default:
            return {};
    }
}

namespace {
// Both bounds are inclusive.
bool AnyCodeIn(const CResult& result, int low, int high) {
    const auto codes = result.GetCodes();
    return std::any_of(codes.begin(), codes.end(),
                       [&](std::int32_t c) { return c >= low && c <= high; });
}
}  // namespace

// A first code of 75 shows nothing outside advanced ad hoc mode. Otherwise severities 0 (fatal or
// internal), 1 (normal) and 2 (any code from 74 to 83) are added in that order, so one result can
// open up to three dialogs. Entries are marked unless the first code is in kKeep.
ResultDialogs PlanResultDialogs(const CResult& result, bool advancedAdHoc) {
    ResultDialogs plan;
    const std::int32_t first = result.GetFirstCode();
    if (first == 75 && !advancedAdHoc) {
        return plan;
    }
    if (result.HasFatalError() || result.HasInternalError()) {
        plan.severities.push_back(0);
    }
    if (result.HasNormalError()) {
        plan.severities.push_back(1);
    }
    if (AnyCodeIn(result, 74, 83)) {
        plan.severities.push_back(2);
    }
    static constexpr std::array<std::int32_t, 11> kKeep = {9,  10, 53, 63, 65, 75,
                                                           77, 78, 79, 80, 81};
    plan.assignToEntries = std::find(kKeep.begin(), kKeep.end(), first) == kKeep.end();
    return plan;
}

// Any code from 1 to 73 asks for a restart.
bool ResultNeedsLogRestart(const CResult& result) {
    return AnyCodeIn(result, 1, 73);
}

// Counts the distinct connected projectors the result names. If they cover all connected
// projectors, everything stops; otherwise each slot showing a named projector is cleared once.
// Example: three connected and two named gives those two slots.
AutoStop PlanAutoStop(const CResult& result, const ProjectorList& connected,
                      const std::array<const IProjector*, 4>& slotProjectors) {
    AutoStop stop;
    const ProjectorList snapshots = result.GetProjectors();
    // Each connected projector counts once, however many codes it has.
    std::size_t count = 0;
    std::vector<const IProjector*> counted;
    for (const IProjector* snapshot : snapshots) {
        for (const IProjector* c : connected) {
            if (CProjector::IsSameProjector(snapshot, c) &&
                std::find(counted.begin(), counted.end(), c) == counted.end()) {
                counted.push_back(c);
                ++count;
                break;
            }
        }
    }
    // With an empty connected list the count stays 0, so neither branch acts.
    if (count > 0 && count >= connected.size()) {
        stop.all = true;
    } else if (count > 0) {
        for (const IProjector* snapshot : snapshots) {
            if (!CProjector::ContainsProjector(connected, snapshot)) {
                continue;
            }
            for (int slot = 0; slot < 4; ++slot) {
                const IProjector* p = slotProjectors[static_cast<std::size_t>(slot)];
                if (p != nullptr && p->GetInternalUniqueID() == snapshot->GetInternalUniqueID()) {
                    // A projector with several codes is stopped once.
                    if (std::find(stop.clearSlots.begin(), stop.clearSlots.end(), slot) ==
                        stop.clearSlots.end()) {
                        stop.clearSlots.push_back(slot);
                    }
                    break;
                }
            }
        }
    }
    // The snapshots from GetProjectors are freed only after all comparisons.
    ProjectorList owned = snapshots;
    CProjector::ClearProjectorList(owned);
    return stop;
}

// This one check gates both the projection button's disconnect and the automatic stops in
// ShowResultNow.
bool ProjectionButtonMayDisconnect(int statusWord) {
    return statusWord == 0 || statusWord == 1 || statusWord == 9;
}

}  // namespace tavex::pathwick::view
