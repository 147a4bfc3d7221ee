/*
 * Declares the abstract interfaces through which the controller and the view reach the model.
 * IModel hands out the discovery, connection and settings parts, and IModelEventListener receives
 * their updates and results. INetworkSettings and IProjectorEventListener describe further parts,
 * used for network setup and for replies from one projector. Listeners are registered per part
 * with AddListener and RemoveListener, and IModel::Initialize also receives one.
 */
#pragma once

#include <atomic>
#include <string>

#include "common/Guid.h"
#include "common/IPSettings.h"
#include "common/IProjector.h"
#include "common/ProjectionHistorySettings.h"
#include "common/Projector.h"
#include "common/Result.h"
#include "common/WlanConnectionInfo.h"

// The model's faces towards the controller and the view. A projector list passed by value
// shares the caller's elements for the call; one passed by reference as an out-argument is
// filled with elements the caller then owns. Operations that can fail add their codes to the
// given result and return false.
namespace tavex::pathwick::model {

using common::CResult;
using common::GUID;
using common::IProjector;
using common::ProjectorList;

// Forward-declared so that IDiscovery and IConnect can take listener pointers before the listener
// interface is defined below.
class IModelEventListener;

// Handles device search. The three RequestFindInfraDevice overloads differ only in how targets are
// given, and RequestFindAdHocDevice takes no target at all. A projector list here is passed by
// value, so it is only borrowed for the call.
class IDiscovery {
public:
    virtual ~IDiscovery() = default;
    virtual bool Initiate(CResult& result) = 0;
    // Probes the addresses of the listed projectors.
    virtual bool RequestFindInfraDevice(ProjectorList projectors, CResult& result) = 0;
    // Probes every address from `first` to `last`.
    virtual bool RequestFindInfraDevice(std::wstring first, std::wstring last, CResult& result) = 0;
    // Broadcast search.
    virtual bool RequestFindInfraDevice(CResult& result) = 0;
    virtual bool RequestFindAdHocDevice(CResult& result) = 0;
    virtual bool CancelDiscovery(CResult& result) = 0;
    virtual bool Terminate(CResult& result) = 0;
    virtual void AddListener(IModelEventListener* listener) = 0;
    virtual void RemoveListener(IModelEventListener* listener) = 0;
};

// Handles connection control. Connect and Disconnect borrow the given list for the call.
// GetProjectorList fills an out-list whose elements the caller must later delete with
// CProjector::ClearProjectorList. GetState, GetProjectorList and IsSoundEnable report nothing
// through a CResult.
class IConnect {
public:
    virtual ~IConnect() = default;
    virtual bool Initiate(CResult& result) = 0;
    virtual bool Connect(ProjectorList projectors, CResult& result) = 0;
    virtual bool CancelConnect(CResult& result) = 0;
    virtual bool Disconnect(ProjectorList projectors, CResult& result) = 0;
    virtual bool ResetConnectionSettings(CResult& result) = 0;
    virtual bool Pause(CResult& result) = 0;
    virtual bool Resume(CResult& result) = 0;
    virtual bool Finalize(CResult& result) = 0;
    virtual void GetState(int& state) = 0;
    virtual void GetProjectorList(ProjectorList& projectors) = 0;
    virtual bool IsSoundEnable() = 0;
    virtual void AddListener(IModelEventListener* listener) = 0;
    virtual void RemoveListener(IModelEventListener* listener) = 0;
};

// Handles persistent settings. Load methods fill out-arguments that the caller then owns, while
// Store methods borrow their lists. Client WLAN settings are loaded for a mutable projector but
// saved from a const one. ExistClientWlanSettings, DeleteClientWlanSettings and IsAdHocAvailable
// return a bare bool with no CResult, while CheckAdHocAvailable reports failures through one.
class ISettings {
public:
    virtual ~ISettings() = default;
    virtual bool Initialize(CResult& result) = 0;
    virtual bool LoadClientWlanSettings(IProjector* projector, WlanConnectionInfo& connection,
                                        IPSettings& ipSettings, CResult& result) = 0;
    virtual bool SaveClientWlanSettings(const IProjector* projector,
                                        const WlanConnectionInfo& connection,
                                        const IPSettings& ipSettings, CResult& result) = 0;
    virtual bool ExistClientWlanSettings() = 0;
    virtual bool DeleteClientWlanSettings() = 0;
    virtual bool LoadUserSettings(ProjectorList& userSettings, CResult& result) = 0;
    virtual bool StoreUserSettings(ProjectorList userSettings, CResult& result) = 0;
    virtual void ApplyPortNumbers(ProjectorList& projectors) = 0;
    virtual void StorePortNumbers(ProjectorList projectors) = 0;
    virtual bool LoadProjectionHistorySettings(CProjectionHistorySettings& history,
                                               CResult& result) = 0;
    virtual bool StoreProjectionHistorySettings(CProjectionHistorySettings& history,
                                                CResult& result) = 0;
    virtual bool LoadWirelessAdapterList(ProjectorList& adapters, CResult& result) = 0;
    virtual bool SelectWirelessAdapter(ProjectorList& adapters, CResult& result) = 0;
    virtual bool ExtractHelpFiles(CResult& result) = 0;
    virtual bool CheckAdHocAvailable(CResult& result) = 0;
    virtual bool IsAdHocAvailable() = 0;
    virtual bool Finalize(CResult& result) = 0;
};

// Receives replies about a single projector; results arrive by value, so the listener holds its
// own copy of each CResult.
class IProjectorEventListener {
public:
    virtual ~IProjectorEventListener() = default;
    virtual void OnCapabilityResponse(common::DisplayResolution capability) = 0;
    virtual void OnCapabilityErrorResponse(CResult result) = 0;
    virtual void OnProjectionError(CResult result) = 0;
};

// `cancel` may be null; a set flag ends a wait early.
class INetworkSettings {
public:
    virtual ~INetworkSettings() = default;
    // IP settings address an adapter by its GUID text, while the WLAN operations take a GUID
    // value; GuidToText and GuidFromText convert between the two forms.
    virtual bool GetClientIPSettings(std::wstring adapterGuid, IPSettings& ipSettings,
                                     CResult& result) = 0;
    virtual bool SetClientIPSettings(std::wstring adapterGuid, const IPSettings& ipSettings,
                                     CResult& result) = 0;
    virtual bool GetClientWlanConnectionInfo(GUID interfaceGuid, WlanConnectionInfo& connection,
                                             CResult& result) = 0;
    virtual bool ResetClientWlanConnection(GUID interfaceGuid, const WlanConnectionInfo& connection,
                                           CResult& result) = 0;
    virtual bool SetAdHocIPSettings(std::wstring adapterGuid, CResult& result) = 0;
    // Only this call and WaitForConnectWirelessLAN accept a cancel flag; the other operations
    // cannot be ended early this way.
    virtual bool ConnectWirelessLAN(GUID interfaceGuid, std::wstring ssid, CResult& result,
                                    const std::atomic<bool>* cancel) = 0;
    virtual bool DisconnectWirelessLAN(GUID interfaceGuid, CResult& result) = 0;
    virtual bool WaitForConnectWirelessLAN(GUID interfaceGuid, CResult& result,
                                           const std::atomic<bool>* cancel) = 0;
    virtual bool DeleteProfile(GUID interfaceGuid, std::wstring ssid, CResult& result) = 0;
};

// Model events; the model reports every result with the event id 9.
class IModelEventListener {
public:
    virtual ~IModelEventListener() = default;
    // The OnUpdated list events pass the list by reference, and the OnNotified ones pass it by
    // value. A by-value list is only borrowed, so a listener that keeps it must copy its elements,
    // for example with CProjector::AppendProjectorList.
    virtual void OnUpdatedInfraProjectorList(ProjectorList& projectors) = 0;
    virtual void OnUpdatedAdHocProjectorList(ProjectorList& projectors) = 0;
    virtual void OnUpdatedDiscoveryStatus(int status) = 0;
    virtual void OnUpdatedConnectionStatus(int status) = 0;
    virtual void OnUpdatedDisconnectionStatus(int status) = 0;
    virtual void OnUpdatedResetConnectionStatus(int status) = 0;
    virtual void OnUpdatedPauseResumeStatus(int status) = 0;
    virtual void OnNotifiedProjectorList(ProjectorList projectors) = 0;
    virtual void OnNotifiedProjectorListAux(ProjectorList projectors) = 0;
    virtual void OnResult(int eventId, const CResult& result) = 0;
};

// Named so that code comparing OnResult's eventId need not write the bare number.
inline constexpr int kModelResultEvent = 9;

// Acts as the root of the model. Initialize receives the event listener and sets up the model,
// reporting failure through `result`. The three getters then give access to its parts, and
// Finalize ends them.
class IModel {
public:
    virtual ~IModel() = default;
    virtual bool Initialize(IModelEventListener* listener, CResult& result) = 0;
    virtual IDiscovery* GetDiscovery() = 0;
    virtual IConnect* GetConnect() = 0;
    virtual ISettings* GetSettings() = 0;
    virtual bool Finalize(CResult& result) = 0;
};

// The base of the model initializer; adds no operations.
class CModelInitializer : public IModel {};

}  // namespace tavex::pathwick::model
