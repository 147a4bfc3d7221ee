// The connection engine's settings steps and the switch of the wireless adapter to a
// projector's ad hoc network and back.
#include <memory>

#include "common/log/AppLog.h"
#include "common/util/SystemUtility.h"
#include "model/projection/ConnectEngine.h"

namespace tavex::pathwick::model {

using common::CProjector;
using enum tavex::common::LogLevel;

namespace {

// Status values handed to NotifyConnection and NotifyReset: 3 as an adapter switch begins or ends,
// 8 when it fails or a cancel is seen, 9 when a reset completes.
constexpr int kNoticeAdapterSwitch = 3;
constexpr int kNoticeFailed = 8;
constexpr int kNoticeDone = 9;

// Major version 5 decides whether the ad hoc IP settings are applied before or after the wireless
// connection is made.
bool IsOlderSystem() {
    return tavex::common::GetOSInformation().osVersion.majorVersion == 5;
}

}  // namespace

// Fails without touching result when settings is null, or when the list is empty or starts with
// null. A wireless adapter is chosen only when the first projector carries an SSID; its GUID text
// is then parsed into m_AdapterGuid, and empty text leaves m_AdapterGuid as it was. The first
// user-settings record, if any, is merged into every projector, and port numbers are applied last.
bool CConnectEngine::LoadSettings(ProjectorList& projectors, ISettings* settings, CResult& result) {
    if (settings == nullptr || projectors.empty() || projectors.front() == nullptr) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    if (!projectors.front()->IsSSIDEmpty()) {
        common::CScopedProjectorList adapters;
        if (!settings->SelectWirelessAdapter(adapters.get(), result) || adapters.get().empty() ||
            adapters.get().front() == nullptr) {
            SKV_LOG(kLogTrace, L"\n");
            return false;
        }
        const IProjector* record = adapters.get().front();
        m_strAdapterGuid = record->GetWlanAdapterGuidText();
        m_strAdapterName = record->GetWlanAdapterName();
        if (!m_strAdapterGuid.empty() &&
            !CProjector::StringToGuid(m_strAdapterGuid, &m_AdapterGuid)) {
            SKV_LOG(kLogTrace, L"\n");
            return false;
        }
    }
    common::CScopedProjectorList userSettings;
    if (!settings->LoadUserSettings(userSettings.get(), result)) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    if (!userSettings.get().empty() && userSettings.get().front() != nullptr) {
        for (IProjector* projector : projectors) {
            CProjector::MergeProjector(userSettings.get().front(), projector);
        }
    }
    settings->ApplyPortNumbers(projectors);
    return true;
}

// Notice 3 goes out before anything is checked. A cancel seen before any work returns true after
// notice 8, so the caller does not treat it as a failure; later cancels return false. m_bCancel is
// polled between steps, and its address is handed to the connect and wait calls so they can watch
// it.
bool CConnectEngine::InitializeAdHocProjection(const IProjector* projector, CResult& result) {
    NotifyConnection(kNoticeAdapterSwitch);
    if (m_pNetworkSettings == nullptr) {
        SKV_LOG(kLogFatal, L"m_pNetworkSettings == 0");
        // Error 3 with empty text is the only entry this function adds itself; other failures
        // leave whatever the settings calls put in result.
        result.AddWithText(3, L"", nullptr);
        return false;
    }
    if (m_bCancel) {
        NotifyConnection(kNoticeFailed);
        return true;
    }
    auto fail = [] {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    };
    m_strSSID = projector->GetSSID();
    m_strAdapterGuid = projector->GetWlanAdapterGuidText();
    if (!projector->GetWlanAdapterGuid(&m_AdapterGuid)) {
        return fail();
    }
    if (!m_pNetworkSettings->GetClientIPSettings(m_strAdapterGuid, m_IPSettings, result) ||
        !m_pNetworkSettings->GetClientWlanConnectionInfo(m_AdapterGuid, m_WlanConnectionInfo,
                                                         result) ||
        m_pSettings == nullptr ||
        !m_pSettings->SaveClientWlanSettings(projector, m_WlanConnectionInfo, m_IPSettings,
                                             result)) {
        return fail();
    }
    // Saved: from here on a finalize restores, even when a cancel stops the switch next.
    m_bAdHocSettingsSaved = true;
    if (m_bCancel) {
        return fail();
    }
    const bool older = IsOlderSystem();
    if (older && !m_pNetworkSettings->SetAdHocIPSettings(m_strAdapterGuid, result)) {
        return fail();
    }
    // The earlier connection is dropped best-effort: its result is discarded, so a failed
    // disconnect does not stop the switch.
    CResult disconnectResult;
    m_pNetworkSettings->DisconnectWirelessLAN(m_AdapterGuid, disconnectResult);
    if (!m_pNetworkSettings->ConnectWirelessLAN(m_AdapterGuid, m_strSSID, result, &m_bCancel) ||
        !m_pNetworkSettings->WaitForConnectWirelessLAN(m_AdapterGuid, result, &m_bCancel)) {
        return fail();
    }
    if (!older && !m_pNetworkSettings->SetAdHocIPSettings(m_strAdapterGuid, result)) {
        return fail();
    }
    if (m_bCancel) {
        return fail();
    }
    return true;
}

// With nothing saved it returns true without touching the network. Otherwise it restores the saved
// IP settings, disconnects, and reconnects the saved profile if one was recorded, waiting with no
// cancel flag so the restore cannot be cancelled. m_bAdHocSettingsSaved is cleared only after
// every step succeeds, so a failure leaves it set and a later finalize tries again.
bool CConnectEngine::FinalizeAdHocProjection(CResult& result) {
    NotifyConnection(kNoticeAdapterSwitch);
    auto fail = [] {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    };
    if (!m_bAdHocSettingsSaved) {
        SKV_LOG(kLogTrace, L"\n");
        return true;
    }
    if (m_pNetworkSettings == nullptr ||
        !m_pNetworkSettings->SetClientIPSettings(m_strAdapterGuid, m_IPSettings, result) ||
        !m_pNetworkSettings->DisconnectWirelessLAN(m_AdapterGuid, result)) {
        return fail();
    }
    if (!m_WlanConnectionInfo.profileName.empty()) {
        if (!m_pNetworkSettings->ResetClientWlanConnection(m_AdapterGuid, m_WlanConnectionInfo,
                                                           result) ||
            !m_pNetworkSettings->WaitForConnectWirelessLAN(m_AdapterGuid, result, nullptr)) {
            return fail();
        }
    }
    if (m_pSettings != nullptr) {
        m_pSettings->DeleteClientWlanSettings();
    }
    // The profile's deletion is best-effort; its result is dropped.
    CResult profileResult;
    m_pNetworkSettings->DeleteProfile(m_AdapterGuid, m_strSSID, profileResult);
    m_bAdHocSettingsSaved = false;
    return true;
}

bool CConnectEngine::ResetConnectionSettings(CResult& result) {
    // A failure keeps adhoc_settings.json: it is the only copy of the PC's settings, and the
    // reset is offered again at the next start.
    auto fail = [&](const std::wstring& adapterName) {
        NotifyReset(kNoticeFailed);
        SKV_LOG(kLogTrace, L"\n");
        result.Clear();
        result.AddWithText(65, adapterName, nullptr);
        return false;
    };
    if (m_pSettings == nullptr) {
        return fail(L"");
    }
    // Without ad hoc availability there is nothing to reset, and the reset is reported done (9),
    // not failed.
    if (!m_pSettings->IsAdHocAvailable()) {
        SKV_LOG(kLogWarning, L"The user is not Administrator.\n");
        NotifyReset(kNoticeDone);
        return true;
    }
    std::unique_ptr<IProjector> record(CProjector::CreateProjector());
    WlanConnectionInfo connection;
    IPSettings ipSettings;
    // The saved record gives the adapter GUID, the SSID, the prior wireless connection and the IP
    // settings.
    if (!m_pSettings->LoadClientWlanSettings(record.get(), connection, ipSettings, result)) {
        return fail(L"");
    }
    const std::wstring adapterName = record->GetWlanAdapterName();
    const std::wstring guidText = record->GetWlanAdapterGuidText();
    common::GUID guid;
    if (!CProjector::StringToGuid(guidText, &guid)) {
        return fail(adapterName);
    }
    common::CScopedProjectorList adapters;
    if (!m_pSettings->LoadWirelessAdapterList(adapters.get(), result)) {
        return fail(adapterName);
    }
    // The saved adapter counts as present only if some listed adapter has exactly the same GUID
    // text.
    bool present = false;
    for (const IProjector* adapter : adapters.get()) {
        if (adapter != nullptr && adapter->GetWlanAdapterGuidText() == guidText) {
            present = true;
            break;
        }
    }
    if (!present) {
        // The adapter is gone: nothing to restore.
        CProjector::ClearProjectorList(adapters.get());
        m_pSettings->DeleteClientWlanSettings();
        NotifyReset(kNoticeDone);
        return true;
    }
    if (m_pNetworkSettings == nullptr) {
        return fail(adapterName);
    }
    // Once restoring starts, any failure also deletes the projector's profile before failing.
    auto dropProfileAndFail = [&] {
        CResult profileResult;
        m_pNetworkSettings->DeleteProfile(guid, record->GetSSID(), profileResult);
        return fail(adapterName);
    };
    if (!m_pNetworkSettings->SetClientIPSettings(guidText, ipSettings, result)) {
        return dropProfileAndFail();
    }
    if (!connection.profileName.empty()) {
        if (!m_pNetworkSettings->ResetClientWlanConnection(guid, connection, result) ||
            !m_pNetworkSettings->WaitForConnectWirelessLAN(guid, result, nullptr)) {
            return dropProfileAndFail();
        }
    }
    // On success both the profile and the saved settings are removed and notice 9 is sent.
    CResult profileResult;
    m_pNetworkSettings->DeleteProfile(guid, record->GetSSID(), profileResult);
    m_pSettings->DeleteClientWlanSettings();
    NotifyReset(kNoticeDone);
    return true;
}

}  // namespace tavex::pathwick::model
