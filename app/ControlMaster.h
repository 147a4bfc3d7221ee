#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "app/ControlEvent.h"
#include "app/ModelMonitor.h"
#include "app/ViewMonitor.h"
#include "common/IController.h"
#include "common/IModel.h"
#include "common/IView.h"
#include "common/util/Synchronizer.h"
#include "common/util/Thread.h"

namespace tavex::pathwick::controller {

// Sits between the view and the model. Short requests and progress notices are answered on
// the caller's thread; long operations are queued for the controller thread (Run), which
// calls the model with the master lock released so that a cancel gets through.
class CControlMaster : public tavex::common::IRunnable, public IMonitorLink {
public:
    enum State : std::int32_t {
        eStateCreated = 0,
        eStateRunning = 3,
        eStateStopping = 4,
    };

    CControlMaster();
    CControlMaster(const CControlMaster&) = delete;
    CControlMaster& operator=(const CControlMaster&) = delete;
    ~CControlMaster() override;

    // Connects the view monitor to the main view and the view update thread, and starts the
    // latter. False for a null view.
    bool BindView(view::IView* view);
    // Initializes the model with the model monitor and keeps its interfaces.
    bool StartupModel(model::IModel* model);
    // Lets requests in; called before the controller thread starts, so nothing the view sends
    // while the thread is still starting is dropped. No effect once stopping.
    void Activate();
    // Makes Run finalize the model and end; entries still queued are not handled.
    void Stop();
    // Cancels the connection the controller thread is preparing, as the view's Cancel does;
    // nothing when it prepares none. For an end without the view; call it after Stop, which
    // keeps Run from taking a queued Connect once this has looked.
    void CancelConnectionInPreparation();

    std::int32_t GetState() const { return m_state.load(); }
    view::IViewEventListener* GetViewMonitor() { return m_viewMonitor.get(); }
    model::IModelEventListener* GetModelMonitor() { return m_modelMonitor.get(); }

    unsigned int Run(tavex::common::CThread* thread) override;

    void RequestUserSettings(int id, ProjectorList& userSettings, ProjectorList& adapters,
                             ProjectorList current) override;
    void PostListEvent(int id, ProjectorList& projectors) override;
    void NotifyStatus(int id, int value) override;
    void NotifyDiscoveryStatus(int id, int value) override;
    void NotifyProjectorList(int id, ProjectorList projectors) override;
    void RequestFindInfraDeviceByList(int id, ProjectorList projectors) override;
    void RequestFindInfraDeviceInRange(int id, std::wstring first, std::wstring last) override;
    void PostEvent(int id) override;
    void PostProjectionEvent(int id) override;
    void RequestCancel(int id) override;
    void RequestStatus(int id, bool& answer) override;
    void RequestConnectState(int id, int& state) override;
    void RequestExtractHelpFiles(int id) override;
    void RequestResetConnectionSettings(int id) override;
    void RequestProjectionHistoryInfo(int id, CProjectionHistorySettings& history) override;
    void ReportResult(int id, const CResult& result) override;

private:
    bool IsRunning() const { return m_state.load() == eStateRunning; }
    // Expects the master lock to be held.
    void Enqueue(std::unique_ptr<CControlEvent> entry);
    // Calls the model (or the view update thread) for one queued entry; false for an id that
    // is never queued.
    bool Dispatch(const CControlEvent& entry, CResult& result);
    void ReportToView(const CResult& result);

    tavex::common::CSynchronizerImpl m_sync;
    std::atomic<std::int32_t> m_state{eStateCreated};
    // The id of the entry Run is handling, kNoEntry between entries; set under the master lock.
    static constexpr std::int32_t kNoEntry = -1;
    std::atomic<std::int32_t> m_handling{kNoEntry};
    std::unique_ptr<CModelMonitor> m_modelMonitor;
    std::unique_ptr<CViewMonitor> m_viewMonitor;
    // Not owned. Set before the controller thread starts and the monitors are handed out.
    model::IDiscovery* m_discovery = nullptr;
    model::IConnect* m_connect = nullptr;
    model::ISettings* m_settings = nullptr;
    view::IMainView* m_mainView = nullptr;
    view::IUpdate* m_update = nullptr;
    model::IModel* m_model = nullptr;
    std::deque<std::unique_ptr<CControlEvent>> m_queue;
};

}  // namespace tavex::pathwick::controller
