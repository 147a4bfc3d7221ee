#pragma once

#include <atomic>
#include <deque>
#include <memory>

#include "common/IView.h"
#include "common/util/Synchronizer.h"
#include "common/util/Thread.h"

namespace tavex::pathwick::view {

// A found list waiting for the view update thread; owns its projectors.
struct UpdateItem {
    enum Kind { eInfrastructure = 0, eAdHoc = 1 };
    ProjectorList projectors;
    int kind = eInfrastructure;
};

// The view's end of the model-to-view road: found lists are copied, queued and delivered by
// its own thread one at a time, oldest first; status notices pass through at once.
class CUpdateEngine : public tavex::common::IRunnable, public IUpdate {
public:
    enum State { eCreated = 0, eStarted = 1, eStopped = 2 };

    // The listener (not owned) receives every delivery; it may be null.
    explicit CUpdateEngine(IUpdateEventListener* listener);
    ~CUpdateEngine() override;
    CUpdateEngine(const CUpdateEngine&) = delete;
    CUpdateEngine& operator=(const CUpdateEngine&) = delete;

    void Start() override;
    void UpdateInfraProjectorList(ProjectorList projectors) override;
    void UpdateAdHocProjectorList(ProjectorList projectors) override;
    void UpdateDiscoveryStatus(int status) override;
    void UpdateConnectionStatus(int status) override;
    void UpdateDisconnectionStatus(int status) override;
    void UpdateResetConnectionStatus(int status) override;
    void UpdatePauseResumeStatus(int status) override;
    void Stop() override;
    void AddListener(IViewEventListener* listener) override;
    void RemoveListener(IViewEventListener* listener) override;

    unsigned int Run(tavex::common::CThread* thread) override;

    int GetState() const { return m_state.load(); }
    IViewEventListener* GetViewEventListener();

private:
    void Queue(const ProjectorList& projectors, int kind);
    bool IsStopped() const { return m_state.load() == eStopped; }

    std::atomic<int> m_state{eCreated};
    std::unique_ptr<tavex::common::CSynchronizerImpl> m_synchronizer;
    std::unique_ptr<tavex::common::CThread> m_thread;
    std::deque<std::unique_ptr<UpdateItem>> m_queue;
    IViewEventListener* m_viewListener = nullptr;
    IUpdateEventListener* m_updateListener;
    ProjectorList m_infraProjectors;
    ProjectorList m_adHocProjectors;
};

}  // namespace tavex::pathwick::view
