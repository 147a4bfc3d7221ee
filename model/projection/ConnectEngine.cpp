/*
 * Runs projection to several projectors at once. Each fixed slot pairs a projector record with an
 * executor, and one screen capture feeds every projecting executor through its listener. Public
 * calls run on the caller's thread under the engine synchronizer. A worker thread (Run) does the
 * work that a state change asks for: matching projectors, pausing and resuming. Connect copies the
 * request into m_ProjectorList, initiates an executor per free slot, then sets eMatching. It waits
 * until the capability callbacks and failed start requests have brought m_nRemainingResponseCount
 * to zero, then restarts the capture if its size or options changed. CancelConnect takes only
 * m_cancelMutex, so it can reach executors while Connect waits.
 */
#include "model/projection/ConnectEngine.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "common/log/AppLog.h"
#include "model/projection/ConnectEngineAdapters.h"

namespace tavex::pathwick::model {

using common::CProjector;
using common::DisplayResolution;
using tavex::common::CSynchronizerLock;
using enum tavex::common::LogLevel;

namespace {

// Status codes handed to the listener's connection, disconnection and pause/resume callbacks.
constexpr int kNoticeStarted = 1;
constexpr int kNoticeWaitingForCapabilities = 2;
constexpr int kNoticeCapabilitiesIn = 4;
constexpr int kNoticeRestarting = 11;
constexpr int kNoticeFailed = 8;
constexpr int kNoticeDone = 9;

// Kept after a successful disconnect, with the engine lock released, before the done notice is
// sent.
constexpr std::chrono::milliseconds kDisconnectPause{3000};
// How long the end of the program waits for the jobs that a cancelled connection left to be
// deleted once their POST is answered.
constexpr std::chrono::milliseconds kLateJobEndBound{5000};

bool HasCodes(const CResult& result) {
    return !result.GetCodes().empty();
}

}  // namespace

CConnectEngine::CConnectEngine(INetworkSettings* networkSettings, ISettings* settings)
    : CConnectEngine(networkSettings, settings, MakeDefaultConnectEngineParts()) {}

CConnectEngine::CConnectEngine(INetworkSettings* networkSettings, ISettings* settings,
                               ConnectEngineParts parts)
    : m_pSynchronizer(std::make_unique<tavex::common::CSynchronizerImpl>()),
      m_pConnectSynchronizer(std::make_unique<tavex::common::CSynchronizerImpl>()),
      m_pSettings(settings),
      m_pNetworkSettings(networkSettings),
      m_ScreenCapture(std::move(parts.captureBridge)),
      m_DisplayController(std::move(parts.display)),
      m_Sleeper(std::move(parts.sleeper)),
      m_DisplayTarget(common::GetWxgaResolution()) {
    // The sleeper may be empty; Sleep then uses the real thread sleep.
    if (!parts.executorFactory || !m_ScreenCapture || !m_DisplayController) {
        throw std::invalid_argument("connection engine parts missing");
    }
    // Every slot gets its own empty projector record and executor, which keep this engine as their
    // owner.
    for (Slot& slot : m_Executors) {
        slot.projector.reset(CProjector::CreateProjector());
        slot.executor = parts.executorFactory(this);
        if (!slot.executor) {
            throw std::invalid_argument("no projection executor");
        }
    }
    // The thread starts last, so Run never sees a half-built engine.
    m_pThread = tavex::common::CThreadImpl::CreateInstance(this);
    m_pThread->Start();
}

CConnectEngine::~CConnectEngine() {
    {
        // Finalize sets eFinalized and notifies, which makes Run return; Join below relies on
        // that.
        CSynchronizerLock lock(m_pSynchronizer.get());
        if (!m_bFinalized) {
            CResult result;
            Finalize(result);
        }
    }
    CProjector::ClearProjectorList(m_ProjectorList.get());
    // Executors are terminated only after Finalize has stopped their projections.
    for (Slot& slot : m_Executors) {
        slot.executor->Terminate();
        slot.executor.reset();
        slot.projector.reset();
    }
    m_pThread->Join();
}

// ---- engine thread -------------------------------------------------------------------------

bool CConnectEngine::HasRunWork() const {
    // Only these states keep Run waiting. A paused engine has work only while the pause request is
    // pending, so Run handles a pause once and then waits again.
    switch (m_eState.load()) {
        case eCreated:
        case eReady:
            return false;
        case ePaused:
            return m_bPausePending;
        default:
            return true;
    }
}

// Run holds the engine lock except while waiting and while calling listeners. Each pass handles
// the current state once, then reports. A thread error, a report from pause or resume, or a
// pause/resume status is delivered with the lock released, so listeners run without the engine
// lock held.
unsigned int CConnectEngine::Run(tavex::common::CThread* /*thread*/) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    for (;;) {
        CResult result;
        // The state says whether there is work, so a wake-up taken by Connect's wait is
        // never lost here.
        while (!HasRunWork()) {
            m_pSynchronizer->Wait();
        }
        PendingReport report;
        const int state = m_eState;
        switch (state) {
            case eMatching:
                MatchProjectors(result);
                // Matching is done once per connect; Connect's wait then ends through the counter,
                // not through this state.
                m_eState = eReady;
                break;
            case eResumeRequested:
                // A resume that failed leaves the projection paused: nothing streams.
                m_eState = ResumeProjection(result, report) ? eReady : ePaused;
                break;
            case ePaused:
                m_bPausePending = false;
                // A successful pause leaves the state at ePaused, now with no pending flag, so the
                // thread waits for Resume.
                if (!PauseProjection(result, report)) {
                    m_eState = eReady;
                }
                break;
            case eFinalized:
                return 0;
            default:
                SKV_LOG(kLogFatal, L"Invalid state. m_eState = %d\n", state);
                result.AddWithText(6, L"", nullptr);
                break;
        }
        const bool error = result.IsError();
        if (error) {
            // Any error returns the engine to eReady, whatever the step had set.
            m_eState = eReady;
        }
        if (error || report.hasResult || report.pauseResumeStatus != 0) {
            lock.Unlock();
            IModelEventListener* listener = m_pEventListener;
            if (listener != nullptr && report.hasResult) {
                listener->OnResult(kModelResultEvent, report.result);
            }
            if (report.pauseResumeStatus != 0) {
                NotifyPauseResume(report.pauseResumeStatus);
            }
            if (listener != nullptr && error) {
                listener->OnResult(kModelResultEvent, result);
            }
            lock.Lock();
        }
    }
}

bool CConnectEngine::MatchProjectors(CResult& result) {
    for (Slot& slot : m_Executors) {
        // Only projectors still in m_ProjectorList, the ones this connect added, get a start
        // request; slots already projecting were removed from that list earlier.
        if (slot.projector->IsEmpty()) {
            continue;
        }
        const auto match = std::find_if(
            m_ProjectorList.get().begin(), m_ProjectorList.get().end(), [&](const IProjector* p) {
                return CProjector::IsSameProjector(slot.projector.get(), p);
            });
        if (match == m_ProjectorList.get().end()) {
            continue;
        }
        CResult startResult;
        if (!slot.executor->StartRequest(startResult)) {
            // This executor will not answer: count its failure as its answer.
            SKV_LOG(kLogTrace, L"\n");
            if (!HasCodes(startResult)) {
                startResult.Add(71, slot.projector.get());
            }
            // The failure is recorded as a capability error and counted as an answer, and the
            // notify wakes Connect's wait to recheck the counter.
            m_CapabilityErrors.Append(startResult);
            CProjector::RemoveProjector(slot.projector.get(), m_ProjectorList.get(), true);
            if (m_nRemainingResponseCount > 0) {
                --m_nRemainingResponseCount;
            }
            m_pSynchronizer->Notify();
        }
    }
    (void)result;
    return true;
}

// ---- IConnect ------------------------------------------------------------------------------

bool CConnectEngine::Initiate(CResult& result) {
    // Allowed only once, from eCreated; a failed capture initiate is logged but still leaves the
    // engine eReady.
    CSynchronizerLock lock(m_pSynchronizer.get());
    if (m_eState != eCreated) {
        SKV_LOG(kLogFatal, L"Invalid status. Status=%d\n", m_eState.load());
        result.Add(2, nullptr);
        return false;
    }
    CResult captureResult;
    if (!m_ScreenCapture->Initiate(captureResult)) {
        SKV_LOG(kLogTrace, L"\n");
    }
    m_eState = eReady;
    m_pSynchronizer->Notify();
    return true;
}

bool CConnectEngine::Connect(ProjectorList projectors, CResult& result) {
    // The connect synchronizer serializes Connect calls; the engine lock is taken second and is
    // released only inside the capability wait.
    CSynchronizerLock connectLock(m_pConnectSynchronizer.get());
    CSynchronizerLock lock(m_pSynchronizer.get());

    SKV_LOG(kLogTimestamp, L"Connect Start !\n");
    SKV_LOG(kLogTrace, L"--- Connect() was started. ---\n");
    // A cancel left over from an earlier connect is cleared here; CancelConnect sets it again at
    // any later point.
    m_bCancel = false;
    NotifyConnection(kNoticeStarted);
    if (!CheckConnectRequest(projectors, result) || !LoadConnectSettings(projectors, result)) {
        return false;
    }
    if (m_bCancel) {
        // Nothing of this request was started: what the list holds still projects.
        CProjector::ClearProjectorList(m_ProjectorList.get());
        Cancel(result);
        return false;
    }
    CaptureSize before;
    const bool connected = ConnectProjectors(projectors, before, result);
    EndConnecting();
    // EndConnecting runs before this check, so CancelConnect no longer reaches executors once
    // Connect is tearing down.
    if (!connected || m_bCancel) {
        Cancel(result);
        return false;
    }
    m_bConnected = true;
    SKV_LOG(kLogTimestamp, L"Connect End !\n");
    NotifyConnection(kNoticeCapabilitiesIn);

    // False means size and options are all unchanged, so the running capture carries on and no
    // restart happens.
    if (!TakeCaptureOptions(projectors, before)) {
        PrintConnectInformation();
        NotifyConnection(kNoticeDone);
        SKV_LOG(kLogTrace, L"--- Connect() was completed. (Same capture parameters.) ---\n");
        return true;
    }
    return RestartCapture(before, result);
}

bool CConnectEngine::CancelConnect(CResult& result) {
    // The state is read without the engine lock, so this call is not blocked while Connect waits
    // for capabilities.
    const int state = m_eState;
    if (state != eMatching && state != eReady) {
        SKV_LOG(kLogFatal, L"Invalid status. State=%d\n", state);
        result.Add(2, nullptr);
        return false;
    }
    // The executors being connected stop at once: a request in flight is aborted, and so is
    // the wait between the requests of a projector waking up.
    std::lock_guard<std::mutex> cancelLock(m_cancelMutex);
    m_bCancel = true;
    for (std::size_t i = 0; i < m_Executors.size(); ++i) {
        // Only executors that BeginConnecting flagged are cancelled; the flag and m_bCancel change
        // under the same mutex.
        if (m_bConnecting[i]) {
            m_Executors[i].executor->CancelConnection();
        }
    }
    return true;
}

bool CConnectEngine::Disconnect(ProjectorList projectors, CResult& result) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    SKV_LOG(kLogTimestamp, L"Disconnect Start !\n");
    NotifyDisconnection(kNoticeStarted);
    if (m_eState != eReady && m_eState != ePaused) {
        SKV_LOG(kLogFatal, L"Invalid status. Status=%d\n", m_eState.load());
        result.Add(2, nullptr);
        NotifyDisconnection(kNoticeFailed);
        return false;
    }
    // An empty list is not an error: done is reported and nothing changes.
    if (projectors.empty()) {
        NotifyDisconnection(kNoticeDone);
        return true;
    }
    bool outcome = true;
    for (const IProjector* projector : projectors) {
        if (projector == nullptr) {
            SKV_LOG(kLogFatal, L"projector == NULL Invalid parameter.\n");
            result.Add(1, nullptr);
            NotifyDisconnection(kNoticeFailed);
            return false;
        }
        for (Slot& slot : m_Executors) {
            // Every slot holding the projector is handled. A slot not yet projecting is freed
            // without a stop request.
            if (slot.projector->IsEmpty() ||
                !CProjector::IsSameProjector(slot.projector.get(), projector)) {
                continue;
            }
            if (slot.executor->IsProjecting()) {
                m_ScreenCapture->RemoveListener(slot.executor.get());
                CResult stopResult;
                if (!slot.executor->StopRequest(stopResult)) {
                    // Code 83 is added only when result carries no code yet, so the first
                    // explanation is kept.
                    if (!HasCodes(result)) {
                        result.Add(83, projector);
                    }
                    outcome = false;
                }
            }
            FreeSlot(slot);
        }
    }
    // Capture, ad hoc network and display are undone only when no executor projects any more; a
    // partial disconnect leaves them running.
    if (AreAllExecutorsIdle()) {
        if (!m_ScreenCapture->StopCapture(result)) {
            SKV_LOG(kLogTrace, L"\n");
            outcome = false;
        }
        if (m_bAdHocProjection) {
            if (!FinalizeAdHocProjection(result)) {
                // A failed ad hoc teardown replaces all earlier codes with code 65 naming the
                // adapter.
                result.Clear();
                result.AddWithText(65, m_strAdapterName, nullptr);
                outcome = false;
            }
            m_bAdHocProjection = false;
        }
        RestoreDisplay();
        m_bConnected = false;
    }
    SKV_LOG(kLogTimestamp, L"Disconnect End !\n");
    // The lock is released before the pause, so other calls are not blocked for the three seconds.
    lock.Unlock();
    if (outcome) {
        Sleep(kDisconnectPause);
        NotifyDisconnection(kNoticeDone);
    } else {
        NotifyDisconnection(kNoticeFailed);
    }
    return outcome;
}

bool CConnectEngine::Pause(CResult& result) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    if (m_eState != eReady) {
        SKV_LOG(kLogFatal, L"Invalid status. Status=%d\n", m_eState.load());
        result.Add(2, nullptr);
        return false;
    }
    // The pause itself runs on the engine thread; m_bPausePending makes HasRunWork see it.
    m_eState = ePaused;
    m_bPausePending = true;
    m_pSynchronizer->Notify();
    return true;
}

bool CConnectEngine::Resume(CResult& result) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    if (m_eState != ePaused) {
        SKV_LOG(kLogFatal, L"Invalid status. Status=%d\n", m_eState.load());
        result.Add(2, nullptr);
        return false;
    }
    // Resume work also runs on the engine thread; a failure there returns the state to ePaused.
    m_eState = eResumeRequested;
    m_bPausePending = false;
    m_pSynchronizer->Notify();
    return true;
}

bool CConnectEngine::Finalize(CResult& result) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    if (m_bFinalized) {
        return true;
    }
    // The deadline is taken once, before disconnecting, so all executors together wait at most 5
    // seconds, not 5 seconds each.
    const auto lateJobsDeadline = std::chrono::steady_clock::now() + kLateJobEndBound;
    m_ScreenCapture->StopQualityBalancer();
    const bool outcome = AllDisconnectProjector(result);
    for (Slot& slot : m_Executors) {
        slot.executor->AwaitLateJobEnds(lateJobsDeadline);
    }
    CResult captureResult;
    m_ScreenCapture->Finalize(captureResult);
    // eFinalized is what makes Run leave its loop; the notify wakes it to see that.
    m_eState = eFinalized;
    m_bFinalized = true;
    m_pSynchronizer->Notify();
    return outcome;
}

void CConnectEngine::GetState(int& state) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    // Maps internal states to outside codes: ready 5, paused 6, every other state 0.
    switch (m_eState.load()) {
        case eReady:
            state = 5;
            break;
        case ePaused:
            state = 6;
            break;
        default:
            state = 0;
            break;
    }
}

void CConnectEngine::GetProjectorList(ProjectorList& projectors) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    // New copies are appended to the caller's list; the list is not cleared first.
    for (const Slot& slot : m_Executors) {
        if (!slot.projector->IsEmpty()) {
            IProjector* copy = CProjector::CreateProjector();
            CProjector::CopyProjector(slot.projector.get(), copy);
            projectors.push_back(copy);
        }
    }
}

bool CConnectEngine::IsSoundEnable() {
    if (m_pSettings == nullptr) {
        return false;
    }
    common::CScopedProjectorList settings;
    CResult result;
    if (!m_pSettings->LoadUserSettings(settings.get(), result) || settings.get().empty() ||
        settings.get().front() == nullptr) {
        return false;
    }
    // Sound needs the first saved user setting, a live connection and the sound option of the
    // current capture.
    return settings.get().front()->GetSound() && m_bConnected && m_bSound;
}

void CConnectEngine::AddListener(IModelEventListener* listener) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    if (listener == nullptr) {
        return;
    }
    // A single listener is kept; a new one replaces the old and is handed to every executor.
    m_pEventListener = listener;
    for (Slot& slot : m_Executors) {
        slot.executor->SetEventListener(listener);
    }
}

void CConnectEngine::RemoveListener(IModelEventListener* listener) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    // Only the current listener can be removed; any other pointer is ignored.
    if (listener == nullptr || listener != m_pEventListener) {
        return;
    }
    for (Slot& slot : m_Executors) {
        slot.executor->ResetEventListener(listener);
    }
    m_pEventListener = nullptr;
}

// ---- IProjectorEventListener ---------------------------------------------------------------

void CConnectEngine::OnCapabilityResponse(DisplayResolution capability) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    // Model type and capture resolution keep the smallest value over all answers of one connect,
    // starting from type 3 and an empty resolution when not connected.
    m_nProjectorModelType =
        std::min(m_nProjectorModelType, common::GetProjectorModelType(capability.model));
    common::KeepSmallerResolution(capability, m_CaptureResolution);
    int width = static_cast<int>(m_CaptureResolution.width);
    int height = static_cast<int>(m_CaptureResolution.height);
    // A zero in either side makes both zero, so no half-set size reaches StartCapture.
    if (width == 0 || height == 0) {
        width = 0;
        height = 0;
    }
    // For model type 3 or higher, a width of 1024 is raised to 1280x800. A 1024x768 answer from a
    // type 3 projector thus captures at 1280x800.
    if (m_nProjectorModelType >= 3 && width == 1024) {
        width = 1280;
        height = 800;
    }
    m_nCaptureWidth = width;
    m_nCaptureHeight = height;
    // The counter stops at zero, so an answer beyond the count cannot drive it negative.
    if (m_nRemainingResponseCount > 0) {
        --m_nRemainingResponseCount;
    }
    m_pSynchronizer->Notify();
}

void CConnectEngine::OnCapabilityErrorResponse(CResult result) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    if (HasCodes(result)) {
        m_CapabilityErrors.Append(result);
    }
    common::CScopedProjectorList failed;
    // Every projector named in the errors gathered so far is taken out of the connect list,
    // earlier ones included.
    failed.get() = m_CapabilityErrors.GetProjectors();
    for (const IProjector* projector : failed.get()) {
        if (projector != nullptr) {
            CProjector::RemoveProjector(projector, m_ProjectorList.get(), true);
        }
    }
    if (m_nRemainingResponseCount > 0) {
        --m_nRemainingResponseCount;
    }
    m_pSynchronizer->Notify();
}

void CConnectEngine::OnProjectionError(CResult result) {
    // Called without the engine lock; the listener pointer is read once, so a concurrent change
    // cannot swap it between the check and the call.
    IModelEventListener* listener = m_pEventListener;
    if (listener != nullptr) {
        listener->OnResult(kModelResultEvent, result);
    }
}

// ---- steps ---------------------------------------------------------------------------------

bool CConnectEngine::CheckConnectRequest(const ProjectorList& projectors, CResult& result) {
    // Each rejection sends the failed notice before returning, so Connect can return without
    // notifying again.
    if (m_eState != eReady && m_eState != ePaused) {
        NotifyConnection(kNoticeFailed);
        SKV_LOG(kLogFatal, L"Invalid status. State=%d\n", m_eState.load());
        result.Add(2, nullptr);
        return false;
    }
    if (projectors.empty()) {
        NotifyConnection(kNoticeFailed);
        SKV_LOG(kLogError, L"The projector list is empty.\n");
        result.Add(54, nullptr);
        return false;
    }
    if (std::find(projectors.begin(), projectors.end(), nullptr) != projectors.end()) {
        NotifyConnection(kNoticeFailed);
        SKV_LOG(kLogFatal, L"Invalid parameter is projector list.\n");
        result.Add(1, nullptr);
        return false;
    }
    return true;
}

bool CConnectEngine::LoadConnectSettings(ProjectorList& projectors, CResult& result) {
    const std::size_t codesBefore = result.GetCodes().size();
    if (!LoadSettings(projectors, m_pSettings, result)) {
        // When LoadSettings fails without adding a code, code 1 is added so the caller still gets
        // a reason.
        if (result.GetCodes().size() == codesBefore) {
            result.Add(1, nullptr);
        }
        NotifyConnection(kNoticeFailed);
        return false;
    }
    SKV_LOG(kLogTrace, L"--- LoadSettings() was completed. ---\n");
    CProjector::PrintProjectorListInformation(projectors);
    return true;
}

bool CConnectEngine::ConnectProjectors(const ProjectorList& projectors, CaptureSize& before,
                                       CResult& result) {
    // Same projectors on the same ports: before is the current size, so only option changes can
    // trigger a restart.
    if (HasSameProjectorList(projectors)) {
        SKV_LOG(kLogTrace, L"--- Connect() was completed. (HasSameProjectorList() is true) ---\n");
        before = {m_nCaptureWidth, m_nCaptureHeight};
        return true;
    }
    before = TakeProjectorList(projectors);
    if (m_bCancel || !StartConnection(result)) {
        return false;
    }
    SKV_LOG(kLogTrace, L"--- StartConnection() was successful. ---\n");
    return CollectCapabilities(result);
}

CConnectEngine::CaptureSize CConnectEngine::TakeProjectorList(const ProjectorList& projectors) {
    CProjector::CopyProjectorList(m_ProjectorList.get(), projectors);
    // Not connected: there is no earlier capture, so before is 0x0 and the capability answers set
    // the size from nothing.
    if (!m_bConnected) {
        m_nCaptureWidth = 0;
        m_nCaptureHeight = 0;
        return {};
    }
    for (Slot& slot : m_Executors) {
        // A projecting slot is already served, so it is not connected again. Every other slot is
        // freed for this connect.
        if (slot.executor->IsProjecting()) {
            // Already served.
            CProjector::RemoveProjector(slot.projector.get(), m_ProjectorList.get(), true);
        } else {
            CProjector::ResetProjector(slot.projector.get());
        }
    }
    return {m_nCaptureWidth, m_nCaptureHeight};
}

bool CConnectEngine::CollectCapabilities(CResult& result) {
    if (!m_bConnected) {
        m_CaptureResolution = DisplayResolution{};
        m_nProjectorModelType = 3;
    }
    // One answer is awaited per projector left in the list after StartConnection. An empty list
    // awaits none, and the wait below does not block.
    m_nRemainingResponseCount = static_cast<int>(m_ProjectorList.get().size());
    m_eState = eMatching;
    NotifyConnection(kNoticeWaitingForCapabilities);
    m_pSynchronizer->Notify();
    // Wait releases the engine lock, which lets the engine thread and the capability callbacks run
    // and decrement the counter.
    while (m_nRemainingResponseCount != 0) {
        m_pSynchronizer->Wait();
        SKV_LOG(kLogTrace,
                L"--- Waiting for capability response. m_nRemainingResponseCount=%d ---\n",
                m_nRemainingResponseCount);
    }
    result.Append(m_CapabilityErrors);
    EndFailedProjections(m_CapabilityErrors);
    // Errors are moved into result before clearing, so the next connect starts with none.
    m_CapabilityErrors.Clear();
    if (!m_bConnected && m_ProjectorList.get().empty()) {
        // No projector answered and none projected before: nothing to project to.
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    return true;
}

bool CConnectEngine::TakeCaptureOptions(const ProjectorList& projectors,
                                        const CaptureSize& before) {
    const bool oldHighResolution = m_bHighResolution;
    const bool oldSound = m_bSound;
    const IProjector* first = projectors.front();
    m_bHighResolution = first->GetHighResolution();
    // Sound is used only for a single projector: a request for two projectors captures without
    // sound whatever their settings.
    m_bSound = projectors.size() == 1 ? first->GetSound() : false;
    return m_nCaptureWidth != before.width || m_nCaptureHeight != before.height ||
           m_bHighResolution != oldHighResolution || m_bSound != oldSound;
}

bool CConnectEngine::RestartCapture(const CaptureSize& before, CResult& result) {
    // A 0x0 before size means no capture was running, so there is nothing to stop.
    if (before.width != 0 || before.height != 0) {
        if (!m_ScreenCapture->StopCapture(result)) {
            SKV_LOG(kLogTrace, L"\n");
            Cancel(result);
            return false;
        }
    }
    NotifyConnection(kNoticeRestarting);
    if (m_bCancel) {
        Cancel(result);
        return false;
    }
    // The display is switched to the WXGA target only without high resolution; m_bDisplayChanged
    // lets RestoreDisplay undo it later.
    if (!m_bHighResolution) {
        m_bDisplayChanged = true;
        CResult displayResult;
        m_DisplayController->ChangeSystemCapability(m_DisplayTarget, displayResult);
    }
    NotifyConnection(kNoticeDone);
    // Every projector may have been dropped by capability errors, so there is nothing to capture
    // for.
    if (m_ProjectorList.get().empty()) {
        return false;
    }
    if (result.IsError()) {
        // Projectors named in errors stop receiving frames before the capture starts.
        DetachFailedProjectors(result);
    }
    if (!StartCapture(result)) {
        SKV_LOG(kLogTrace, L"\n");
        result.Add(58, nullptr);
        Cancel(result);
        return false;
    }
    SKV_LOG(kLogTrace, L"--- StartCapture() was successful. ---\n");
    PrintConnectInformation();
    SKV_LOG(kLogTrace, L"--- Connect() was completed. ---\n");
    return true;
}

void CConnectEngine::DetachFailedProjectors(const CResult& result) {
    ForEachSlotNamedIn(result,
                       [&](Slot& slot) { m_ScreenCapture->RemoveListener(slot.executor.get()); });
}

void CConnectEngine::ForEachSlotNamedIn(const CResult& result,
                                        const std::function<void(Slot&)>& act) {
    common::CScopedProjectorList named;
    // The projectors named in the result are copied into a scoped list, which is released when
    // this call returns.
    named.get() = result.GetProjectors();
    for (const IProjector* projector : named.get()) {
        for (Slot& slot : m_Executors) {
            if (projector != nullptr &&
                CProjector::IsSameProjector(slot.projector.get(), projector)) {
                act(slot);
            }
        }
    }
}

bool CConnectEngine::StartConnection(CResult& result) {
    ProjectorList& list = m_ProjectorList.get();
    // With an ad hoc projection already running, the list is emptied, so nothing is initiated and
    // CollectCapabilities awaits no answer.
    if (m_bConnected && m_bAdHocProjection) {
        // An ad hoc projection admits no second projector; none of these is awaited.
        CProjector::ClearProjectorList(list);
        return true;
    }
    if (list.empty()) {
        return true;
    }
    // The first projector alone decides ad hoc mode, by having an SSID.
    m_bAdHocProjection = !list.front()->IsSSIDEmpty();
    if (m_bAdHocProjection && !InitializeAdHocProjection(list.front(), result)) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    std::size_t tried = 0;
    std::size_t failed = 0;
    for (auto it = list.begin(); it != list.end();) {
        if (m_bCancel) {
            SKV_LOG(kLogTrace, L"--- Connection was cancelled. ---\n");
            return false;
        }
        const auto freeSlot = std::find_if(m_Executors.begin(), m_Executors.end(),
                                           [](const Slot& s) { return s.projector->IsEmpty(); });
        // With every slot occupied, a projector is deleted from the list, so it is neither started
        // nor counted in the awaited answers.
        if (freeSlot == m_Executors.end()) {
            // No executor left: this projector is not started and not awaited.
            delete *it;
            it = list.erase(it);
            continue;
        }
        if (!BeginConnecting(static_cast<std::size_t>(freeSlot - m_Executors.begin()))) {
            SKV_LOG(kLogTrace, L"--- Connection was cancelled. ---\n");
            return false;
        }
        ++tried;
        // On success the projector is copied into the slot, which occupies it for the next search,
        // and the executor starts receiving capture frames.
        if (freeSlot->executor->Initiate(*it, result)) {
            CProjector::CopyProjector(*it, freeSlot->projector.get());
            m_ScreenCapture->AddListener(freeSlot->executor.get());
            ++it;
        } else {
            if (!HasCodes(result)) {
                result.Add(71, *it);
            }
            delete *it;
            it = list.erase(it);
            ++failed;
        }
    }
    // Failure only when every tried projector failed. Three tried with one initiated succeeds. A
    // list where no projector found a slot tries none and returns true.
    if (tried > 0 && failed == tried) {
        if (!HasCodes(result)) {
            result.Add(57, nullptr);
        }
        if (m_bAdHocProjection) {
            FinalizeAdHocProjection(result);
            m_bAdHocProjection = false;
        }
        return false;
    }
    return true;
}

bool CConnectEngine::BeginConnecting(std::size_t slot) {
    // The check and the flag change under the same mutex as CancelConnect, so a cancel either sees
    // this slot flagged or is seen here.
    std::lock_guard<std::mutex> cancelLock(m_cancelMutex);
    if (m_bCancel) {
        return false;
    }
    // ResetCancel clears a cancel left on the executor from an earlier attempt.
    m_Executors[slot].executor->ResetCancel();
    m_bConnecting[slot] = true;
    return true;
}

void CConnectEngine::EndConnecting() {
    std::lock_guard<std::mutex> cancelLock(m_cancelMutex);
    m_bConnecting.fill(false);
}

bool CConnectEngine::HasSameProjectorList(const ProjectorList& projectors) {
    const bool projecting = std::any_of(m_Executors.begin(), m_Executors.end(),
                                        [](const Slot& s) { return s.executor->IsProjecting(); });
    // Only a running projection with a non-empty request can match.
    if (!projecting || projectors.empty()) {
        return false;
    }
    std::size_t occupied = 0;
    for (const Slot& slot : m_Executors) {
        if (slot.projector->IsEmpty()) {
            continue;
        }
        ++occupied;
        const IProjector* found = CProjector::FindProjector(projectors, slot.projector.get());
        // Each occupied slot must appear in the request on the same port, and the counts must
        // agree. With slots A and B, a request for A and B matches, and a request for A, B and C
        // does not.
        if (found == nullptr || found->GetPort() != slot.projector->GetPort()) {
            return false;
        }
    }
    return projectors.size() == occupied;
}

bool CConnectEngine::Cancel(CResult& result) {
    NotifyConnection(kNoticeRestarting);
    // A cancel asked for by the user is not an error, so codes gathered so far are dropped.
    if (m_bCancel) {
        result.Clear();
    }
    bool outcome = true;
    for (Slot& slot : m_Executors) {
        // Only slots whose projector is still in m_ProjectorList are stopped. Projections running
        // before this connect were removed from that list, so they carry on.
        if (slot.projector->IsEmpty() ||
            !CProjector::ContainsProjector(m_ProjectorList.get(), slot.projector.get())) {
            continue;
        }
        m_ScreenCapture->RemoveListener(slot.executor.get());
        if (!slot.executor->StopRequest(result)) {
            outcome = false;
        }
        FreeSlot(slot);
    }
    // As in Disconnect, shared resources are torn down only when nothing projects any more.
    if (AreAllExecutorsIdle()) {
        if (!m_ScreenCapture->StopCapture(result)) {
            outcome = false;
        }
        if (m_bAdHocProjection) {
            FinalizeAdHocProjection(result);
            m_bAdHocProjection = false;
        }
        RestoreDisplay();
        m_bConnected = false;
    }
    NotifyConnection(kNoticeFailed);
    return outcome;
}

bool CConnectEngine::AllDisconnectProjector(CResult& result) {
    bool outcome = true;
    // Slots are visited only if some executor projects. Every visited slot loses its capture
    // listener, occupied or not.
    if (!AreAllExecutorsIdle()) {
        for (Slot& slot : m_Executors) {
            m_ScreenCapture->RemoveListener(slot.executor.get());
            if (!slot.projector->IsEmpty() || slot.executor->IsProjecting()) {
                if (!slot.executor->StopRequest(result)) {
                    SKV_LOG(kLogFatal, L"Can't stop projection.");
                    outcome = false;
                }
            }
            FreeSlot(slot);
        }
    }
    SKV_LOG(kLogTimestamp, L"All Disconnected!!\n");
    // An engine that was never initiated has no capture to stop.
    if (m_eState != eCreated && !m_ScreenCapture->StopCapture(result)) {
        SKV_LOG(kLogFatal, L"Can't stop capture.");
        outcome = false;
    }
    if (m_bAdHocProjection) {
        if (!FinalizeAdHocProjection(result)) {
            SKV_LOG(kLogFatal, L"Can't reset wlan settings.");
            outcome = false;
        }
        m_bAdHocProjection = false;
    }
    RestoreDisplay();
    m_bConnected = false;
    return outcome;
}

bool CConnectEngine::StartCapture(CResult& result) {
    return m_ScreenCapture->StartCapture(m_nCaptureWidth, m_nCaptureHeight, m_bHighResolution,
                                         m_bSound, m_nProjectorModelType, result);
}

bool CConnectEngine::PauseProjection(CResult& result, PendingReport& report) {
    std::vector<IConnectExecutor*> paused;
    // On failure, every executor paused so far is resumed, and the result moves into the report
    // Run hands to the listener, leaving the thread's own result without the error.
    auto fail = [&] {
        SKV_LOG(kLogTrace, L"\n");
        // Back to the running state: what was paused streams again.
        for (IConnectExecutor* executor : paused) {
            CResult resumeResult;
            executor->ResumeRequest(resumeResult);
        }
        report.hasResult = true;
        report.result = result;
        result.Clear();
        report.pauseResumeStatus = kNoticeFailed;
        return false;
    };
    for (Slot& slot : m_Executors) {
        if (slot.projector->IsEmpty()) {
            continue;
        }
        // The first failure stops the loop; later slots are never asked to pause.
        if (!slot.executor->PauseRequest(result)) {
            return fail();
        }
        paused.push_back(slot.executor.get());
    }
    if (!m_ScreenCapture->StopCapture(result)) {
        return fail();
    }
    // Paused means no capture and no changed display; m_bConnected false makes the next Connect
    // start from nothing.
    RestoreDisplay();
    m_bConnected = false;
    report.pauseResumeStatus = kNoticeDone;
    return true;
}

bool CConnectEngine::ResumeProjection(CResult& result, PendingReport& report) {
    int occupied = 0;
    int failed = 0;
    for (Slot& slot : m_Executors) {
        if (slot.projector->IsEmpty()) {
            continue;
        }
        ++occupied;
        // A failed resume does not stop the loop, so every occupied slot is tried.
        if (!slot.executor->ResumeRequest(result)) {
            if (!HasCodes(result)) {
                result.Add(71, slot.projector.get());
            }
            ++failed;
        }
    }
    auto fail = [&] {
        // Every projector goes back to its pause, so that a later resume can try again.
        for (Slot& slot : m_Executors) {
            if (!slot.projector->IsEmpty()) {
                CResult pauseResult;
                slot.executor->PauseRequest(pauseResult);
            }
        }
        RestoreDisplay();
        report.hasResult = true;
        report.result = result;
        result.Clear();
        report.pauseResumeStatus = kNoticeFailed;
        return false;
    };
    // The resume fails only when nothing was occupied or every resume failed. Two occupied with
    // one failed still resumes.
    if (occupied == 0 || failed == occupied) {
        if (!HasCodes(result)) {
            result.Add(57, nullptr);
        }
        SKV_LOG(kLogTrace, L"\n");
        return fail();
    }
    if (!m_bHighResolution) {
        m_bDisplayChanged = true;
        CResult displayResult;
        m_DisplayController->ChangeSystemCapability(m_DisplayTarget, displayResult);
    }
    if (!StartCapture(result)) {
        SKV_LOG(kLogTrace, L"\n");
        return fail();
    }
    m_bConnected = true;
    report.pauseResumeStatus = kNoticeDone;
    return true;
}

void CConnectEngine::EndFailedProjections(const CResult& errors) {
    // An executor whose capability read failed has opened its job all the same: end it and
    // free its slot, or the projector stays held and the slot taken.
    ForEachSlotNamedIn(errors, [&](Slot& slot) {
        if (slot.projector->IsEmpty()) {
            return;
        }
        m_ScreenCapture->RemoveListener(slot.executor.get());
        // The stop result is thrown away, so only the capability error is reported for this
        // projector.
        CResult stopResult;  // the capability error explains this projector already
        if (!slot.executor->StopRequest(stopResult)) {
            SKV_LOG(kLogTrace, L"\n");
        }
        FreeSlot(slot);
    });
}

bool CConnectEngine::AreAllExecutorsIdle() {
    // A slot that is occupied but not projecting counts as idle here.
    return std::none_of(m_Executors.begin(), m_Executors.end(),
                        [](const Slot& s) { return s.executor->IsProjecting(); });
}

void CConnectEngine::FreeSlot(Slot& slot) {
    // Only the projector record is reset; the executor stays in its slot for reuse.
    CProjector::ResetProjector(slot.projector.get());
}

void CConnectEngine::RestoreDisplay() {
    // The flag is cleared after restoring, so repeated calls restore the display only once.
    if (m_bDisplayChanged) {
        CResult displayResult;
        m_DisplayController->RestoreSystemCapability(displayResult);
        m_bDisplayChanged = false;
    }
}

void CConnectEngine::PrintConnectInformation() {
    SKV_LOG(kLogDebug, L"[Capture Settings] Width=%d Height=%d HiRes=%d Sound=%d ModelType=%d\n",
            m_nCaptureWidth, m_nCaptureHeight, m_bHighResolution ? 1 : 0, m_bSound ? 1 : 0,
            m_nProjectorModelType);
    for (const Slot& slot : m_Executors) {
        if (slot.projector->IsEmpty()) {
            continue;
        }
        SKV_LOG(kLogDebug, L"Connected Information: Code=%s Name=%s IPAddress=%s Port=%s\n",
                slot.projector->GetCode().c_str(), slot.projector->GetName().c_str(),
                slot.projector->GetIPAddress().c_str(), slot.projector->GetPort().c_str());
    }
}

void CConnectEngine::NotifyConnection(int status) {
    // The listener pointer is read once into a local for the check and the call; the other Notify
    // methods work the same way.
    if (IModelEventListener* listener = m_pEventListener) {
        listener->OnUpdatedConnectionStatus(status);
    }
}

void CConnectEngine::NotifyDisconnection(int status) {
    if (IModelEventListener* listener = m_pEventListener) {
        listener->OnUpdatedDisconnectionStatus(status);
    }
}

void CConnectEngine::NotifyPauseResume(int status) {
    if (IModelEventListener* listener = m_pEventListener) {
        listener->OnUpdatedPauseResumeStatus(status);
    }
}

void CConnectEngine::NotifyReset(int status) {
    if (IModelEventListener* listener = m_pEventListener) {
        listener->OnUpdatedResetConnectionStatus(status);
    }
}

void CConnectEngine::Sleep(std::chrono::milliseconds duration) {
    // An injected sleeper, when one was given, replaces the real wait.
    if (m_Sleeper) {
        m_Sleeper(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

}  // namespace tavex::pathwick::model
