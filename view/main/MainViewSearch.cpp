/*
 * Runs the main view's start-up and its projector searches, and takes in their results.
 * OnStartupSequence may first wait for a connection reset. It then restores the stored range and
 * starts an infrastructure search (broadcast, stored list or range) and, where available, an ad
 * hoc search. Each search sets its pending flag. The listener's list notices are moved onto the UI
 * thread by RunOnUi and handled in HandleFoundList, which clears that flag. Only when neither
 * search is pending are the found projectors applied to the slots and the discovery dialog closed,
 * so the two results may arrive in either order.
 */
#include "view/main/MainView.h"

#include "common/Projector.h"
#include "common/log/AppLog.h"
#include "common/log/ILog.h"
#include "view/controls/GdipButton.h"
#include "view/main/MainViewRules.h"

namespace tavex::pathwick::view {

using common::CProjector;

// ---------------------------------------------------------------------------------------
// Start-up and searches

void CMainView::OnStartupSequence() {
    // The listener reports whether ad hoc connection settings were left behind; only then, and
    // only with ad hoc available, is a reset run first.
    bool settingsLeft = false;
    if (m_listener != nullptr) {
        m_listener->OnCheckAdHocSettingsExist(settingsLeft);
    }
    if (settingsLeft && m_adHocAvailable && m_listener != nullptr) {
        if (m_dialogs) {
            m_dialogs->CreateResetConnectionDialog();
        }
        // Status word 3 marks the reset as running. HandleResetStatus overwrites it from the
        // listener's status notices, and any value other than 3 ends this loop, which keeps events
        // pumping meanwhile.
        m_statusWord = 3;
        m_listener->OnResetConnectionSettings();
        while (m_statusWord == 3) {
            PumpOnce();
        }
    }
    if (m_listener != nullptr) {
        // The user settings are requested into empty lists that are freed right after; their
        // contents are not used here.
        ProjectorList userSettings;
        ProjectorList adapters;
        m_listener->OnRequestUserSettings(userSettings, adapters, ProjectorList());
        CProjector::ClearProjectorList(userSettings);
        CProjector::ClearProjectorList(adapters);
    }
    // A close requested while the reset loop pumped events stops the start-up before any search
    // begins.
    if (m_closingRequested || m_listener == nullptr) {
        return;
    }
    m_listener->OnExtractHelpFiles();
    // The stored range is put back only for loaded history with main view mode 1 and discovery
    // mode 0.
    if (!m_history.notLoaded && m_history.mainViewMode == 1 && m_history.discoveryMode == 0) {
        // The range as it was left, whether or not it was in use.
        m_useIPRange = m_history.useIPRange;
        if (m_useIPRange) {
            ControlAs<CGdipButton>(kRangeCheck)->ShowAlternateSet();
        }
        if (!m_history.ipRangeStart.empty()) {
            RangeField(0)->SetText(m_history.ipRangeStart);
        }
        if (!m_history.ipRangeEnd.empty()) {
            RangeField(1)->SetText(m_history.ipRangeEnd);
        }
    }
    switch (ChooseStartupSearch(m_history)) {
        case StartupSearch::eList: {
            ProjectorList list = m_history.projectors;
            m_listener->OnFindInfraDeviceByList(list);
            break;
        }
        case StartupSearch::eBroadcast:
            m_listener->OnFindInfraDevice();
            break;
        case StartupSearch::eRange:
            StartRangeOrBroadcast(m_history.ipRangeStart);
            break;
    }
    // Without ad hoc the ad hoc pending flag is cleared, so HandleFoundList for infrastructure
    // does not wait for an ad hoc list that never comes.
    if (m_adHocAvailable) {
        m_listener->OnFindAdHocDevice();
    } else {
        m_adHocSearchPending = false;
    }
    // While restoring from history the window stays disabled behind the discovery dialog;
    // HandleFoundList and ApplyFoundProjectors enable it later.
    if (m_restoreFromHistory) {
        if (m_dialogs) {
            m_dialogs->CreateDiscoveryDialog();
        }
    } else {
        setEnabled(true);
    }
}

// Completes the range and starts it; the start text is the stored one at start-up.
void CMainView::StartRangeOrBroadcast(const std::wstring& storedStart) {
    CIPAddressField* first = RangeField(0);
    CIPAddressField* second = RangeField(1);
    if (!first->IsBlank() && !second->IsBlank()) {
        second->SetText(CompleteRangeEnd(first->Text(), second->Text()));
    }
    const std::wstring start = storedStart.empty() ? first->Text() : storedStart;
    const auto [low, high] = OrderRange(start, second->Text());
    m_listener->OnFindInfraDeviceInRange(low, high);
}

void CMainView::OnBnClickedSearch() {
    // The flag of the current mode blocks a second search of that mode until its list arrives.
    bool& pending = m_infrastructure ? m_infraSearchPending : m_adHocSearchPending;
    if (pending) {
        return;
    }
    pending = true;
    for (int which = 0; which < 2; ++which) {
        CIPAddressField* field = RangeField(which);
        std::array<int, 4> octets{};
        if (!field->IsBlank() && IsFirstOctetZero(field->text().toStdWString()) &&
            field->GetAddress(octets)) {
            octets[0] = 1;
            field->SetAddress(octets);
        }
    }
    if (m_dialogs) {
        m_dialogs->CreateDiscoveryDialog();
    }
    setEnabled(false);
    if (m_listener != nullptr) {
        if (!m_infrastructure) {
            m_listener->OnFindAdHocDevice();
        } else if (m_useIPRange && (!RangeField(0)->IsBlank() || !RangeField(1)->IsBlank())) {
            StartRangeOrBroadcast(L"");
        } else {
            m_listener->OnFindInfraDevice();
        }
    }
    update();
}

void CMainView::OnUpdatedInfraProjectorList(ProjectorList projectors) {
    // The projectors are copied into shared storage before RunOnUi, so the UI step works on its
    // own copy. That copy is cleared once HandleFoundList has copied it into the found list.
    auto copy = std::make_shared<ProjectorList>();
    CProjector::CopyProjectorList(*copy, projectors);
    RunOnUi([this, copy] {
        HandleFoundList(true, *copy);
        CProjector::ClearProjectorList(*copy);
    });
}

void CMainView::OnUpdatedAdHocProjectorList(ProjectorList projectors) {
    auto copy = std::make_shared<ProjectorList>();
    CProjector::CopyProjectorList(*copy, projectors);
    RunOnUi([this, copy] {
        HandleFoundList(false, *copy);
        CProjector::ClearProjectorList(*copy);
    });
}

void CMainView::HandleFoundList(bool infrastructure, ProjectorList& copy) {
    SKV_LOG(tavex::common::kLogTimestamp, L"Searching End !\n");
    (infrastructure ? m_infraSearchPending : m_adHocSearchPending) = false;
    ProjectorList& found = infrastructure ? m_infraFound : m_adHocFound;
    // The list control shows rows of this list: it is refilled before the old projectors go.
    CProjector::CopyProjectorList(found, copy);
    // The list control is refilled only when the result belongs to the mode being shown.
    if (infrastructure == m_infrastructure) {
        FillProjectorList(found);
        UpdateProjectorListView();
    }
    CResult result;
    const bool otherPending = infrastructure ? m_adHocSearchPending : m_infraSearchPending;
    // The first of two concurrent results only stores its list; the later one applies the found
    // projectors, closes the discovery dialog and enables the window.
    if (!otherPending) {
        ApplyFoundProjectors(result);
        if (m_dialogs && m_dialogs->HasDiscoveryDialog()) {
            m_dialogs->ShowDiscoveryDialog(false);
        }
        EnableMainWindow(true);
    }
    if (result.IsError()) {
        ShowResult(result);
    }
    if (infrastructure) {
        // The tool view button looks grey while no projector is connected.
        ControlAs<CGdipButton>(kToolView)->SetGreyLook(m_connected.empty());
    }
}

void CMainView::ApplyFoundProjectors(CResult& result) {
    // In the advanced layout a pending restore runs once: it adds code 80 when any history
    // projector is missing from the current mode's list, and adds entries for the history
    // projectors. Then entries whose projector vanished are removed, and the slots and list are
    // redrawn.
    if (m_advanced) {
        if (m_restoreFromHistory) {
            m_restoreFromHistory = false;
            if (!AreAllHistoryProjectorsFound(CurrentFound(), m_history.projectors)) {
                result.AddWithText(80, L"", nullptr);
            }
            AddMissingProjectorEntries(m_history.projectors, m_entries);
        }
        FillProjectorList(CurrentFound());
        RemoveVanishedProjectorEntries(CurrentFound(), m_entries);
        PruneConnected();
        UpdateProjectorSlots();
        UpdateProjectorListView();
        UpdateSlotResultTexts();
        return;
    }
    // The simple layout acts only while restoring. The history counts as found when either list
    // holds all of it, and the stored direct input then goes into the first slot; otherwise code
    // 80 is added.
    if (!m_restoreFromHistory) {
        return;
    }
    m_restoreFromHistory = false;
    if (m_dialogs && m_dialogs->HasDiscoveryDialog()) {
        m_dialogs->ShowDiscoveryDialog(false);
    }
    EnableMainWindow(true);
    if (AreAllHistoryProjectorsFound(m_infraFound, m_history.projectors) ||
        AreAllHistoryProjectorsFound(m_adHocFound, m_history.projectors)) {
        // An empty stored text leaves the field as it is (its hint while it is not focused).
        CPinOrIPEditControl* field = SlotField(0);
        if (!m_history.directInput.empty()) {
            field->SetHintFlag(false);
            field->SetText(m_history.directInput);
            field->PrepareForInput();
        }
    } else {
        result.AddWithText(80, L"", nullptr);
    }
}

void CMainView::WaitForSearches() {
    // In the advanced layout only the infrastructure search is waited for.
    while (m_infraSearchPending || (!m_advanced && m_adHocSearchPending)) {
        PumpOnce();
    }
}

void CMainView::OnUpdatedDiscoveryStatus(int status) {
    SKV_LOG(tavex::common::kLogTrace, L"Updated Discovery Dialog. STATUS=%d\n", status);
}

void CMainView::OnUpdatedResetConnectionStatus(int status) {
    RunOnUi([this, status] { HandleResetStatus(status); });
}

void CMainView::HandleResetStatus(int status) {
    // Status 8 ends the reset with status word 0, and status 9 leaves 9; both hide the reset
    // dialog. Other values are stored as they come.
    m_statusWord = status;
    if (status == 8) {
        m_statusWord = 0;
        if (m_dialogs) {
            m_dialogs->ShowResetConnectionDialog(false);
        }
    } else if (status == 9) {
        if (m_dialogs) {
            m_dialogs->ShowResetConnectionDialog(false);
        }
    }
}

}  // namespace tavex::pathwick::view
