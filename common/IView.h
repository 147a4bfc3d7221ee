/*
 * Declares the view side of the program. IView gives access to the main window (IMainView) and to
 * the update part (IUpdate), which pushes model changes to the view. IViewEventListener carries
 * the user's requests back to the controller. Answers to those requests come back through
 * reference out-arguments, so each answer is ready when the call returns.
 */
#pragma once

#include <cstdint>
#include <string>

#include "common/IProjector.h"
#include "common/ProjectionHistorySettings.h"
#include "common/Result.h"

// The view's faces towards the controller and the view monitor.
namespace tavex::pathwick::view {

using common::CResult;
using common::ProjectorList;
using model::CProjectionHistorySettings;

// What the main view asks of the controller. It has no destructor slot: its first slot is
// OnRequestUserSettings. Its implementation is deleted through its own class, never through
// this interface.
class IViewEventListener {
public:
    // `current` is passed by value and so is only borrowed for the call, while the two reference
    // lists are filled by the callee.
    virtual void OnRequestUserSettings(ProjectorList& userSettings, ProjectorList& adapters,
                                       ProjectorList current) = 0;
    virtual void OnStoreUserSettings(ProjectorList userSettings) = 0;
    virtual void OnLoadProjectionHistory(CProjectionHistorySettings& history) = 0;
    virtual void OnStoreProjectionHistory(CProjectionHistorySettings& history) = 0;
    virtual void OnCancelDiscovery() = 0;
    virtual void OnConnect(ProjectorList projectors) = 0;
    virtual void OnCancelConnect() = 0;
    virtual void OnDisconnect(ProjectorList projectors) = 0;
    virtual void OnResetConnectionSettings() = 0;
    virtual void OnFindInfraDevice() = 0;
    virtual void OnFindInfraDeviceInRange(std::wstring first, std::wstring last) = 0;
    virtual void OnFindInfraDeviceByList(ProjectorList projectors) = 0;
    virtual void OnFindAdHocDevice() = 0;
    // This query, like the bool& checks below, answers through an out-argument rather than a
    // return value.
    virtual void OnGetConnectState(int& state) = 0;
    virtual void OnGetProjectorList(ProjectorList& projectors) = 0;
    virtual void OnPause() = 0;
    virtual void OnResume() = 0;
    virtual void OnExtractHelpFiles() = 0;
    virtual void OnCheckAdHocAvailable(bool& answer) = 0;
    virtual void OnCheckAdHocSettingsExist(bool& answer) = 0;
    virtual void OnCheckSoundEnable(bool& answer) = 0;
    virtual void OnSelectWirelessAdapter(bool& answer) = 0;

protected:
    // The destructor is protected and non-virtual, so code holding only an IViewEventListener*
    // cannot delete through it; the compiler enforces the rule stated above.
    ~IViewEventListener() = default;
};

class IMainView {
public:
    virtual ~IMainView() = default;
    // Runs the main window; the dialog's result is not used.
    virtual std::intptr_t DoModal() = 0;
    virtual void ShowResult(CResult result) = 0;
    virtual void SetViewEventListener(IViewEventListener* listener) = 0;
};

class IUpdate {
public:
    virtual ~IUpdate() = default;
    // Lists passed to the Update calls below are taken by value and so are only borrowed for each
    // call.
    virtual void Start() = 0;
    virtual void UpdateInfraProjectorList(ProjectorList projectors) = 0;
    virtual void UpdateAdHocProjectorList(ProjectorList projectors) = 0;
    virtual void UpdateDiscoveryStatus(int status) = 0;
    virtual void UpdateConnectionStatus(int status) = 0;
    virtual void UpdateDisconnectionStatus(int status) = 0;
    virtual void UpdateResetConnectionStatus(int status) = 0;
    virtual void UpdatePauseResumeStatus(int status) = 0;
    virtual void Stop() = 0;
    // Registers view event listeners here, not IUpdateEventListener objects.
    virtual void AddListener(IViewEventListener* listener) = 0;
    virtual void RemoveListener(IViewEventListener* listener) = 0;
};

class IUpdateEventListener {
public:
    virtual ~IUpdateEventListener() = default;
    // Mirrors IUpdate's update calls one for one, but has no Start, Stop or listener management.
    virtual void OnUpdatedInfraProjectorList(ProjectorList projectors) = 0;
    virtual void OnUpdatedAdHocProjectorList(ProjectorList projectors) = 0;
    virtual void OnUpdatedDiscoveryStatus(int status) = 0;
    virtual void OnUpdatedConnectionStatus(int status) = 0;
    virtual void OnUpdatedDisconnectionStatus(int status) = 0;
    virtual void OnUpdatedResetConnectionStatus(int status) = 0;
    virtual void OnUpdatedPauseResumeStatus(int status) = 0;
};

class IView {
public:
    virtual ~IView() = default;
    virtual IMainView* GetMainView() = 0;
    virtual IUpdate* GetUpdate() = 0;
};

// The base of the view initializer; adds no operations.
class CViewInitializer : public IView {};

}  // namespace tavex::pathwick::view
