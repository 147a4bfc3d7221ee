#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "common/IModel.h"
#include "common/util/VersionNumber.h"
#include "model/discovery/HelpFileExtractor.h"
#include "model/discovery/IWirelessLANManager.h"
#include "platform/wlan/NmWlanClient.h"

namespace tavex::pathwick::model {

// What the settings store asks of the system; tests put in their own answers.
struct SettingsPlatform {
    // Root: may change any adapter itself, NetworkManager not asked. Default: the real test.
    bool (*isAdministrator)() = nullptr;
    bool (*getProgramVersion)(tavex::common::VersionNumber&) = nullptr;  // default: ours
    CHelpFileExtractor::ResourceFinder findResource;  // default: the compiled-in resources
    // What NetworkManager lets this user do. Default: its answer on the system bus.
    platform::wlan::AdapterPermissionAnswer (*queryAdapterPermission)() = nullptr;
};

// The model's settings: user_settings.json, the port numbers typed during the run, the
// projection history and saved wireless connection files, the wireless adapter choice, ad hoc
// availability and the help extraction. Safe to call from any thread: one lock guards every
// member and every file access; calls into the wireless LAN manager run outside it.
class CSettingsEngine : public ISettings {
public:
    // `manager` (not owned) must outlive the engine.
    explicit CSettingsEngine(IWirelessLANManager* manager, SettingsPlatform platform = {});
    // user_settings.json below the settings folder.
    static std::wstring GetUserSettingsFilePath();
    CSettingsEngine(const CSettingsEngine&) = delete;
    CSettingsEngine& operator=(const CSettingsEngine&) = delete;
    // Frees the port table; waits for a running help extraction.
    ~CSettingsEngine() override;

    bool Initialize(CResult& result) override;
    bool LoadClientWlanSettings(IProjector* projector, WlanConnectionInfo& connection,
                                IPSettings& ipSettings, CResult& result) override;
    bool SaveClientWlanSettings(const IProjector* projector, const WlanConnectionInfo& connection,
                                const IPSettings& ipSettings, CResult& result) override;
    bool ExistClientWlanSettings() override;
    bool DeleteClientWlanSettings() override;
    bool LoadUserSettings(ProjectorList& userSettings, CResult& result) override;
    bool StoreUserSettings(ProjectorList userSettings, CResult& result) override;
    void ApplyPortNumbers(ProjectorList& projectors) override;
    void StorePortNumbers(ProjectorList projectors) override;
    bool LoadProjectionHistorySettings(CProjectionHistorySettings& history,
                                       CResult& result) override;
    bool StoreProjectionHistorySettings(CProjectionHistorySettings& history,
                                        CResult& result) override;
    bool LoadWirelessAdapterList(ProjectorList& adapters, CResult& result) override;
    bool SelectWirelessAdapter(ProjectorList& adapters, CResult& result) override;
    bool ExtractHelpFiles(CResult& result) override;
    bool CheckAdHocAvailable(CResult& result) override;
    bool IsAdHocAvailable() override;
    bool Finalize(CResult& result) override;

    // Waits until a help extraction started by ExtractHelpFiles has ended.
    void WaitForHelpExtraction();

    // Sets a freshly built settings record to the user settings' defaults.
    static void ResetUserSettings(IProjector* settings);

private:
    // Both expect m_lock to be held.
    bool WriteUserSettings(const IProjector* settings, CResult& result);
    IProjector* FindPort(const IProjector* projector) const;
    // Sets the administrator flag: root or CAP_NET_ADMIN, else NetworkManager's answer.
    void CheckAdministrator();
    // The administrator flag, or no NetworkManager to ask: the wireless calls then report
    // the missing service as they do for root.
    bool MayUseWireless() const;

    IWirelessLANManager* m_manager;
    SettingsPlatform m_platform;
    const std::wstring m_userSettingsPath;
    const std::wstring m_historyPath;
    const std::wstring m_adHocSettingsPath;

    std::recursive_mutex m_lock;  // guards the members below and every file access
    ProjectorList m_portTable;    // owned
    CProjectionHistorySettings m_history;

    CHelpFileExtractor m_helpExtractor;
    std::atomic<bool> m_administrator{false};
    std::atomic<bool> m_wirelessServiceMissing{false};
    std::atomic<bool> m_adHocAvailable{false};
};

}  // namespace tavex::pathwick::model
