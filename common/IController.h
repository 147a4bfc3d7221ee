#pragma once

#include <string>

#include "common/IModel.h"
#include "common/IView.h"

// The controller's faces towards start-up and the two monitors.
namespace tavex::pathwick::controller {

using common::CResult;
using common::ProjectorList;
using model::CProjectionHistorySettings;

class IController {
public:
    virtual ~IController() = default;
    virtual bool Initialize(model::IModel* model, view::CViewInitializer* view) = 0;
};

// The base of the controller initializer; adds no operations.
class CControllerInitializer : public IController {};

// How the monitors hand events to the controller: each call carries its event id.
class IMonitorLink {
public:
    virtual ~IMonitorLink() = default;
    virtual void RequestUserSettings(int id, ProjectorList& userSettings, ProjectorList& adapters,
                                     ProjectorList current) = 0;
    virtual void PostListEvent(int id, ProjectorList& projectors) = 0;
    virtual void NotifyStatus(int id, int value) = 0;
    virtual void NotifyDiscoveryStatus(int id, int value) = 0;
    virtual void NotifyProjectorList(int id, ProjectorList projectors) = 0;
    virtual void RequestFindInfraDeviceByList(int id, ProjectorList projectors) = 0;
    virtual void RequestFindInfraDeviceInRange(int id, std::wstring first, std::wstring last) = 0;
    virtual void PostEvent(int id) = 0;
    virtual void PostProjectionEvent(int id) = 0;
    virtual void RequestCancel(int id) = 0;
    virtual void RequestStatus(int id, bool& answer) = 0;
    virtual void RequestConnectState(int id, int& state) = 0;
    virtual void RequestExtractHelpFiles(int id) = 0;
    virtual void RequestResetConnectionSettings(int id) = 0;
    virtual void RequestProjectionHistoryInfo(int id, CProjectionHistorySettings& history) = 0;
    virtual void ReportResult(int id, const CResult& result) = 0;
};

}  // namespace tavex::pathwick::controller
