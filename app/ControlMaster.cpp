/*
 * Sits between the view and the model. Requests and notices arrive through the two monitors on the
 * callers' threads, under the master lock m_sync. Quick ones are answered there, and long ones are
 * wrapped in a CControlEvent and queued. Run takes one entry at a time on the controller thread,
 * records its id in m_handling, then releases the lock around Dispatch so that cancels and status
 * notices can pass meanwhile. Requests are refused until Activate or Run sets the running state.
 * Stop makes Run finalize the model and stop the update thread, and any entries still queued are
 * left unhandled.
 */
#include "app/ControlMaster.h"

#include <utility>
#include <vector>

#include "app/ControlEventID.h"
#include "common/Projector.h"
#include "common/log/AppLog.h"

namespace tavex::pathwick::controller {

using common::CProjector;
using common::CScopedProjectorList;
using tavex::common::CSynchronizerLock;
using tavex::common::kLogFatal;
using tavex::common::kLogTrace;

namespace {

// Result codes the controller raises itself.
constexpr std::int32_t kCodeInvalidParameter = 1;
constexpr std::int32_t kCodeException = 5;
constexpr std::int32_t kCodeUnexpectedEvent = 6;
// No wireless adapter: not worth telling the user when the settings are shown.
constexpr std::int32_t kCodeNoWirelessAdapter = 75;

}  // namespace

// Both monitors get this master as their link before any view or model is bound.
CControlMaster::CControlMaster()
    : m_modelMonitor(std::make_unique<CModelMonitor>(this)),
      m_viewMonitor(std::make_unique<CViewMonitor>(this)) {}

// Removes the view monitor from the update thread's listeners before the monitor is destroyed with
// this object; queued entries are dropped unhandled.
CControlMaster::~CControlMaster() {
    if (m_update != nullptr) {
        m_update->RemoveListener(m_viewMonitor.get());
    }
    m_queue.clear();
}

// The update thread is started only after the view monitor is registered as its listener.
bool CControlMaster::BindView(view::IView* view) {
    CSynchronizerLock lock(&m_sync);
    if (view == nullptr) {
        return false;
    }
    m_mainView = view->GetMainView();
    m_mainView->SetViewEventListener(m_viewMonitor.get());
    m_update = view->GetUpdate();
    m_update->AddListener(m_viewMonitor.get());
    m_update->Start();
    return true;
}

// Codes added here are cleared without reaching the view. After a failure the model interfaces
// stay null, and RequestStatus then answers nothing.
bool CControlMaster::StartupModel(model::IModel* model) {
    CSynchronizerLock lock(&m_sync);
    CResult result;
    if (model == nullptr) {
        SKV_LOG(kLogFatal, L"Invalid parameter. model=%p\n", static_cast<void*>(model));
        result.AddWithText(kCodeInvalidParameter, L"", nullptr);
        result.Clear();
        return false;
    }
    m_model = model;
    if (!m_model->Initialize(m_modelMonitor.get(), result)) {
        // The codes were logged as they were added; nothing is shown.
        result.Clear();
        return false;
    }
    m_settings = m_model->GetSettings();
    m_discovery = m_model->GetDiscovery();
    m_connect = m_model->GetConnect();
    result.Clear();
    return true;
}

// Stopping is final: neither Activate nor Run moves the state back to running.
void CControlMaster::Activate() {
    CSynchronizerLock lock(&m_sync);
    if (m_state.load() != eStateStopping) {
        m_state.store(eStateRunning);
    }
}

// Notify wakes Run if it is waiting on an empty queue, so it sees the stopping state at once.
void CControlMaster::Stop() {
    CSynchronizerLock lock(&m_sync);
    m_state.store(eStateStopping);
    m_sync.Notify();
}

void CControlMaster::CancelConnectionInPreparation() {
    std::int32_t handling = kNoEntry;
    {
        // Run records the entry it takes before it lets the lock go: under the lock the
        // record is never behind the queue.
        CSynchronizerLock lock(&m_sync);
        handling = m_handling.load();
    }
    // Also once stopping: the Connect being handled then is the last entry Run takes.
    if (handling == eEventConnect && m_connect != nullptr) {
        // The outcome of the cancel is discarded, since this path has no view to report to.
        CResult result;
        m_connect->CancelConnect(result);
    }
}

// Called both with and without the master lock. Without a bound main view the result is dropped.
void CControlMaster::ReportToView(const CResult& result) {
    if (m_mainView != nullptr) {
        m_mainView->ShowResult(result);
    }
}

// Entries are handled in the order they were queued.
void CControlMaster::Enqueue(std::unique_ptr<CControlEvent> entry) {
    m_queue.push_back(std::move(entry));
    m_sync.Notify();
}

unsigned int CControlMaster::Run(tavex::common::CThread* /*thread*/) {
    CSynchronizerLock lock(&m_sync);
    CResult result;
    // Normally set already by Activate; a Stop that came first is kept.
    if (m_state.load() != eStateStopping) {
        m_state.store(eStateRunning);
    }
    // The result is cleared on each pass, so codes from one entry never reach the report of the
    // next.
    for (;;) {
        result.Clear();
        if (m_state.load() == eStateStopping) {
            // Finalized without the lock: a model thread reporting now holds its own lock
            // while it waits for ours, and the stopping state turns it away at once.
            lock.Unlock();
            // The outcome of the model's finalization is not reported.
            if (m_model != nullptr) {
                try {
                    m_model->Finalize(result);
                } catch (...) {
                    SKV_LOG(kLogFatal, L"The exception event was caught.\n");
                }
                result.Clear();
            }
            if (m_update != nullptr) {
                m_update->Stop();
            }
            return 0;
        }
        // Wait gives up the lock until Enqueue or Stop notifies; the loop then checks the stopping
        // state before it looks at the queue again.
        if (m_queue.empty()) {
            m_sync.Wait();
            continue;
        }
        // Tells the catch block whether the lock had already been given up when the exception was
        // thrown.
        bool released = false;
        try {
            // Once popped, the entry is owned here, so it is freed when this pass ends even if
            // Dispatch throws.
            const std::unique_ptr<CControlEvent> entry = std::move(m_queue.front());
            m_queue.pop_front();
            // Recorded before the lock goes, so that an end taking the lock sees it.
            m_handling.store(entry->GetEventID());
            lock.Unlock();
            released = true;
            // Runs without the lock, so a model thread that reports through PostListEvent, and a
            // cancel from the view, are not blocked by a long model call.
            const bool known = Dispatch(*entry, result);
            m_handling.store(kNoEntry);
            // PostEvent queues any id. For example, PostEvent(eEventLoadProjectionHistory) queues
            // 17; Dispatch has no case for 17 and returns false, so code 6 is added and reported.
            if (!known) {
                SKV_LOG(kLogFatal, L"Unexpected error occurred. entry.GetEventID()=%d\n",
                        static_cast<int>(entry->GetEventID()));
                result.AddWithText(kCodeUnexpectedEvent, L"", nullptr);
            }
            // Only errors reach the view; a successful result is simply cleared on the next pass.
            if (result.IsError()) {
                ReportToView(result);
            }
            // The lock is taken again before the loop tests the state and the queue.
            lock.Lock();
            released = false;
        } catch (...) {
            // Cleared here too, so CancelConnectionInPreparation never cancels on behalf of an
            // entry that has already failed.
            m_handling.store(kNoEntry);
            SKV_LOG(kLogFatal, L"The exception event was caught.\n");
            result.AddWithText(kCodeException, L"", nullptr);
            try {
                ReportToView(result);
            } catch (...) {
                // A view that fails to take the result must not end the controller thread.
            }
            // Wait gives up one hold only, so the lock must be held exactly once again.
            if (released) {
                lock.Lock();
            }
        }
    }
}

// The scoped list owns the copies from GetProjectorList and clears them on return, whichever case
// used them.
bool CControlMaster::Dispatch(const CControlEvent& entry, CResult& result) {
    CScopedProjectorList projectors;
    projectors.get() = entry.GetProjectorList();
    // Only the ids listed here are valid in the queue. Each one maps to a single call on an
    // interface stored by StartupModel or BindView.
    switch (entry.GetEventID()) {
        case eEventUpdatedInfraProjectorList:
            m_update->UpdateInfraProjectorList(projectors.get());
            break;
        case eEventUpdatedAdHocProjectorList:
            m_update->UpdateAdHocProjectorList(projectors.get());
            break;
        case eEventConnect:
            m_connect->Connect(projectors.get(), result);
            break;
        case eEventDisconnect:
            m_connect->Disconnect(projectors.get(), result);
            break;
        case eEventResetConnectionSettings:
            m_connect->ResetConnectionSettings(result);
            break;
        case eEventFindInfraDevice:
            m_discovery->RequestFindInfraDevice(result);
            break;
        case eEventFindInfraDeviceInRange:
            // The two texts are the first and last address of the range, passed on as queued.
            m_discovery->RequestFindInfraDevice(entry.GetFirstText(), entry.GetSecondText(),
                                                result);
            break;
        case eEventFindInfraDeviceByList:
            m_discovery->RequestFindInfraDevice(projectors.get(), result);
            break;
        case eEventFindAdHocDevice:
            m_discovery->RequestFindAdHocDevice(result);
            break;
        case eEventExtractHelpFiles:
            m_settings->ExtractHelpFiles(result);
            break;
        case eEventPause:
            m_connect->Pause(result);
            break;
        case eEventResume:
            m_connect->Resume(result);
            break;
        default:
            return false;
    }
    return true;
}

// Rebuilds userSettings from copies of current, applies the stored port numbers, then combines the
// result with the settings loaded from the file.
void CControlMaster::RequestUserSettings(int /*id*/, ProjectorList& userSettings,
                                         ProjectorList& adapters, ProjectorList current) {
    CSynchronizerLock lock(&m_sync);
    if (!IsRunning()) {
        return;
    }
    // Copied first: the out-list may hold the very projectors of the current list.
    ProjectorList copies;
    CProjector::AppendProjectorList(copies, current);
    CProjector::ClearProjectorList(userSettings);
    userSettings.swap(copies);
    m_settings->ApplyPortNumbers(userSettings);

    CScopedProjectorList loaded;
    CResult result;
    if (!m_settings->LoadUserSettings(loaded.get(), result)) {
        ReportToView(result);
        return;
    }
    // With a nonempty list, MergeProjector is called with the first loaded projector and each
    // entry. With an empty list the loaded list is copied in whole. For example, two current
    // projectors and a file holding one still give two entries.
    if (!userSettings.empty()) {
        if (!loaded.get().empty() && loaded.get().front() != nullptr) {
            for (common::IProjector* projector : userSettings) {
                if (projector != nullptr) {
                    CProjector::MergeProjector(loaded.get().front(), projector);
                }
            }
        }
    } else {
        CProjector::AppendProjectorList(userSettings, loaded.get());
    }
    // Adapters are loaded only when ad hoc is available. A failure whose only code is
    // kCodeNoWirelessAdapter stays silent: codes {75} are not shown, while {75, 7} are reported,
    // and so is any set without 75.
    if (m_settings->IsAdHocAvailable() && !m_settings->LoadWirelessAdapterList(adapters, result)) {
        const std::vector<std::int32_t> codes = result.GetCodes();
        const bool onlyNoAdapter = codes.size() == 1 && codes.front() == kCodeNoWirelessAdapter;
        if (!codes.empty() && !onlyNoAdapter) {
            ReportToView(result);
        }
    }
    result.Clear();
}

// Storing and getting are served here under the lock. Every other id, including the model's list
// updates, is queued with deep copies, so the caller keeps its list.
void CControlMaster::PostListEvent(int id, ProjectorList& projectors) {
    CSynchronizerLock lock(&m_sync);
    if (!IsRunning()) {
        return;
    }
    if (id == eEventStoreUserSettings) {
        CResult result;
        // Port numbers are stored only after the user settings were stored successfully.
        if (m_settings->StoreUserSettings(projectors, result)) {
            m_settings->StorePortNumbers(projectors);
        } else {
            ReportToView(result);
        }
    } else if (id == eEventGetProjectorList) {
        m_connect->GetProjectorList(projectors);
    } else {
        Enqueue(std::make_unique<CControlEvent>(id, projectors));
    }
}

// Takes no lock, so a status notice is delivered even while another thread holds the master lock.
// Ids other than the four below are ignored.
void CControlMaster::NotifyStatus(int id, int value) {
    if (!IsRunning()) {
        return;
    }
    switch (id) {
        case eEventUpdatedConnectionStatus:
            m_update->UpdateConnectionStatus(value);
            break;
        case eEventUpdatedDisconnectionStatus:
            m_update->UpdateDisconnectionStatus(value);
            break;
        case eEventUpdatedResetConnectionStatus:
            m_update->UpdateResetConnectionStatus(value);
            break;
        case eEventUpdatedPauseResumeStatus:
            m_update->UpdatePauseResumeStatus(value);
            break;
        default:
            break;
    }
}

void CControlMaster::NotifyDiscoveryStatus(int /*id*/, int value) {
    if (IsRunning()) {
        m_update->UpdateDiscoveryStatus(value);
    }
}

void CControlMaster::NotifyProjectorList(int /*id*/, ProjectorList /*projectors*/) {
    // Nothing sends these any more; the list stays the caller's.
    CSynchronizerLock lock(&m_sync);
}

// The list, taken by value, is handed to the event, which makes its own deep copies.
void CControlMaster::RequestFindInfraDeviceByList(int id, ProjectorList projectors) {
    CSynchronizerLock lock(&m_sync);
    if (IsRunning()) {
        Enqueue(std::make_unique<CControlEvent>(id, std::move(projectors)));
    }
}

void CControlMaster::RequestFindInfraDeviceInRange(int id, std::wstring first, std::wstring last) {
    CSynchronizerLock lock(&m_sync);
    if (IsRunning()) {
        Enqueue(std::make_unique<CControlEvent>(id, std::move(first), std::move(last)));
    }
}

void CControlMaster::PostEvent(int id) {
    CSynchronizerLock lock(&m_sync);
    if (IsRunning()) {
        Enqueue(std::make_unique<CControlEvent>(id));
    }
}

void CControlMaster::PostProjectionEvent(int id) {
    PostEvent(id);
}

// Neither locks nor queues, so the cancel reaches the model while Run is inside the call it
// cancels. Results are discarded, and ids other than the two cancels are ignored.
void CControlMaster::RequestCancel(int id) {
    if (!IsRunning()) {
        return;
    }
    CResult result;
    if (id == eEventCancelDiscovery) {
        m_discovery->CancelDiscovery(result);
    } else if (id == eEventCancelConnect) {
        m_connect->CancelConnect(result);
    }
}

// Checks the model interfaces rather than the state, so it can answer before Activate. answer is
// left untouched for an unknown id.
void CControlMaster::RequestStatus(int id, bool& answer) {
    CSynchronizerLock lock(&m_sync);
    if (m_settings == nullptr || m_connect == nullptr) {
        return;  // the model is not there yet
    }
    CResult result;
    switch (id) {
        case eEventCheckAdHocAvailable:
            answer = m_settings->CheckAdHocAvailable(result);
            if (!answer) {
                // The message runs modally: the controller's thread, and an end of the session
                // that waits for it, must get the lock meanwhile.
                lock.Unlock();
                ReportToView(result);
                result.Clear();
                SKV_LOG(kLogTrace, L"\n");
                lock.Lock();
            }
            break;
        case eEventCheckAdHocSettingsExist:
            answer = m_settings->ExistClientWlanSettings();
            break;
        case eEventCheckSoundEnable:
            answer = m_connect->IsSoundEnable();
            break;
        case eEventSelectWirelessAdapter: {
            CScopedProjectorList adapters;
            answer = m_settings->SelectWirelessAdapter(adapters.get(), result);
            if (!answer) {
                lock.Unlock();
                ReportToView(result);
                result.Clear();
                SKV_LOG(kLogTrace, L"\n");
                lock.Lock();
            }
            break;
        }
        default:
            break;
    }
}

void CControlMaster::RequestConnectState(int /*id*/, int& state) {
    if (IsRunning()) {
        m_connect->GetState(state);
    }
}

void CControlMaster::RequestExtractHelpFiles(int id) {
    PostEvent(id);
}

// Unlike PostEvent, this also queues before Activate and refuses only once stopping.
void CControlMaster::RequestResetConnectionSettings(int id) {
    CSynchronizerLock lock(&m_sync);
    if (m_state.load() != eStateStopping) {
        Enqueue(std::make_unique<CControlEvent>(id));
    }
}

// Ids other than load and store leave done true, so nothing is reported.
void CControlMaster::RequestProjectionHistoryInfo(int id, CProjectionHistorySettings& history) {
    CSynchronizerLock lock(&m_sync);
    if (!IsRunning()) {
        return;
    }
    CResult result;
    bool done = true;
    if (id == eEventLoadProjectionHistory) {
        done = m_settings->LoadProjectionHistorySettings(history, result);
    } else if (id == eEventStoreProjectionHistory) {
        done = m_settings->StoreProjectionHistorySettings(history, result);
    }
    if (!done) {
        ReportToView(result);
        SKV_LOG(kLogTrace, L"\n");
    }
}

// Results from the model monitor are shown directly, on the thread that reports them.
void CControlMaster::ReportResult(int /*id*/, const CResult& result) {
    ReportToView(result);
}

}  // namespace tavex::pathwick::controller
