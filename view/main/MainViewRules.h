#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/IProjector.h"
#include "common/ProjectionHistorySettings.h"
#include "common/Result.h"

// The main view's rules as plain functions: first layout, searches, slots, keys, results.
namespace tavex::pathwick::view {

using common::CResult;
using common::IProjector;
using common::ProjectorList;
using model::CProjectionHistorySettings;

// Window sizes of the two layouts at 96 dpi (their background pictures).
inline constexpr int kSimpleWidth = 400;
inline constexpr int kSimpleHeight = 248;
inline constexpr int kAdvancedWidth = 720;
inline constexpr int kAdvancedHeight = 392;

// A window's or a screen area's rectangle in pixels.
struct WindowBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowBox&) const = default;
};
// Where a window stands after its layout changed size: where it is when it lies inside the
// area; otherwise moved along each axis just enough to lie inside it (to the area's left or
// top edge where it is larger than the area).
WindowBox KeepInsideArea(const WindowBox& window, const WindowBox& area);

// The first layout and connect mode, chosen from the stored history.
struct FirstLayout {
    bool advanced = false;
    bool adHoc = false;
    bool restoreFromHistory = false;
    bool warnCannotRestore = false;  // result code 81
    bool operator==(const FirstLayout&) const = default;
};
FirstLayout ChooseFirstLayout(const CProjectionHistorySettings& history, bool adHocAvailable);

// The first infrastructure search of the start-up.
enum class StartupSearch { eBroadcast, eList, eRange };
StartupSearch ChooseStartupSearch(const CProjectionHistorySettings& history);

// "192.168.001.010" -> "192.168.1.10": each part read as a decimal number.
std::wstring NormalizeIPv4(const std::wstring& text);
// The four octets of an address text; false when it is not four numbers 0-255.
bool ParseOctets(const std::wstring& text, std::array<int, 4>& octets);
std::wstring JoinOctets(const std::array<int, 4>& octets);
// An address field's first octet, as typed (a blank octet reads 0), is 0: "0.1.2.3",
// "000.1.2.3", ".1.2.3"; not "010.1.2.3".
bool IsFirstOctetZero(const std::wstring& fieldText);
// The range in the order it is searched: the lower address first (first octet most
// significant). Texts that are no address keep their order.
std::pair<std::wstring, std::wstring> OrderRange(const std::wstring& start,
                                                 const std::wstring& end);
// The end address with the start's first two octets (both texts must be addresses).
std::wstring CompleteRangeEnd(const std::wstring& start, const std::wstring& end);

// What a typed text is.
enum class TypedKind { eIdCode, eName, eIPv4, eNone };
TypedKind ClassifyTypedText(const std::wstring& text);

// The listed projectors that agree with every field the typed one sets among ID code, name
// and IP address. Infrastructure matches are marked infrastructure, ad hoc matches not;
// infrastructure matches come first. Lists that are not searched are passed as null.
std::vector<IProjector*> FindMatches(const IProjector& typed, const ProjectorList* infra,
                                     const ProjectorList* adHoc);
bool Matches(const IProjector& typed, const IProjector& listed);

// A history projector counts as found in a list.
bool IsHistoryProjectorFound(const ProjectorList& found, const IProjector* projector);
bool AreAllHistoryProjectorsFound(const ProjectorList& found, const ProjectorList& history);

// The look of one slot row.
struct SlotRow {
    int rowPicture = 0;  // 0 inactive, 1 holds a projector, 2 input row
    bool rowVisible = true;
    bool fieldVisible = true;
    bool clearVisible = false;
    int entry = -1;              // index of the entry shown, or -1
    bool badgeInactive = false;  // state 0 whatever the field holds
    bool operator==(const SlotRow&) const = default;
};
struct SlotPlan {
    std::array<SlotRow, 4> rows;
    int inputRow = 0;  // 0-based
    bool focusInput = false;
    bool readOnly = false;  // every field
};
// The slot rows for a layout, mode and number of selected entries.
SlotPlan PlanSlots(bool advanced, bool infrastructure, int entries, bool projecting,
                   bool connected);
// The badge state of a row: 1 no projector, 2 infrastructure, 3 ad hoc.
int BadgeState(const IProjector* projector);
bool IsSlotLimitReached(bool advanced, bool infrastructure, const std::array<bool, 4>& fieldEmpty);

// Keys of the main window.
enum class KeyAction { eProjection, eHelp, eSwallow, ePass };
KeyAction MainViewKey(int qtKey);

// The menu items and their texts' string ids, by position.
struct MenuItem {
    int command;
    unsigned stringId;
};
inline constexpr std::array<MenuItem, 3> kMenuItems = {{{32774, 126}, {32775, 129}, {32776, 130}}};

// The top of a bottom control so that its bottom lies `gap` x factor pixels above the
// window's bottom edge.
int BottomControlTop(int windowHeight, int controlHeight, int gap, double factor);

// The view's reaction to a connection status value.
enum class ConnectionReaction {
    eNothing,
    eStatusText,
    eConnectFailedOrEnded,
    eProjecting,
    eHideCancel
};
struct ConnectionStatusRule {
    ConnectionReaction reaction = ConnectionReaction::eNothing;
    unsigned stringId = 0;
};
ConnectionStatusRule RuleForConnectionStatus(int status);

// Which error dialogs a result opens, in order (0 fatal, 1 error, 2 warning), and whether
// the slots take its messages.
struct ResultDialogs {
    std::vector<int> severities;
    bool assignToEntries = false;
};
// Nothing at all for first code 75 outside the advanced layout in ad hoc mode.
ResultDialogs PlanResultDialogs(const CResult& result, bool advancedAdHoc);
bool ResultNeedsLogRestart(const CResult& result);

// Which failed projectors a result stops while projecting.
struct AutoStop {
    bool all = false;             // press the Projection button
    std::vector<int> clearSlots;  // clear buttons (0-based slots), in snapshot order
};
// `connected` are the connected projectors, `slotProjectors` the projectors of slots 1-4.
AutoStop PlanAutoStop(const CResult& result, const ProjectorList& connected,
                      const std::array<const IProjector*, 4>& slotProjectors);

// The status word decisions of disconnection.
bool ProjectionButtonMayDisconnect(int statusWord);

}  // namespace tavex::pathwick::view
