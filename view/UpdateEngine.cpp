/*
 * Carries model updates to the view. Projector lists are copied into owned items under one lock
 * and queued. The constructor has already started a worker thread, which takes the items one at a
 * time; each delivered list replaces the retained list of its kind and is passed to the update
 * listener. Status changes skip both the queue and the lock, and call the listener on the caller's
 * thread. Once the state is stopped, queueing and status forwarding end and the worker's loop
 * exits, so Stop must come before the join in the destructor.
 */
#include "view/UpdateEngine.h"

#include "common/Projector.h"

namespace tavex::pathwick::view {

using common::CProjector;
using tavex::common::CSynchronizerLock;

CUpdateEngine::CUpdateEngine(IUpdateEventListener* listener)
    : m_synchronizer(std::make_unique<tavex::common::CSynchronizerImpl>()),
      m_updateListener(listener) {
    m_thread = tavex::common::CThreadImpl::CreateInstance(this);
    m_thread->Start();
}

CUpdateEngine::~CUpdateEngine() {
    // The owner stops the engine first; stopping again here keeps the join from hanging.
    Stop();
    m_thread->Join();
    // Items still queued at the stop are never delivered; their projectors are released here along
    // with the retained lists.
    CProjector::ClearProjectorList(m_infraProjectors);
    CProjector::ClearProjectorList(m_adHocProjectors);
    for (auto& item : m_queue) {
        CProjector::ClearProjectorList(item->projectors);
    }
}

void CUpdateEngine::Start() {
    CSynchronizerLock lock(m_synchronizer.get());
    int expected = eCreated;
    // Only the first Start from the created state changes anything; after Stop the compare fails
    // and the state stays stopped.
    if (m_state.compare_exchange_strong(expected, eStarted)) {
        m_synchronizer->Notify();
    }
}

void CUpdateEngine::Stop() {
    CSynchronizerLock lock(m_synchronizer.get());
    m_state = eStopped;
    m_synchronizer->Notify();
}

void CUpdateEngine::Queue(const ProjectorList& projectors, int kind) {
    CSynchronizerLock lock(m_synchronizer.get());
    // Lists that arrive after Stop are dropped without being copied.
    if (IsStopped()) {
        return;
    }
    auto item = std::make_unique<UpdateItem>();
    item->kind = kind;
    CProjector::CopyProjectorList(item->projectors, projectors);
    m_queue.push_back(std::move(item));
    m_synchronizer->Notify();
}

void CUpdateEngine::UpdateInfraProjectorList(ProjectorList projectors) {
    Queue(projectors, UpdateItem::eInfrastructure);
}

void CUpdateEngine::UpdateAdHocProjectorList(ProjectorList projectors) {
    Queue(projectors, UpdateItem::eAdHoc);
}

void CUpdateEngine::UpdateDiscoveryStatus(int status) {
    if (!IsStopped() && m_updateListener != nullptr) {
        m_updateListener->OnUpdatedDiscoveryStatus(status);
    }
}

void CUpdateEngine::UpdateConnectionStatus(int status) {
    if (!IsStopped() && m_updateListener != nullptr) {
        m_updateListener->OnUpdatedConnectionStatus(status);
    }
}

void CUpdateEngine::UpdateDisconnectionStatus(int status) {
    if (!IsStopped() && m_updateListener != nullptr) {
        m_updateListener->OnUpdatedDisconnectionStatus(status);
    }
}

void CUpdateEngine::UpdateResetConnectionStatus(int status) {
    if (!IsStopped() && m_updateListener != nullptr) {
        m_updateListener->OnUpdatedResetConnectionStatus(status);
    }
}

void CUpdateEngine::UpdatePauseResumeStatus(int status) {
    if (!IsStopped() && m_updateListener != nullptr) {
        m_updateListener->OnUpdatedPauseResumeStatus(status);
    }
}

void CUpdateEngine::AddListener(IViewEventListener* listener) {
    CSynchronizerLock lock(m_synchronizer.get());
    m_viewListener = listener;
}

void CUpdateEngine::RemoveListener(IViewEventListener* listener) {
    CSynchronizerLock lock(m_synchronizer.get());
    // A different pointer leaves the current view listener in place, so removing a listener that
    // has already been replaced does nothing.
    if (m_viewListener == listener) {
        m_viewListener = nullptr;
    }
}

IViewEventListener* CUpdateEngine::GetViewEventListener() {
    CSynchronizerLock lock(m_synchronizer.get());
    return m_viewListener;
}

unsigned int CUpdateEngine::Run(tavex::common::CThread* /*thread*/) {
    // The lock spans the whole loop, so the listener callbacks below run while it is held; the
    // loop checks only for eStopped, never for eStarted.
    CSynchronizerLock lock(m_synchronizer.get());
    while (!IsStopped()) {
        if (m_queue.empty()) {
            m_synchronizer->Wait();
            continue;
        }
        std::unique_ptr<UpdateItem> item = std::move(m_queue.front());
        m_queue.pop_front();
        const int kind = item->kind;
        // The item's projectors pass through a local list so that the item can be destroyed before
        // the retained list of its kind is updated.
        ProjectorList local;
        CProjector::CopyProjectorList(local, item->projectors);
        CProjector::ClearProjectorList(item->projectors);
        item.reset();

        ProjectorList& retained =
            kind == UpdateItem::eAdHoc ? m_adHocProjectors : m_infraProjectors;
        CProjector::CopyProjectorList(retained, local);
        CProjector::ClearProjectorList(local);
        if (m_updateListener != nullptr) {
            // Pointers into the retained list: valid until the next delivery of this kind.
            const ProjectorList delivered(retained.begin(), retained.end());
            if (kind == UpdateItem::eAdHoc) {
                m_updateListener->OnUpdatedAdHocProjectorList(delivered);
            } else {
                m_updateListener->OnUpdatedInfraProjectorList(delivered);
            }
        }
    }
    return 0;
}

}  // namespace tavex::pathwick::view
