/*
 * Shows result codes on the main window one result at a time. ShowResult queues each non-empty
 * result through RunOnUi, and DrainResults shows them in order, so a result that arrives while an
 * error dialog is open waits behind it. ShowResultNow splits a result into per-projector error
 * dialogs, may restart the app log and stop projection for the projectors it names, and finishes a
 * pending ad hoc search. ShowErrorMessages hides the connection and discovery dialogs around the
 * modal error dialogs, then marks the slot entries.
 */
#include "view/main/MainView.h"

#include "common/Projector.h"
#include "common/log/AppLog.h"
#include "common/log/ILog.h"
#include "view/controls/GdipPicture.h"
#include "view/main/MainViewRules.h"

namespace tavex::pathwick::view {

using common::CProjector;

// ---------------------------------------------------------------------------------------
// Results

void CMainView::ShowResult(CResult result) {
    if (result.GetCodes().empty()) {
        return;
    }
    // The result moves into a shared_ptr so the queued lambda can move it on into m_results.
    auto shared = std::make_shared<CResult>(std::move(result));
    RunOnUi([this, shared] {
        m_results.push_back(std::move(*shared));
        DrainResults();
    });
}

// m_showingResults makes nested calls, such as ShowResult while an error dialog runs its own event
// loop, only queue. The outer loop then drains everything in arrival order.
void CMainView::DrainResults() {
    if (m_showingResults) {
        return;  // the outer loop shows it after the dialog in front
    }
    m_showingResults = true;
    while (!m_results.empty()) {
        const CResult next = std::move(m_results.front());
        m_results.pop_front();
        ShowResultNow(next);
    }
    m_showingResults = false;
}

void CMainView::ShowResultNow(const CResult& result) {
    // The snapshots are freed in the block below once each projector's part has been shown.
    const ProjectorList snapshots = result.GetProjectors();
    for (const IProjector* snapshot : snapshots) {
        CResult part;
        result.ExtractByProjector(snapshot, part);
        ShowErrorMessages(part);
    }
    {
        ProjectorList owned = snapshots;
        CProjector::ClearProjectorList(owned);
    }
    if (ResultNeedsLogRestart(result)) {
        // Once the session ends, the log ends with it: a restart would only split it.
        if (IsSessionRunning()) {
            tavex::common::RestartAppLog();
        }
        // Only while projecting, and only when the button could disconnect: PlanAutoStop either
        // stops everything through the projection button command or posts the clear button of each
        // affected slot.
        if (m_projecting && ProjectionButtonMayDisconnect(m_statusWord)) {
            std::array<const IProjector*, 4> shown{};
            for (int i = 0; i < 4; ++i) {
                shown[static_cast<std::size_t>(i)] = SlotField(i)->Projector();
            }
            const AutoStop stop = PlanAutoStop(result, m_connected, shown);
            if (stop.all) {
                RefreshProjectionState(true);
                PostCommand(m_advanced ? kProjectionAdvanced : kProjectionSimple);
            } else {
                for (int slot : stop.clearSlots) {
                    PostCommand(kClearButtons[static_cast<std::size_t>(slot)]);
                }
            }
        }
    }
    switch (result.GetFirstCode()) {
        case 62:
            if (!(m_initialised && isVisible())) {
                BringMainBack();
            }
            break;
        // A pending ad hoc search is closed: its found list is emptied, in ad hoc mode vanished
        // entries are removed, and the list and slots are rebuilt.
        case 75:
            if (m_adHocSearchPending) {
                m_adHocSearchPending = false;
                CProjector::ClearProjectorList(m_adHocFound);
                if (!m_infrastructure) {
                    RemoveVanishedProjectorEntries(CurrentFound(), m_entries);
                    PruneConnected();
                }
                // The rows of the emptied list go with it.
                if (!m_infrastructure) {
                    FillProjectorList(m_adHocFound);
                }
                UpdateProjectorListView();
                UpdateProjectorSlots();
            }
            // Once no infrastructure search is pending, a visible discovery dialog is closed and
            // the found projectors applied. Errors from that are queued behind this result.
            if (m_dialogs && m_dialogs->HasDiscoveryDialog() && !m_infraSearchPending) {
                if (m_dialogs->IsDiscoveryDialogVisible()) {
                    m_dialogs->ShowDiscoveryDialog(false);
                    // Finish the search as the found-list handler does.
                    CResult applied;
                    ApplyFoundProjectors(applied);
                    EnableMainWindow(true);
                    if (applied.IsError()) {
                        ShowResult(applied);  // queued: shown after this one
                    }
                } else if (!(m_initialised && isVisible())) {
                    RefreshProjectionState(true);
                }
            }
            break;
        default:
            break;
    }
}

// With the disconnection dialog up, showing happens between an enable and a disable. The count is
// unchanged and the main window ends disabled, as the tool view was.
void CMainView::BringMainBack() {
    if (m_dialogs && m_dialogs->IsDisconnectionDialogVisible()) {
        EnableViewWindows(true);
        m_dialogs->ShowToolView(false);
        show();
        EnableViewWindows(false);
    } else {
        setEnabled(true);
        if (m_dialogs) {
            m_dialogs->ShowToolView(false);
        }
        show();
    }
}

void CMainView::ShowErrorMessages(const CResult& result) {
    const ResultDialogs plan = PlanResultDialogs(result, m_advanced && !m_infrastructure);
    if (plan.severities.empty() && !plan.assignToEntries) {
        return;
    }
    // A connection being prepared gets its dialog, and its Cancel, back afterwards.
    const bool connectionBack =
        m_dialogs && m_preparingConnection && m_dialogs->IsConnectionDialogVisible();
    if (m_dialogs) {
        if (m_dialogs->IsConnectionDialogVisible()) {
            m_dialogs->ShowConnectionDialog(false);
        }
        if (m_dialogs->IsDiscoveryDialogVisible()) {
            m_dialogs->ShowDiscoveryDialog(false);
        }
        if (m_dialogs->IsToolViewVisible() && m_dialogs->IsToolViewMinimized()) {
            m_dialogs->RestoreToolView();
        }
    }
    if (m_initialised && isVisible() && isMinimized()) {
        showNormal();
    }
    // Each planned severity runs its own modal dialog with the windows disabled for its duration.
    for (int severity : plan.severities) {
        EnableViewWindows(false);
        if (m_dialogs) {
            m_dialogs->RunErrorDialog(severity, result);
        }
        EnableViewWindows(true);
    }
    if (connectionBack) {
        m_dialogs->ShowConnectionDialog(true);
    }
    if (plan.assignToEntries) {
        AssignResultsToEntries(result);
    }
}

// Resets all four badge balloons. With no entries, the first message goes to badge 0 with state 5.
// Otherwise each non-empty entry keeps only its own error part, and the slot texts are refreshed.
void CMainView::AssignResultsToEntries(const CResult& result) {
    for (int i = 0; i < 4; ++i) {
        Badge(i)->SetBalloon(5, L"", true);
    }
    if (m_entries.empty()) {
        Badge(0)->SetBalloon(5, result.GetFirstMessage(), false);
        Badge(0)->ShowState(5);
        return;
    }
    for (ProjectorEntry& e : m_entries) {
        if (e.projector->IsEmpty()) {
            continue;
        }
        CResult mine;
        result.ExtractByProjector(e.projector.get(), mine);
        if (mine.IsError()) {
            *e.result = mine;
        }
    }
    UpdateSlotResultTexts();
}

}  // namespace tavex::pathwick::view
