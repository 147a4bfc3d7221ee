/*
 * Forwards each view request to the controller's link as an event id and holds m_lock for the
 * whole call. Which link method is used follows from the data the request carries. PostEvent is
 * for requests without data, PostListEvent for projector lists, PostProjectionEvent for pause and
 * resume, and the Request methods for the rest. Reference arguments go to the link unchanged, so
 * whatever the link writes into them reaches the view's variables.
 */
#include "app/ViewMonitor.h"

#include <utility>

#include "app/ControlEventID.h"

namespace tavex::pathwick::controller {

using tavex::common::CSynchronizerLock;

// The link is not checked for null, and every handler dereferences it, so it must be non-null and
// outlive the monitor.
CViewMonitor::CViewMonitor(IMonitorLink* link) : m_link(link) {}

CViewMonitor::~CViewMonitor() = default;

// userSettings and adapters go to the link by reference, so they can be filled for the view;
// current is a copy that is moved on.
void CViewMonitor::OnRequestUserSettings(ProjectorList& userSettings, ProjectorList& adapters,
                                         ProjectorList current) {
    // The lock lasts until the link call returns, so a slow request holds up every other view
    // request for as long as it runs.
    CSynchronizerLock lock(&m_lock);
    m_link->RequestUserSettings(eEventRequestUserSettings, userSettings, adapters,
                                std::move(current));
}

// This is the same link call as OnConnect, OnDisconnect and OnGetProjectorList; only the event id
// tells them apart.
void CViewMonitor::OnStoreUserSettings(ProjectorList userSettings) {
    CSynchronizerLock lock(&m_lock);
    m_link->PostListEvent(eEventStoreUserSettings, userSettings);
}

// Load and store share RequestProjectionHistoryInfo and differ only in the event id; the same
// history object is passed through in both.
void CViewMonitor::OnLoadProjectionHistory(CProjectionHistorySettings& history) {
    CSynchronizerLock lock(&m_lock);
    m_link->RequestProjectionHistoryInfo(eEventLoadProjectionHistory, history);
}

void CViewMonitor::OnStoreProjectionHistory(CProjectionHistorySettings& history) {
    CSynchronizerLock lock(&m_lock);
    m_link->RequestProjectionHistoryInfo(eEventStoreProjectionHistory, history);
}

// Cancelling discovery and cancelling a connection share RequestCancel and differ only in the
// event id.
void CViewMonitor::OnCancelDiscovery() {
    CSynchronizerLock lock(&m_lock);
    m_link->RequestCancel(eEventCancelDiscovery);
}

void CViewMonitor::OnConnect(ProjectorList projectors) {
    CSynchronizerLock lock(&m_lock);
    m_link->PostListEvent(eEventConnect, projectors);
}

void CViewMonitor::OnCancelConnect() {
    CSynchronizerLock lock(&m_lock);
    m_link->RequestCancel(eEventCancelConnect);
}

void CViewMonitor::OnDisconnect(ProjectorList projectors) {
    CSynchronizerLock lock(&m_lock);
    m_link->PostListEvent(eEventDisconnect, projectors);
}

void CViewMonitor::OnResetConnectionSettings() {
    CSynchronizerLock lock(&m_lock);
    m_link->RequestResetConnectionSettings(eEventResetConnectionSettings);
}

void CViewMonitor::OnFindInfraDevice() {
    CSynchronizerLock lock(&m_lock);
    m_link->PostEvent(eEventFindInfraDevice);
}

// The range ends are taken by value and moved on, so the view's strings are not touched.
void CViewMonitor::OnFindInfraDeviceInRange(std::wstring first, std::wstring last) {
    CSynchronizerLock lock(&m_lock);
    m_link->RequestFindInfraDeviceInRange(eEventFindInfraDeviceInRange, std::move(first),
                                          std::move(last));
}

void CViewMonitor::OnFindInfraDeviceByList(ProjectorList projectors) {
    CSynchronizerLock lock(&m_lock);
    m_link->RequestFindInfraDeviceByList(eEventFindInfraDeviceByList, std::move(projectors));
}

void CViewMonitor::OnFindAdHocDevice() {
    CSynchronizerLock lock(&m_lock);
    m_link->PostEvent(eEventFindAdHocDevice);
}

// state is an out parameter: the view reads it once the link call has returned.
void CViewMonitor::OnGetConnectState(int& state) {
    CSynchronizerLock lock(&m_lock);
    m_link->RequestConnectState(eEventGetConnectState, state);
}

void CViewMonitor::OnGetProjectorList(ProjectorList& projectors) {
    CSynchronizerLock lock(&m_lock);
    m_link->PostListEvent(eEventGetProjectorList, projectors);
}

void CViewMonitor::OnPause() {
    CSynchronizerLock lock(&m_lock);
    m_link->PostProjectionEvent(eEventPause);
}

void CViewMonitor::OnResume() {
    CSynchronizerLock lock(&m_lock);
    m_link->PostProjectionEvent(eEventResume);
}

void CViewMonitor::OnExtractHelpFiles() {
    CSynchronizerLock lock(&m_lock);
    m_link->RequestExtractHelpFiles(eEventExtractHelpFiles);
}

// The four yes-or-no queries share RequestStatus; the event id alone selects what the answer
// refers to.
void CViewMonitor::OnCheckAdHocAvailable(bool& answer) {
    CSynchronizerLock lock(&m_lock);
    m_link->RequestStatus(eEventCheckAdHocAvailable, answer);
}

void CViewMonitor::OnCheckAdHocSettingsExist(bool& answer) {
    CSynchronizerLock lock(&m_lock);
    m_link->RequestStatus(eEventCheckAdHocSettingsExist, answer);
}

void CViewMonitor::OnCheckSoundEnable(bool& answer) {
    CSynchronizerLock lock(&m_lock);
    m_link->RequestStatus(eEventCheckSoundEnable, answer);
}

void CViewMonitor::OnSelectWirelessAdapter(bool& answer) {
    CSynchronizerLock lock(&m_lock);
    m_link->RequestStatus(eEventSelectWirelessAdapter, answer);
}

}  // namespace tavex::pathwick::controller
