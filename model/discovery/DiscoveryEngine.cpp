/*
 * Runs the model's projector searches on a thread of its own. Request methods check the status,
 * refuse a kind already queued or running, and push its worker onto m_requestQueue. Run pops each
 * worker, moves it to m_runningList and starts it. Each worker reports back through an On...Event
 * method, which forwards the list to the model listener and removes the worker from m_runningList
 * so that kind can be asked again. A range or list search queues broadcast and unicast together
 * and reports one merged list. m_synchronizer guards all shared state, and Initiate must run
 * before any request is accepted.
 */
#include "model/discovery/DiscoveryEngine.h"

#include <algorithm>

#include "common/log/AppLog.h"

namespace tavex::pathwick::model {

using common::CProjector;
using common::CScopedProjectorList;
using tavex::common::CSynchronizerLock;
using tavex::common::kLogDebug;
using tavex::common::kLogFatal;
using tavex::common::kLogTimestamp;
using tavex::common::kLogWarning;

namespace {

constexpr wchar_t kBroadcastHeading[] = L"[Infrastructure Discovery Result] Broadcast Search\n";
constexpr wchar_t kUnicastHeading[] = L"[Infrastructure Discovery Result] Unicast Search\n";
constexpr wchar_t kAdHocHeading[] = L"[AdHoc Discovery Result] AdHoc Search\n";

// Logs one block per record, skipping null and empty records, so an empty list logs nothing.
void PrintDiscoveredProjector(const wchar_t* heading, const ProjectorList& projectors) {
    for (const IProjector* projector : projectors) {
        if (projector == nullptr || projector->IsEmpty())
            continue;
        SKV_LOG(kLogDebug,
                L"\n"
                L"----------------------------------------------------------------\n"
                L"%sCode=%s Name=%s IP=%s\n"
                L"HiRes=%d Sound=%d Port=%s\n"
                L"WLAN Adapter=%s\n"
                L"WLAN Adapter GUID=%s\n"
                L"SSID=%s\n"
                L"Projector ID=%s\n"
                L"Internal Unique ID=%s\n"
                L"----------------------------------------------------------------\n",
                heading, projector->GetCode().c_str(), projector->GetName().c_str(),
                projector->GetIPAddress().c_str(), projector->GetHighResolution() ? 1 : 0,
                projector->GetSound() ? 1 : 0, projector->GetPort().c_str(),
                projector->GetWlanAdapterName().c_str(),
                projector->GetWlanAdapterGuidText().c_str(), projector->GetSSID().c_str(),
                projector->GetProjectorID().c_str(), projector->GetInternalUniqueID().c_str());
    }
}

void LogInfraNotFound() {
    SKV_LOG(kLogDebug,
            L"\n----------------------------------------------------------------\n"
            L"[Infrastructure Discovery Result] Not found.\n"
            L"----------------------------------------------------------------\n");
}

}  // namespace

CDiscoveryEngine::CDiscoveryEngine(IWirelessLANManager* manager, ISettings* settings)
    : CDiscoveryEngine(manager, settings, DiscoveryEngineParts{}) {}

CDiscoveryEngine::CDiscoveryEngine(IWirelessLANManager* manager, ISettings* settings,
                                   DiscoveryEngineParts parts)
    : m_snmp(std::make_unique<CSimpleNetworkManagementProtocol>(parts.snmpPort)),
      m_manager(manager),
      m_settings(settings) {
    // Initialized before the workers are built, because the broadcast and unicast machines are
    // given this SNMP object; the ad hoc machine gets the manager and settings instead.
    m_snmp->Initialize();
    const DiscoveryMachineFactory& make = parts.machineFactory;
    m_broadcastWorker = std::make_unique<CDiscoveryWorker>(
        IProjectorDiscovery::eBroadcast,
        make(IProjectorDiscovery::eBroadcast, m_snmp.get(), nullptr, nullptr));
    m_unicastWorker = std::make_unique<CDiscoveryWorker>(
        IProjectorDiscovery::eUnicast,
        make(IProjectorDiscovery::eUnicast, m_snmp.get(), nullptr, nullptr));
    m_adHocWorker = std::make_unique<CDiscoveryWorker>(
        IProjectorDiscovery::eAdHoc,
        make(IProjectorDiscovery::eAdHoc, nullptr, m_manager, m_settings));
    m_broadcast = m_broadcastWorker.get();
    m_unicast = m_unicastWorker.get();
    m_adHoc = m_adHocWorker.get();
    m_broadcastWorker->SetEngineListener(this);
    m_unicastWorker->SetEngineListener(this);
    m_adHocWorker->SetEngineListener(this);
    // The thread starts last, after the workers and their listeners are in place, since Run and
    // the reports use them.
    m_thread = tavex::common::CThreadImpl::CreateInstance(this);
    m_thread->Start();
}

CDiscoveryEngine::~CDiscoveryEngine() {
    {
        CSynchronizerLock lock(&m_synchronizer);
        // Terminate may already have stopped everything. Notify still wakes Run so it sees
        // eTerminated and returns, which lets Join finish.
        if (m_status != eTerminated) {
            StopAll();
            m_status = eTerminated;
        }
        m_synchronizer.Notify();
    }
    m_thread->Join();
    // Without the lock: a search that is still reporting may need it.
    m_adHocWorker.reset();
    m_unicastWorker.reset();
    m_broadcastWorker.reset();
    // The lists and SNMP are released only after the workers are gone, since the broadcast and
    // unicast machines were given m_snmp.
    CProjector::ClearProjectorList(m_combinedList);
    CProjector::ClearProjectorList(m_adHocList);
    m_requestQueue.clear();
    m_runningList.clear();
    m_snmp->Finalize();
}

// Requests are accepted only between Initiate and Terminate; otherwise code 2 is added to result.
bool CDiscoveryEngine::CheckStatus(CResult& result) {
    if (m_status != eInitiated) {
        SKV_LOG(kLogFatal, L"Invalid status. Status=%d\n", m_status);
        result.AddWithText(2, L"", nullptr);
        return false;
    }
    return true;
}

bool CDiscoveryEngine::IsBusy(const CDiscoveryWorker* worker, CResult& result) const {
    const bool busy =
        std::find(m_requestQueue.begin(), m_requestQueue.end(), worker) != m_requestQueue.end() ||
        std::find(m_runningList.begin(), m_runningList.end(), worker) != m_runningList.end();
    if (busy) {
        SKV_LOG(kLogWarning, L"Discovery is running. Kind=%d\n", worker->GetKind());
        result.AddWithText(2, L"", nullptr);
    }
    return busy;
}

void CDiscoveryEngine::Queue(CDiscoveryWorker* worker) {
    // A cancel of an earlier search must not carry over to this one. The caller holds the lock,
    // and Notify wakes Run to pick the worker up.
    worker->ClearAbort();
    m_requestQueue.push_back(worker);
    m_synchronizer.Notify();
}

void CDiscoveryEngine::RemoveRunning(const CDiscoveryWorker* worker) {
    m_runningList.remove_if([worker](const CDiscoveryWorker* entry) { return entry == worker; });
}

void CDiscoveryEngine::StopAll() {
    // Stopped first, so that the aborted searches report nothing.
    m_adHoc->Stop();
    m_unicast->Stop();
    m_broadcast->Stop();
    for (CDiscoveryWorker* worker : m_requestQueue)
        worker->Abort();
    for (CDiscoveryWorker* worker : m_runningList)
        worker->Abort();
    // Only queued requests are dropped here. m_runningList keeps its entries, which no longer
    // matter once the status is eTerminated.
    m_requestQueue.clear();
}

bool CDiscoveryEngine::Initiate(CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    // Initiate is the only way out of eCreated; a second call adds code 2 and fails.
    if (m_status != eCreated) {
        SKV_LOG(kLogFatal, L"Invalid status. Status=%d\n", m_status);
        result.AddWithText(2, L"", nullptr);
        return false;
    }
    m_status = eInitiated;
    return true;
}

bool CDiscoveryEngine::RequestFindInfraDevice(CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    SKV_LOG(kLogTimestamp, L"Searching Start !\n");
    if (!CheckStatus(result) || IsBusy(m_broadcast, result))
        return false;
    Queue(m_broadcast);
    return true;
}

bool CDiscoveryEngine::RequestFindInfraDevice(std::wstring first, std::wstring last,
                                              CResult& result) {
    // The lambda runs inside RequestCombinedSearch, before this call returns, so capturing first
    // and last by reference is enough to move them into the unicast worker.
    return RequestCombinedSearch(
        [&](CDiscoveryWorker& unicast) { unicast.SetIPRange(std::move(first), std::move(last)); },
        result);
}

bool CDiscoveryEngine::RequestFindInfraDevice(ProjectorList projectors, CResult& result) {
    return RequestCombinedSearch(
        [&](CDiscoveryWorker& unicast) { unicast.SetAddressList(projectors); }, result);
}

bool CDiscoveryEngine::RequestCombinedSearch(
    const std::function<void(CDiscoveryWorker&)>& aimUnicast, CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    SKV_LOG(kLogTimestamp, L"Searching Start !\n");
    // Both kinds must be free, because a combined search finishes only when both have reported.
    if (!CheckStatus(result) || IsBusy(m_broadcast, result) || IsBusy(m_unicast, result)) {
        return false;
    }
    m_combined = true;
    // Counts the two reports CombineInfraResult waits for. The list left by an earlier combined
    // search is cleared first.
    m_pendingResults = 2;
    CProjector::ClearProjectorList(m_combinedList);
    Queue(m_broadcast);
    // The unicast worker is aimed only after the busy checks, so a refused request leaves its
    // previous range or list untouched.
    aimUnicast(*m_unicast);
    Queue(m_unicast);
    return true;
}

bool CDiscoveryEngine::RequestFindAdHocDevice(CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    // Checked before the status, so without ad hoc support code 76 is added even before Initiate.
    if (m_settings == nullptr || !m_settings->IsAdHocAvailable()) {
        SKV_LOG(kLogWarning, L"User do not have administrator.\n");
        result.AddWithText(76, L"", nullptr);
        return false;
    }
    SKV_LOG(kLogTimestamp, L"Searching Start !\n");
    if (!CheckStatus(result) || IsBusy(m_adHoc, result))
        return false;
    CScopedProjectorList adapters;
    // adapters is used only for this check; the selection itself is not kept by the engine.
    if (!m_settings->SelectWirelessAdapter(adapters.get(), result)) {
        // Reported as a finished search that found nothing.
        CScopedProjectorList empty;
        OnDiscoveredAdHocProjectorsEvent(&empty.get());
        return false;
    }
    Queue(m_adHoc);
    return true;
}

bool CDiscoveryEngine::CancelDiscovery(CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    if (!CheckStatus(result))
        return false;
    // Queued workers too: their search has been accepted and must not start uncancelled.
    for (CDiscoveryWorker* worker : m_requestQueue)
        worker->Abort();
    for (CDiscoveryWorker* worker : m_runningList)
        worker->Abort();
    return true;
}

bool CDiscoveryEngine::Terminate(CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    if (!CheckStatus(result))
        return false;
    // Same shutdown as the destructor; Notify wakes the thread so it ends by itself.
    StopAll();
    m_status = eTerminated;
    m_synchronizer.Notify();
    return true;
}

void CDiscoveryEngine::AddListener(IModelEventListener* listener) {
    CSynchronizerLock lock(&m_synchronizer);
    // A single listener: a later call replaces the earlier one, and null is ignored.
    if (listener != nullptr)
        m_modelListener = listener;
}

void CDiscoveryEngine::RemoveListener(IModelEventListener* listener) {
    CSynchronizerLock lock(&m_synchronizer);
    // Only the current listener can be removed; any other pointer is ignored.
    if (m_modelListener == listener)
        m_modelListener = nullptr;
}

unsigned int CDiscoveryEngine::Run(tavex::common::CThread* /*thread*/) {
    CSynchronizerLock lock(&m_synchronizer);
    for (;;) {
        // A fresh result each pass, so one start's errors are not reported again.
        CResult result;
        if (m_status == eTerminated)
            return 0;
        if (m_requestQueue.empty()) {
            // The loop blocks only here; Queue, Terminate and the destructor all Notify.
            m_synchronizer.Wait();
            continue;
        }
        CDiscoveryWorker* worker = m_requestQueue.front();
        m_requestQueue.pop_front();
        m_runningList.push_back(worker);
        // Started without the engine's lock: the worker's machine may be reporting, which
        // takes it.
        lock.Unlock();
        bool started = false;
        try {
            started = worker->Start(result);
        } catch (...) {
            SKV_LOG(kLogFatal, L"Worker start failed. Kind=%d\n", worker->GetKind());
        }
        lock.Lock();
        // A worker that failed to start would otherwise stay in m_runningList, and IsBusy would
        // refuse every later request of that kind.
        if (!started)
            RemoveRunning(worker);
        if (result.IsError()) {
            // The listener is read under the lock but called after Unlock, so the callback runs
            // without the engine's lock held.
            IModelEventListener* listener = m_modelListener;
            lock.Unlock();
            if (listener != nullptr)
                listener->OnResult(kModelResultEvent, result);
            lock.Lock();
        }
    }
}

void CDiscoveryEngine::CombineInfraResult(const ProjectorList& projectors) {
    // Example: broadcast answers first with 3 records, so pending drops to 1, the 3 are kept in
    // m_combinedList, and the call returns. Unicast then answers with 2, pending reaches 0, and
    // the merge below runs. A report is kept only while the list is still empty.
    --m_pendingResults;
    if (m_combinedList.empty())
        CProjector::CopyProjectorList(m_combinedList, projectors);
    if (m_pendingResults > 0)
        return;
    // merged starts as a copy of the last report, and MergeProjectorListByIPAddress combines it
    // with the kept list. merged is what the listener receives and what is logged under the
    // unicast heading.
    CScopedProjectorList merged;
    CProjector::CopyProjectorList(merged.get(), projectors);
    CProjector::MergeProjectorListByIPAddress(m_combinedList, merged.get());
    if (m_modelListener != nullptr)
        m_modelListener->OnUpdatedInfraProjectorList(merged.get());
    CProjector::ClearProjectorList(m_combinedList);
    // Clearing the flag ends the combined search, so a later broadcast-only request reports on its
    // own.
    m_combined = false;
    PrintDiscoveredProjector(kUnicastHeading, merged.get());
}

void CDiscoveryEngine::OnDiscoveredBroadcastProjectorsEvent(ProjectorList* projectors) {
    CSynchronizerLock lock(&m_synchronizer);
    if (m_status == eTerminated)
        return;  // a search that was under way at Terminate
    CScopedProjectorList found;
    // A null list is handled as an empty one.
    if (projectors != nullptr)
        CProjector::CopyProjectorList(found.get(), *projectors);
    if (found.get().empty())
        LogInfraNotFound();
    // A plain broadcast request is reported at once. In a combined search, the report waits for
    // the unicast one.
    if (!m_combined) {
        if (m_modelListener != nullptr)
            m_modelListener->OnUpdatedInfraProjectorList(found.get());
        RemoveRunning(m_broadcast);
        PrintDiscoveredProjector(kBroadcastHeading, found.get());
        return;
    }
    CombineInfraResult(found.get());
    RemoveRunning(m_broadcast);
}

void CDiscoveryEngine::OnDiscoveredUnicastProjectorsEvent(ProjectorList* projectors) {
    CSynchronizerLock lock(&m_synchronizer);
    if (m_status == eTerminated)
        return;  // a search that was under way at Terminate
    CScopedProjectorList found;
    if (projectors != nullptr)
        CProjector::CopyProjectorList(found.get(), *projectors);
    if (found.get().empty())
        LogInfraNotFound();
    // Unicast is queued only by RequestCombinedSearch, which sets m_combined before queuing it.
    if (m_combined)
        CombineInfraResult(found.get());
    // Outside a combined search the result is dropped; the worker is free again either way.
    RemoveRunning(m_unicast);
}

void CDiscoveryEngine::OnDiscoveredAdHocProjectorsEvent(ProjectorList* projectors) {
    CSynchronizerLock lock(&m_synchronizer);
    if (m_status == eTerminated)
        return;
    CScopedProjectorList found;
    if (projectors != nullptr)
        CProjector::CopyProjectorList(found.get(), *projectors);
    // An empty result is still reported, but m_adHocList is left as it was.
    if (found.get().empty()) {
        SKV_LOG(kLogDebug,
                L"\n----------------------------------------------------------------\n"
                L"[AdHoc Discovery Result] Not found.\n"
                L"----------------------------------------------------------------\n");
        if (m_modelListener != nullptr)
            m_modelListener->OnUpdatedAdHocProjectorList(found.get());
        RemoveRunning(m_adHoc);
        return;
    }
    // m_adHocList keeps the engine's own copy of the last non-empty ad hoc result and is cleared
    // in the destructor.
    CProjector::CopyProjectorList(m_adHocList, found.get());
    if (m_modelListener != nullptr)
        m_modelListener->OnUpdatedAdHocProjectorList(found.get());
    RemoveRunning(m_adHoc);
    PrintDiscoveredProjector(kAdHocHeading, found.get());
}

}  // namespace tavex::pathwick::model
