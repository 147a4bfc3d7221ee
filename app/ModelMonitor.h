#pragma once

#include "common/IController.h"
#include "common/IModel.h"
#include "common/util/Synchronizer.h"

namespace tavex::pathwick::controller {

// The controller's face towards the model's engines: each notice becomes an event id handed
// to the controller's link. List notices pass one at a time; status notices and results pass
// without the monitor's lock.
class CModelMonitor : public model::IModelEventListener {
public:
    explicit CModelMonitor(IMonitorLink* link);
    CModelMonitor(const CModelMonitor&) = delete;
    CModelMonitor& operator=(const CModelMonitor&) = delete;
    ~CModelMonitor() override;

    void OnUpdatedInfraProjectorList(ProjectorList& projectors) override;
    void OnUpdatedAdHocProjectorList(ProjectorList& projectors) override;
    void OnUpdatedDiscoveryStatus(int status) override;
    void OnUpdatedConnectionStatus(int status) override;
    void OnUpdatedDisconnectionStatus(int status) override;
    void OnUpdatedResetConnectionStatus(int status) override;
    void OnUpdatedPauseResumeStatus(int status) override;
    void OnNotifiedProjectorList(ProjectorList projectors) override;
    void OnNotifiedProjectorListAux(ProjectorList projectors) override;
    void OnResult(int eventId, const CResult& result) override;

private:
    tavex::common::CSynchronizerImpl m_lock;
    IMonitorLink* m_link;  // not owned
};

}  // namespace tavex::pathwick::controller
