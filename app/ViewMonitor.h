/*
 * Declares the monitor the controller gives the view as its event listener. It keeps no state
 * besides one lock and a link pointer it does not own, and every callback of
 * view::IViewEventListener is overridden here.
 */
#pragma once

#include <string>

#include "common/IController.h"
#include "common/IView.h"
#include "common/util/Synchronizer.h"

namespace tavex::pathwick::controller {

// The controller's face towards the main view: each request becomes an event id handed to
// the controller's link, one request at a time.
class CViewMonitor : public view::IViewEventListener {
public:
    // The link must be non-null and live at least as long as the monitor.
    explicit CViewMonitor(IMonitorLink* link);
    // Copying is deleted: a copy would share the link but have its own lock, so two requests could
    // then reach the link at the same time.
    CViewMonitor(const CViewMonitor&) = delete;
    CViewMonitor& operator=(const CViewMonitor&) = delete;
    virtual ~CViewMonitor();

    void OnRequestUserSettings(ProjectorList& userSettings, ProjectorList& adapters,
                               ProjectorList current) override;
    void OnStoreUserSettings(ProjectorList userSettings) override;
    void OnLoadProjectionHistory(CProjectionHistorySettings& history) override;
    void OnStoreProjectionHistory(CProjectionHistorySettings& history) override;
    void OnCancelDiscovery() override;
    void OnConnect(ProjectorList projectors) override;
    void OnCancelConnect() override;
    void OnDisconnect(ProjectorList projectors) override;
    void OnResetConnectionSettings() override;
    void OnFindInfraDevice() override;
    void OnFindInfraDeviceInRange(std::wstring first, std::wstring last) override;
    void OnFindInfraDeviceByList(ProjectorList projectors) override;
    void OnFindAdHocDevice() override;
    void OnGetConnectState(int& state) override;
    void OnGetProjectorList(ProjectorList& projectors) override;
    void OnPause() override;
    void OnResume() override;
    void OnExtractHelpFiles() override;
    void OnCheckAdHocAvailable(bool& answer) override;
    void OnCheckAdHocSettingsExist(bool& answer) override;
    void OnCheckSoundEnable(bool& answer) override;
    void OnSelectWirelessAdapter(bool& answer) override;

private:
    // One lock for all handlers, so requests of different kinds also wait for each other.
    tavex::common::CSynchronizerImpl m_lock;
    IMonitorLink* m_link;  // not owned
};

}  // namespace tavex::pathwick::controller
