/*
 * Turns each model notice into an event id from ControlEventID.h and hands it to the link. List
 * notices are serialized by the monitor's own lock, so two engines never post lists at once.
 * Status and result notices skip that lock and are not held up behind a list being posted.
 */
#include "app/ModelMonitor.h"

#include <utility>

#include "app/ControlEventID.h"

namespace tavex::pathwick::controller {

using tavex::common::CSynchronizerLock;

CModelMonitor::CModelMonitor(IMonitorLink* link) : m_link(link) {}

CModelMonitor::~CModelMonitor() = default;

void CModelMonitor::OnUpdatedInfraProjectorList(ProjectorList& projectors) {
    // This lock stays held while the link takes the master lock in PostListEvent, so a list notice
    // waits for both.
    CSynchronizerLock lock(&m_lock);
    m_link->PostListEvent(eEventUpdatedInfraProjectorList, projectors);
}

void CModelMonitor::OnUpdatedAdHocProjectorList(ProjectorList& projectors) {
    CSynchronizerLock lock(&m_lock);
    m_link->PostListEvent(eEventUpdatedAdHocProjectorList, projectors);
}

void CModelMonitor::OnUpdatedDiscoveryStatus(int status) {
    m_link->NotifyDiscoveryStatus(eEventUpdatedDiscoveryStatus, status);
}

void CModelMonitor::OnUpdatedConnectionStatus(int status) {
    m_link->NotifyStatus(eEventUpdatedConnectionStatus, status);
}

void CModelMonitor::OnUpdatedDisconnectionStatus(int status) {
    m_link->NotifyStatus(eEventUpdatedDisconnectionStatus, status);
}

void CModelMonitor::OnUpdatedResetConnectionStatus(int status) {
    m_link->NotifyStatus(eEventUpdatedResetConnectionStatus, status);
}

void CModelMonitor::OnUpdatedPauseResumeStatus(int status) {
    m_link->NotifyStatus(eEventUpdatedPauseResumeStatus, status);
}

void CModelMonitor::OnNotifiedProjectorList(ProjectorList projectors) {
    CSynchronizerLock lock(&m_lock);
    m_link->NotifyProjectorList(eEventNotifiedProjectorList, std::move(projectors));
}

void CModelMonitor::OnNotifiedProjectorListAux(ProjectorList projectors) {
    CSynchronizerLock lock(&m_lock);
    m_link->NotifyProjectorList(eEventNotifiedProjectorListAux, std::move(projectors));
}

// The model's own event id is passed on unchanged.
void CModelMonitor::OnResult(int eventId, const CResult& result) {
    m_link->ReportResult(eventId, result);
}

}  // namespace tavex::pathwick::controller
