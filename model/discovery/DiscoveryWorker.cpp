/*
 * Wraps one discovery machine in a thread that hands it searches one at a time. Start records a
 * pending request and wakes Run, which calls RequestSearch under the worker's lock. RequestSearch
 * gives the machine the broadcast, unicast (range or list) or ad hoc search that matches the
 * worker's kind. The machine reports back through OnDiscoveredProjectorsEvent, which forwards the
 * list to the engine listener by that same kind. Stop replaces the kind with kStoppedKind, which
 * ends Run and makes both RequestSearch and the forwarding do nothing.
 */
#include "model/discovery/DiscoveryWorker.h"

#include "common/log/AppLog.h"
#include "model/discovery/ProjectorDiscoveryImpl.h"

namespace tavex::pathwick::model {

using common::CProjector;
using tavex::common::CSynchronizerLock;
using tavex::common::kLogTrace;

std::unique_ptr<IProjectorDiscovery> MakeProjectorDiscovery(int kind,
                                                            CSimpleNetworkManagementProtocol* snmp,
                                                            IWirelessLANManager* manager,
                                                            ISettings* settings) {
    // Only the ad hoc machine uses the wireless LAN manager and settings; every other kind is
    // built on the SNMP object.
    if (kind == IProjectorDiscovery::eAdHoc)
        return std::make_unique<CProjectorDiscoveryImpl>(kind, manager, settings);
    return std::make_unique<CProjectorDiscoveryImpl>(kind, snmp);
}

CDiscoveryWorker::CDiscoveryWorker(int kind, std::unique_ptr<IProjectorDiscovery> machine)
    : m_kind(kind), m_machine(std::move(machine)) {
    // The worker hears the machine's reports from construction on; the destructor removes it again
    // before the machine is deleted.
    m_machine->AddEventListener(this);
    m_thread = tavex::common::CThreadImpl::CreateInstance(this);
    m_thread->Start();
}

CDiscoveryWorker::~CDiscoveryWorker() {
    // Stop ends Run and silences forwarding before the machine is taken down. The machine goes
    // before this worker's thread is joined.
    Stop();
    m_machine->Terminate();
    m_machine->RemoveEventListener(this);
    m_machine.reset();  // waits for its thread
    m_thread->Join();
    CProjector::ClearProjectorList(m_requestList);
    CProjector::ClearProjectorList(m_addressList);
    m_requestResult.Clear();
}

void CDiscoveryWorker::SetEngineListener(IDiscoveryWorkerEventListener* listener) {
    CSynchronizerLock lock(&m_synchronizer);
    m_engineListener.store(listener);
}

bool CDiscoveryWorker::Start(CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    // The machine is initiated on the first start only. On failure, result holds what the machine
    // set, and the run state is unchanged.
    if (!m_machine->IsInitiated() && !m_machine->Initiate(result)) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    m_runState = eStarted;
    // The flag stays set until Run sees it, so a Notify sent before Run waits is not lost.
    m_requestPending = true;
    m_synchronizer.Notify();
    return true;
}

void CDiscoveryWorker::Stop() {
    CSynchronizerLock lock(&m_synchronizer);
    m_runState = eStopped;
    // Atomic because OnDiscoveredProjectorsEvent reads the kind without the worker's lock.
    m_kind.store(kStoppedKind);
    m_synchronizer.Notify();
}

void CDiscoveryWorker::Abort() {
    // No lock is taken, so an abort reaches the machine even while RequestSearch holds the
    // worker's lock.
    m_abort.store(true);
    m_machine->Abort();
}

void CDiscoveryWorker::ClearAbort() {
    m_abort.store(false);
}

void CDiscoveryWorker::SetIPRange(std::wstring first, std::wstring last) {
    CSynchronizerLock lock(&m_synchronizer);
    m_rangeStart = std::move(first);
    m_rangeEnd = std::move(last);
    // m_isList chooses between the range and the address list at search time; the last setter
    // wins.
    m_isList = false;
}

void CDiscoveryWorker::SetAddressList(const ProjectorList& list) {
    CSynchronizerLock lock(&m_synchronizer);
    CProjector::CopyProjectorList(m_addressList, list);
    m_isList = true;
}

unsigned int CDiscoveryWorker::Run(tavex::common::CThread* /*thread*/) {
    CSynchronizerLock lock(&m_synchronizer);
    for (;;) {
        // A stop wins over a pending request: Run returns without searching.
        while (!m_requestPending && m_runState != eStopped)
            m_synchronizer.Wait();
        if (m_runState == eStopped)
            return 0;
        m_requestPending = false;
        try {
            RequestSearch();
        } catch (...) {
            SKV_LOG(tavex::common::kLogFatal, L"Find request failed. Kind=%d\n", m_kind.load());
        }
    }
}

void CDiscoveryWorker::RequestSearch() {
    m_requestResult.Clear();
    CProjector::ClearProjectorList(m_requestList);
    switch (m_kind.load()) {
        case IProjectorDiscovery::eBroadcast:
            m_machine->FindInfraProjectors(m_requestList, m_requestResult);
            break;
        case IProjectorDiscovery::eUnicast:
            if (m_isList) {
                m_machine->FindInfraProjectors(m_requestList, m_addressList, m_requestResult);
                // The list is handed over once, while a range stays set until the next SetIPRange.
                CProjector::ClearProjectorList(m_addressList);
            } else {
                m_machine->FindInfraProjectors(m_requestList, m_rangeStart, m_rangeEnd,
                                               m_requestResult);
            }
            break;
        case IProjectorDiscovery::eAdHoc:
            m_machine->FindAdHocProjectors(m_requestList, m_requestResult);
            break;
        // Reached after Stop: no search is requested and no abort is sent again.
        default:
            return;
    }
    // The machine lifts its abort when it queues the search: a cancel that came before
    // must reach the queued search.
    if (m_abort.load())
        m_machine->Abort();
}

void CDiscoveryWorker::OnDiscoveredProjectorsEvent(ProjectorList* projectors) {
    IDiscoveryWorkerEventListener* listener = m_engineListener.load();
    // Runs without the worker's lock, reading both listener and kind atomically.
    if (listener == nullptr)
        return;
    switch (m_kind.load()) {
        case IProjectorDiscovery::eBroadcast:
            listener->OnDiscoveredBroadcastProjectorsEvent(projectors);
            break;
        case IProjectorDiscovery::eUnicast:
            listener->OnDiscoveredUnicastProjectorsEvent(projectors);
            break;
        case IProjectorDiscovery::eAdHoc:
            listener->OnDiscoveredAdHocProjectorsEvent(projectors);
            break;
        default:
            break;  // stopped
    }
}

}  // namespace tavex::pathwick::model
