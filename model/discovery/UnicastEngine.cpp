/*
 * Searches for projectors by probing many addresses in parallel. Search lets a fill callback load
 * a local AddressQueue, publishes it through m_queue, and starts and joins every probe thread. It
 * then moves the records and error codes that were collected to the caller. Each
 * CProjectorDiscoveryThread pulls addresses through GetNextAddress, probes them over SNMP and
 * reports back through OnProjectorFound or OnError. m_synchronizer guards the m_queue, m_foundList
 * and m_collectedResult that all threads share, and every thread reads the atomic m_cancel by
 * reference.
 */
#include "model/discovery/UnicastEngine.h"

#include <new>

#include "common/Projector.h"
#include "common/log/AppLog.h"

namespace tavex::pathwick::model {

using common::CProjector;
using common::CResult;
using common::IProjector;
using common::ProjectorList;

CProjectorDiscoveryThread::CProjectorDiscoveryThread(IUnicastListener* listener,
                                                     CSimpleNetworkManagementProtocol* snmp,
                                                     const std::atomic<bool>& cancel)
    : m_listener(listener),
      m_snmp(snmp),
      m_cancel(cancel),
      m_thread(tavex::common::CThreadImpl::CreateInstance(this)) {}

CProjectorDiscoveryThread::~CProjectorDiscoveryThread() {
    // The join keeps the thread from outliving the listener and cancel flag that it references.
    m_thread->Join();
}

unsigned int CProjectorDiscoveryThread::Run(tavex::common::CThread* /*thread*/) {
    try {
        // Any exception ends only this thread's loop with exit code 1, while the other threads
        // keep taking addresses.
        ProbeUntilDone();
    } catch (...) {
        // Out of memory: this thread ends its turn, the others go on.
        return 1;
    }
    return 0;
}

void CProjectorDiscoveryThread::ProbeUntilDone() {
    for (;;) {
        const std::wstring address = m_listener->GetNextAddress();
        // Cancel is checked after the pop, so an abort ends the loop before the address just taken
        // is probed.
        if (address.empty() || m_cancel.load())
            return;
        if (!IsUnicastHostAddress(address))
            continue;
        // A fresh result per probe means only this probe's codes decide whether it failed.
        CResult result;
        ProjectorMibInfo info;
        if (m_snmp->FindProjectorForOrlune(address, info, result)) {
            std::unique_ptr<IProjector> projector(CProjector::CreateProjector());
            projector->SetIPAddress(address);
            projector->SetName(info.name);
            projector->SetCode(info.code);
            projector->SetInternalUniqueID(info.internalUniqueId);
            // The record stays in a unique_ptr until it is handed over, so it is freed if a setter
            // throws. The listener then owns it.
            m_listener->OnProjectorFound(projector.release());
        } else if (!result.GetCodes().empty()) {
            // An error ends only this thread. The others go on, so a search can hand out
            // projectors and still return false.
            m_listener->OnError(std::move(result));
            return;
        }
    }
}

CUnicastEngine::CUnicastEngine(CSimpleNetworkManagementProtocol* snmp) {
    for (auto& thread : m_probeThreads) {
        // Every thread shares this engine as its listener and its m_cancel. The destructor joins
        // them before either goes away.
        thread = std::make_unique<CProjectorDiscoveryThread>(this, snmp, m_cancel);
    }
}

CUnicastEngine::~CUnicastEngine() {
    // Resetting joins each thread first, so no probe calls back into the engine while its lists
    // are being cleared.
    for (auto& thread : m_probeThreads)
        thread.reset();
    CProjector::ClearProjectorList(m_foundList);
}

bool CUnicastEngine::SearchRange(ProjectorList& found, const std::wstring& first,
                                 const std::wstring& last, CResult& result) {
    return Search(
        found,
        [&](AddressQueue& queue) {
            // A refused range starts no threads, and its code 1 makes Search return false.
            if (queue.AddRange(first, last, m_cancel) == AddressQueue::RangeStatus::eRefused) {
                SKV_LOG(tavex::common::kLogError, L"Invalid address range. %s - %s\n",
                        first.c_str(), last.c_str());
                result.AddWithText(1, L"", nullptr);
                return FillStatus::eRefused;
            }
            return FillStatus::eFilled;
        },
        result);
}

bool CUnicastEngine::SearchList(ProjectorList& found, const ProjectorList& list, CResult& result) {
    return Search(
        found,
        [&](AddressQueue& queue) {
            queue.AddProjectorList(list);
            return FillStatus::eFilled;
        },
        result);
}

template <typename Fill>
bool CUnicastEngine::Search(ProjectorList& found, Fill fill, CResult& result) {
    // Counting first lets `result` carry codes from earlier calls. True then means this search
    // added none.
    const std::size_t codesBefore = result.GetCodes().size();
    AddressQueue queue;
    {
        tavex::common::CSynchronizerLock lock(&m_synchronizer);
        m_collectedResult.Clear();
        // The queue lives on this stack frame. m_queue is set back to null before the frame ends,
        // so GetNextAddress never reaches a destroyed queue.
        m_queue = &queue;
    }
    // An abort seen here skips probing entirely. The copy below then hands out an empty list.
    if (fill(queue) == FillStatus::eFilled && !m_cancel.load()) {
        // Starting and joining run in separate loops so that all threads probe at once.
        for (auto& thread : m_probeThreads)
            thread->Start();
        for (auto& thread : m_probeThreads)
            thread->Join();
    }
    {
        tavex::common::CSynchronizerLock lock(&m_synchronizer);
        CProjector::CopyProjectorList(found, m_foundList);
        // Clearing the list lets the next search start empty, so duplicates are only filtered
        // within one search.
        CProjector::ClearProjectorList(m_foundList);
        if (!m_collectedResult.GetCodes().empty()) {
            result.Append(m_collectedResult);
            m_collectedResult.Clear();
        }
        m_queue = nullptr;
    }
    return result.GetCodes().size() == codesBefore;
}

void CUnicastEngine::Abort() {
    m_cancel.store(true);
}

void CUnicastEngine::ClearAbort() {
    m_cancel.store(false);
}

std::wstring CUnicastEngine::GetNextAddress() {
    tavex::common::CSynchronizerLock lock(&m_synchronizer);
    // Outside a search m_queue is null, so a thread gets an empty text and stops.
    return m_queue != nullptr ? m_queue->PopFront() : std::wstring();
}

void CUnicastEngine::OnProjectorFound(IProjector* projector) {
    std::unique_ptr<IProjector> found(projector);
    if (found == nullptr)
        return;
    tavex::common::CSynchronizerLock lock(&m_synchronizer);
    // For a duplicate address the unique_ptr frees the new record on return.
    if (CProjector::ContainsIPAddress(m_foundList, found.get()))
        return;
    // Ownership is released only after push_back succeeds, so a throwing push_back leaks nothing.
    m_foundList.push_back(found.get());
    found.release();
}

void CUnicastEngine::OnError(CResult result) {
    if (result.GetCodes().empty())
        return;
    tavex::common::CSynchronizerLock lock(&m_synchronizer);
    m_collectedResult.Append(std::move(result));
}

}  // namespace tavex::pathwick::model
