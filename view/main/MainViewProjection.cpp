/*
 * Drives the main window through connecting, projecting, disconnecting and closing. A projection
 * click resolves the typed slots into entries, searching once more if none resolve, and hands them
 * to the listener's OnConnect. Status callbacks reach the UI thread through RunOnUi, and
 * RuleForConnectionStatus turns each into a dialog update, a return to the main window or the
 * projecting state. m_pendingDisconnections lets overlapping disconnections share one dialog and
 * one disabling of the windows, while m_statusWord keeps the last disconnection status. Closes,
 * session end and termination signals share m_closingRequested, m_closeRequestPosted and
 * m_sessionEnding, so a close is posted after any disconnection, or else by a timed bound.
 */
#include "view/main/MainView.h"

#include <algorithm>
#include <chrono>

#include <QTimer>

#include "common/Projector.h"
#include "common/log/AppLog.h"
#include "common/log/ILog.h"
#include "platform/ui/ModalRuns.h"
#include "platform/ui/TerminationSignals.h"
#include "view/controls/GdipButton.h"
#include "view/controls/GdipPicture.h"
#include "view/main/MainViewRules.h"

namespace tavex::pathwick::view {

using common::CProjector;

// ---------------------------------------------------------------------------------------
// Projection

void CMainView::OnBnClickedProjection() {
    if (m_preparingConnection) {
        return;  // one connection at a time
    }
    // While projecting, the button acts as disconnect, but only when ProjectionButtonMayDisconnect
    // accepts the last disconnection status (0, 1 or 9); for any other status the click is
    // ignored.
    if (m_projecting) {
        if (ProjectionButtonMayDisconnect(m_statusWord)) {
            // Stores 1 in m_statusWord. Since 1 is neither 8 nor 9, the pending count is left
            // alone. m_connected is handed over before it is cleared.
            HandleDisconnectionStatus(1);
            StartDisconnection(m_connected);
            m_connected.clear();
            UpdateProjectorSlots();
            UpdateProjectorListView();
            UpdateSlotResultTexts();
        }
        return;
    }
    // Advanced mode needs its chosen entries, while simple mode checks the typed slots because
    // ResolveSlots builds its entries from them below. With nothing to connect, code 54 is shown
    // and the entries are cleared.
    if (m_advanced ? m_entries.empty() : AreAllSlotsEmpty()) {
        CResult result;
        result.AddWithText(54, L"", nullptr);
        ShowErrorMessages(result);
        ClearEntries();
        return;
    }
    // From here the window stays disabled and the flag blocks re-entry. It is cleared either by
    // the cleanUp branch below or, once OnConnect has taken over, by a failed-or-ended or
    // projecting connection status.
    m_preparingConnection = true;
    setEnabled(false);
    if (m_dialogs) {
        m_dialogs->DeleteConnectionDialog();
        m_dialogs->CreateConnectionDialog();
    }
    HandleConnectionStatus(10);
    // Outstanding discovery searches finish first, so the slots resolve against their results.
    WaitForSearches();
    CResult result;
    const bool resolved = ResolveSlots(result, true);
    bool cleanUp = !resolved;
    if (!resolved) {
        // A first code of 85 gets no dialog here. For other failures the cancel button is hidden.
        // Unless the user had already cancelled, the connection dialog is hidden so the errors
        // show alone.
        if (result.GetCodes().empty() || result.GetFirstCode() != 85) {
            if (m_dialogs) {
                m_dialogs->HideConnectionCancelButton();
            }
            if (!m_dialogs || !m_dialogs->IsConnectionCancelled()) {
                if (m_dialogs) {
                    m_dialogs->ShowConnectionDialog(false);
                }
                ShowErrorMessages(result);
            }
        }
    } else {
        bool sound = false;
        if (m_listener != nullptr) {
            m_listener->OnCheckSoundEnable(sound);
        }
        // With sound enabled, two or more entries but exactly one connected projector, warning 82
        // is shown between hiding and re-showing the connection dialog.
        if (sound && m_entries.size() >= 2 && m_connected.size() == 1) {
            if (m_dialogs) {
                m_dialogs->ShowConnectionDialog(false);
            }
            CResult warning;
            warning.AddWithText(82, L"", nullptr);
            ShowErrorMessages(warning);
            if (m_dialogs) {
                m_dialogs->ShowConnectionDialog(true);
            }
        }
        // Only four badges exist, so at most the first four entries get a state (2 infrastructure,
        // 3 otherwise) and a reset balloon.
        for (std::size_t i = 0; i < m_entries.size() && i < 4; ++i) {
            CGdipPicture* badge = Badge(static_cast<int>(i));
            badge->ShowState(m_entries[i].projector->IsInfrastructure() ? 2 : 3);
            badge->SetBalloon(5, L"", true);
        }
        // A cancel pressed during the steps above undoes the attempt through cleanUp. Otherwise
        // the listener connects and the method returns with m_preparingConnection still set.
        if (m_dialogs && m_dialogs->IsConnectionCancelled()) {
            m_dialogs->ShowConnectionDialog(false);
            cleanUp = true;
        } else {
            if (m_listener != nullptr) {
                m_listener->OnConnect(GetEntryProjectors(m_entries));
            }
            return;
        }
    }
    if (cleanUp) {
        m_preparingConnection = false;
        if (m_dialogs) {
            m_dialogs->DeleteConnectionDialog();
        }
        // A close requested while preparing is carried out now instead of re-enabling the window.
        if (m_closingRequested) {
            PostCloseRequest();
            return;
        }
        setEnabled(true);
        show();
    }
}

// Simple mode only: each slot holding content, or text other than its hint, becomes an entry. If
// none result and searchAgain is set, one fresh infrastructure search runs (plus an ad hoc one
// when available) and the slots are retried once. Returns whether entries exist. Advanced mode
// returns true at once because its entries are already chosen.
bool CMainView::ResolveSlots(CResult& result, bool searchAgain) {
    if (m_advanced) {
        return true;
    }
    // The slot texts are saved before the first pass and written back before the retry, except
    // empty or hint-only texts.
    std::array<std::wstring, 4> remembered;
    for (int i = 0; i < 4; ++i) {
        remembered[static_cast<std::size_t>(i)] = SlotField(i)->Text();
    }
    bool secondTry = false;
    while (true) {
        result.Clear();
        for (int i = 0; i < 4; ++i) {
            auto* f = SlotField(i);
            if (!f->IsEmpty() || (!f->Text().empty() && f->Text() != f->HintText())) {
                AddOrAssignProjectorToSelected(f, result);
                // A first code of 85 ends resolution at once with false and leaves the result for
                // the caller.
                if (!result.GetCodes().empty() && result.GetFirstCode() == 85) {
                    return false;
                }
            }
        }
        // secondTry limits the retry to one. After it, an empty entry list simply returns false.
        if (m_entries.empty() && searchAgain && !secondTry && m_listener != nullptr) {
            secondTry = true;
            m_infraSearchPending = true;
            m_listener->OnFindInfraDevice();
            if (m_adHocAvailable) {
                m_adHocSearchPending = true;
                m_listener->OnFindAdHocDevice();
            }
            WaitForSearches();
            for (int i = 0; i < 4; ++i) {
                const std::wstring& text = remembered[static_cast<std::size_t>(i)];
                auto* f = SlotField(i);
                if (!text.empty() && text != f->HintText()) {
                    f->SetHintFlag(false);
                    f->SetText(text);
                }
            }
            continue;
        }
        return !m_entries.empty();
    }
}

// Forwards the status to HandleConnectionStatus through RunOnUi.
void CMainView::OnUpdatedConnectionStatus(int status) {
    RunOnUi([this, status] { HandleConnectionStatus(status); });
}

void CMainView::HandleConnectionStatus(int status) {
    SKV_LOG(tavex::common::kLogTrace, L"Updated Connection Dialog. STATUS=%d\n", status);
    // Example: status 3 sets status text 118, 8 ends the preparing and brings the main window
    // back, 9 switches to the tool view in the projecting state, and 11 hides the cancel button.
    const ConnectionStatusRule rule = RuleForConnectionStatus(status);
    switch (rule.reaction) {
        case ConnectionReaction::eNothing:
            return;
        case ConnectionReaction::eStatusText:
            if (m_dialogs) {
                m_dialogs->SetConnectionStatusText(rule.stringId);
            }
            return;
        case ConnectionReaction::eHideCancel:
            if (m_dialogs) {
                m_dialogs->HideConnectionCancelButton();
            }
            return;
        // The connected list is refreshed first, so m_connected and the stored history cover
        // whatever did connect before the main window returns.
        case ConnectionReaction::eConnectFailedOrEnded:
            m_preparingConnection = false;
            RefreshConnectedList();
            if (m_dialogs) {
                m_dialogs->ShowConnectionDialog(false);
            }
            RefreshProjectionState(true);
            if (m_closingRequested) {
                Disconnect();  // closes, after disconnecting whatever did connect
            }
            return;
        // Entry results are cleared once projection starts, so earlier slot error texts disappear.
        case ConnectionReaction::eProjecting:
            m_preparingConnection = false;
            RefreshConnectedList();
            if (m_dialogs) {
                m_dialogs->PlayMinimizeAnimation();
                m_dialogs->ShowConnectionDialog(false);
            }
            RefreshProjectionState(false);
            SetProjectingState(true);
            for (ProjectorEntry& e : m_entries) {
                e.result->Clear();
            }
            UpdateSlotResultTexts();
            if (m_closingRequested) {
                Disconnect();  // the close came too late to cancel: disconnect, then close
            }
            return;
    }
}

// Rebuilds m_connected from the listener's projector list, keeping pointers to the matching entry
// projectors (the first match for each). When something is connected, it stores a history record
// of the current mode and inputs.
void CMainView::RefreshConnectedList() {
    ProjectorList models;
    if (m_listener != nullptr) {
        m_listener->OnGetProjectorList(models);
    }
    m_connected.clear();
    for (const IProjector* p : models) {
        for (ProjectorEntry& e : m_entries) {
            if (p != nullptr && e.projector->Equals(p)) {
                m_connected.push_back(e.projector.get());
                break;
            }
        }
    }
    // The list from the listener is freed here, while m_connected points into m_entries.
    CProjector::ClearProjectorList(models);
    if (m_connected.empty() || m_listener == nullptr) {
        return;
    }
    CProjectionHistorySettings history;
    CProjector::CopyProjectorList(history.projectors, m_connected);
    if (m_advanced) {
        history.mainViewMode = 1;
        // 0 is stored for infrastructure and 1 otherwise. ChooseFirstLayout and
        // ChooseStartupSearch read these same values back.
        history.discoveryMode = m_infrastructure ? 0 : 1;
        history.useIPRange = m_useIPRange;
        history.ipRangeStart = RangeField(0)->Text();
        history.ipRangeEnd = RangeField(1)->Text();
    } else {
        history.mainViewMode = 0;
        history.directInput = SlotField(0)->Text();
    }
    history.notLoaded = false;
    m_listener->OnStoreProjectionHistory(history);
}

// true returns to the main window. false hides and disables the main window and shows the tool
// view, telling it whether the listener's connect state is 5.
void CMainView::RefreshProjectionState(bool showMain) {
    if (showMain) {
        BringMainBack();
        return;
    }
    hide();
    setEnabled(false);
    int state = 0;
    if (m_listener != nullptr) {
        m_listener->OnGetConnectState(state);
    }
    if (m_dialogs) {
        m_dialogs->SetToolProjectionState(state == 5);
        m_dialogs->ShowToolView(true);
    }
}

// Nested disabling: each false raises m_disableCount and each true lowers it, and the shown window
// (main first, else the tool view) is enabled only at zero. Example: false, false, true leaves a
// count of 1 and the window disabled. Calls made while neither window is shown change nothing.
void CMainView::EnableViewWindows(bool enable) {
    const bool mainShown = m_initialised && isVisible();
    const bool toolShown = !mainShown && m_dialogs && m_dialogs->IsToolViewVisible();
    if (!mainShown && !toolShown) {
        return;
    }
    if (!enable) {
        ++m_disableCount;
    } else {
        --m_disableCount;
    }
    const bool on = m_disableCount <= 0;
    // Clamping keeps an unmatched enable from pushing the count below zero and demanding extra
    // disables later.
    if (m_disableCount < 0) {
        m_disableCount = 0;
    }
    if (mainShown) {
        EnableMainWindow(on);
    } else {
        m_dialogs->EnableToolView(on);
    }
}

// Swaps both projection buttons to their alternate image sets while projecting, and disables and
// greys the mode, search and range controls.
void CMainView::SetProjectingState(bool projecting) {
    m_projecting = projecting;
    for (int id : {kProjectionSimple, kProjectionAdvanced}) {
        auto* b = ControlAs<CGdipButton>(id);
        if (projecting) {
            b->ShowAlternateSet();
        } else {
            b->ShowStandardSet();
        }
    }
    for (int id : {kSettingsButton, kSettingsText, kAdvancedButton, kAdvancedText,
                   kInfrastructureButton, kAdHocButton, kSearch, kModeText, kListText, kRangeText,
                   kList, kRangeStart, kRangeEnd, kRangeCheck}) {
        SetEnabled(id, !projecting);
    }
    for (int id : {kSettingsButton, kAdvancedButton, kInfrastructureButton, kAdHocButton, kSearch,
                   kRangeCheck}) {
        ControlAs<CGdipButton>(id)->SetGreyLook(projecting);
    }
    // Clear buttons hide while projecting. Afterwards advanced mode shows each one only for a
    // visible slot holding a projector, and simple mode makes the first slot editable again.
    if (projecting) {
        for (int id : kClearButtons) {
            SetVisible(id, false);
        }
        return;
    }
    if (m_advanced) {
        for (int i = 0; i < 4; ++i) {
            SetVisible(kClearButtons[static_cast<std::size_t>(i)],
                       SlotField(i)->isVisible() && SlotField(i)->Projector() != nullptr);
        }
    } else {
        SlotField(0)->SetEditable(true);
        SlotField(0)->setReadOnly(false);
    }
}

// Only the first of overlapping requests creates the dialog and disables the windows. Each request
// raises m_pendingDisconnections, which HandleDisconnectionStatus counts down on status 8 or 9.
void CMainView::StartDisconnection(const ProjectorList& projectors) {
    if (m_projecting) {
        if (m_pendingDisconnections == 0 && m_dialogs) {
            m_dialogs->CreateDisconnectionDialog();
            EnableViewWindows(false);
        }
        ++m_pendingDisconnections;
        if (m_listener != nullptr) {
            m_listener->OnDisconnect(projectors);
        }
        if (m_statusWord == 9) {
            m_statusWord = 0;
        }
        return;
    }
    // When not projecting nothing is disconnected, and only a pending close goes on.
    if (m_closingRequested) {
        PostCloseRequest();
    }
}

void CMainView::OnUpdatedDisconnectionStatus(int status) {
    RunOnUi([this, status] { HandleDisconnectionStatus(status); });
}

// Stores every status in m_statusWord, but only 8 and 9 end one disconnection. Only the last of
// overlapping ones hides the dialog, re-enables the windows and carries out a pending close.
// Example: with two pending, the first 8 leaves one and returns, and the second finishes.
void CMainView::HandleDisconnectionStatus(int status) {
    SKV_LOG(tavex::common::kLogTrace, L"Updated Disconnection Dialog. STATUS=%d\n", status);
    m_statusWord = status;
    if (status != 8 && status != 9) {
        return;
    }
    if (m_pendingDisconnections > 0) {
        --m_pendingDisconnections;
    }
    if (m_pendingDisconnections > 0) {
        SKV_LOG(tavex::common::kLogTrace, L"\n");
        return;
    }
    if (m_dialogs) {
        m_dialogs->ShowDisconnectionDialog(false);
    }
    // The projecting state ends only when nothing remains connected, so removing one slot's
    // projector keeps the others projecting.
    if (m_connected.empty()) {
        SetProjectingState(false);
    }
    EnableViewWindows(true);
    if (m_closingRequested) {
        PostCloseRequest();
    }
    if (m_statusWord == 8) {
        m_statusWord = 0;
    }
}

void CMainView::OnUpdatedPauseResumeStatus(int status) {
    RunOnUi([this, status] {
        if (m_dialogs) {
            m_dialogs->OnPauseResumeStatus(status);
        }
    });
}

// Disconnects the projector shown in one slot and drops it from m_connected. Only when not
// projecting are the slot and its entry removed at once.
void CMainView::OnBnClickedRemoveProjector(int slot) {
    IProjector* shown = SlotField(slot)->Projector();
    if (shown == nullptr) {
        return;
    }
    ProjectorList one{shown};
    StartDisconnection(one);
    m_connected.remove(shown);
    if (!m_projecting) {
        SlotField(slot)->SetProjector(nullptr, true);
        RemoveProjectorEntry(shown, m_entries);
        PruneConnected();
    }
    UpdateProjectorSlots();
    UpdateProjectorListView();
    UpdateSlotResultTexts();
}

// The main window is swapped for the tool view only while something is connected.
void CMainView::OnBnClickedToolView() {
    if (!m_connected.empty()) {
        hide();
        if (m_dialogs) {
            m_dialogs->ShowToolView(true);
        }
    }
}

void CMainView::OnBnClickedMinimize() {
    showMinimized();
}

void CMainView::ShowMainView() {
    RefreshProjectionState(true);
    UpdateProjectorSlots();
    UpdateSlotResultTexts();
}

// Shared close path. While preparing, it cancels the connection. While projecting, it marks the
// close and disconnects everything, and HandleDisconnectionStatus posts the close after the last
// status. Otherwise it posts the close at once.
void CMainView::Disconnect() {
    if (m_preparingConnection) {
        CloseWhilePreparing();
        return;
    }
    if (m_projecting) {
        m_closingRequested = true;
        StartDisconnection(m_connected);
        m_connected.clear();
    } else {
        PostCloseRequest();
    }
}

void CMainView::OnBnClickedClose() {
    // Confirmation is asked only while projecting and not preparing. The window stays disabled
    // during the question and is re-enabled if the user declines.
    if (m_projecting && !m_preparingConnection && m_dialogs) {
        setEnabled(false);
        if (!m_dialogs->RunExitConfirmation()) {
            setEnabled(true);
            return;
        }
    }
    Disconnect();
}

// Runs once per close, guarded by m_closingRequested. The cancel goes through the connection
// dialog when one exists, else straight to the listener. Then the exit deadline starts and the
// close is bounded, unless a termination signal already did both.
void CMainView::CloseWhilePreparing() {
    if (m_closingRequested) {
        return;
    }
    SKV_LOG(tavex::common::kLogDebug, L"Closing: the connection being prepared is cancelled.\n");
    m_closingRequested = true;
    if (m_dialogs && m_dialogs->HasConnectionDialog()) {
        m_dialogs->CancelConnection();
    } else if (m_listener != nullptr) {
        m_listener->OnCancelConnect();
    }
    if (!m_sessionEnding) {  // else the signal has bounded the end already
        platform::ui::StartExitDeadline();
        BoundTheClose();
    }
}

// After m_endSessionLimit, forces a close that has not been posted yet. While a connection is
// still being prepared, it only hides the windows; otherwise it calls OnCloseRequest directly.
void CMainView::BoundTheClose() {
    QTimer::singleShot(m_endSessionLimit, this, [this] {
        if (m_closeRequestPosted) {
            return;
        }
        if (m_preparingConnection) {
            // The controller is still inside the connection: ending the dialog now would only
            // wait for it, unanswering. The windows go; the run ends at status 8 or 9, or the
            // exit deadline ends the process.
            SKV_LOG(tavex::common::kLogWarning, L"Still waiting for the connection to end.\n");
            HideAllWindows();
            return;
        }
        SKV_LOG(tavex::common::kLogWarning, L"Closing before the disconnection ended.\n");
        OnCloseRequest();
    });
}

void CMainView::HideAllWindows() {
    if (m_dialogs) {
        m_dialogs->ShowConnectionDialog(false);
        m_dialogs->ShowDisconnectionDialog(false);
        m_dialogs->ShowDiscoveryDialog(false);
        m_dialogs->ShowToolView(false);
    }
    hide();
}

// Defers OnCloseRequest to the UI thread with m_token through PostToUiThread.
void CMainView::PostCloseRequest() {
    platform::ui::PostToUiThread(m_token, [this] { OnCloseRequest(); });
}

// Setting m_closeRequestPosted first lets BoundTheClose, EndSession and OnTerminationSignal see
// the close as under way before reject() ends the dialog.
void CMainView::OnCloseRequest() {
    m_closeRequestPosted = true;
    // Nothing stays on screen while the layers below end.
    HideAllWindows();
    reject();
}

// Starts the close, then pumps events until m_statusWord is 0, 8 or 9 or m_endSessionLimit has
// passed. A stored 9 skips the wait. Always returns true.
bool CMainView::OnQueryEndSession() {
    Disconnect();
    if (m_statusWord != 9) {
        const auto deadline = std::chrono::steady_clock::now() + m_endSessionLimit;
        while (m_statusWord != 0 && m_statusWord != 8 && m_statusWord != 9) {
            if (std::chrono::steady_clock::now() >= deadline) {
                SKV_LOG(tavex::common::kLogWarning,
                        L"Gave up waiting for the disconnection at the session end. STATUS=%d\n",
                        m_statusWord);
                break;
            }
            PumpOnce();
        }
    }
    return true;
}

// Only the first signal acts: it sets m_sessionEnding and ends modal runs. If the main run has
// begun and no close is posted, it also bounds the close and queues EndSession.
void CMainView::OnTerminationSignal(int signal) {
    if (m_sessionEnding) {
        return;  // a further signal ends the process at once (the exit deadline)
    }
    m_sessionEnding = true;
    SKV_LOG(tavex::common::kLogDebug, L"Signal %d: ending the session.\n", signal);
    // Every open dialog closes as its Cancel does, and none opens from now on.
    platform::ui::EndModalRuns();
    if (m_firstShow) {
        return;  // a start-up message: the main run never begins
    }
    if (m_closeRequestPosted) {
        return;  // the dialog has ended: its run returns once the closed dialogs have
    }
    BoundTheClose();
    // From the main run, once the closed dialogs have returned.
    QTimer::singleShot(0, this, [this] { EndSession(); });
}

void CMainView::EndSession() {
    // A close that came first is under way: it ends the dialog itself, within the bound.
    if (!m_closeRequestPosted && !m_closingRequested) {
        Disconnect();
    }
}

// True only from initialisation until any kind of close or session end begins.
bool CMainView::IsSessionRunning() const {
    return m_initialised && !m_firstShow && !m_closingRequested && !m_sessionEnding &&
           !m_closeRequestPosted;
}

}  // namespace tavex::pathwick::view
