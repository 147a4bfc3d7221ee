/*
 * Runs one projector's network projection as a small state machine shared by caller threads, the
 * frame-delivering threads and a worker thread of its own, all under one synchronizer. Initiate
 * resolves the address and opens the link. StartRequest only marks eStartRequested; the worker
 * reads the capability, reports it and moves to eRunning. Frames then arrive through
 * OnScreenCapturedEvent. A failed write opens a retry window timed by the clock, and each later
 * frame re-opens the stream until a write succeeds, the window runs out or the projector leaves
 * the network input. A give-up is parked for the worker to report without the lock.
 */
#include "model/projection/ProjectionExecutor.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "common/ProjectorImpl.h"
#include "common/log/AppLog.h"
#include "common/util/SystemUtility.h"
#include "model/projection/WinHTTPProjectionImpl.h"

namespace tavex::pathwick::model {

using common::CProjector;
using common::CResult;
using tavex::common::CSynchronizerLock;
using enum tavex::common::LogLevel;

namespace {

constexpr int kResultEventId = 9;
constexpr int kCodeInternalParameter = 1;
constexpr int kCodeInvalidState = 2;
constexpr int kCodeUnexpectedEvent = 6;
constexpr int kCodeNameNotResolved = 56;
constexpr int kCodeProjectionFailed = 69;
constexpr int kCodeProjectionRetried = 86;
// The input name that GetInputMode reports while the projector shows this stream; any other
// successful answer ends retrying at once.
constexpr char kNetworkInput[] = "NETWORK1";

// The capability before any answer: the default model only; GetProjectorCapability zeroes width
// and height before each read.
common::DisplayResolution EmptyCapability() {
    common::DisplayResolution capability;
    capability.model = common::kDefaultProjectorModel;
    return capability;
}

}  // namespace

// Null clock and resolver make the delegated constructor pick the steady clock and the system
// resolver.
CProjectionExecutor::CProjectionExecutor(IProjectorEventListener* projectorEventListener)
    : CProjectionExecutor(projectorEventListener,
                          std::unique_ptr<INetworkProjection>(CWinHTTPProjectionImpl::Create()),
                          nullptr, nullptr) {}

// Members are built in declaration order, so m_pThread, declared last, exists only after
// everything it uses; its Run blocks on the synchronizer until a request notifies it.
CProjectionExecutor::CProjectionExecutor(IProjectorEventListener* projectorEventListener,
                                         std::unique_ptr<INetworkProjection> networkProjection,
                                         std::shared_ptr<const IProjectionExecutorClock> clock,
                                         NameResolver resolver)
    : m_pSynchronizer(std::make_unique<tavex::common::CSynchronizerImpl>()),
      m_pProjector(std::make_unique<common::CProjectorImpl>()),
      m_Capability(EmptyCapability()),
      m_pProjectorEventListener(projectorEventListener),
      m_pNetworkProjection(std::move(networkProjection)),
      m_pClock(clock ? std::move(clock) : std::make_shared<CSteadyProjectionExecutorClock>()),
      m_Resolver(resolver ? std::move(resolver) : NameResolver(&tavex::common::ResolveHostToIPv4)),
      m_pThread(tavex::common::CThreadImpl::CreateInstance(this)) {
    m_pThread->Start();
}

// Terminate sets eTerminated and notifies, which makes Run return; without it the join would wait
// forever.
CProjectionExecutor::~CProjectionExecutor() {
    Terminate();
    m_pThread->Join();
}

// Works on a copy of the projector, so the caller's object may change afterwards; every failure
// resets that copy before returning false.
bool CProjectionExecutor::Initiate(common::IProjector* projector, CResult& result) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    // A null projector yields code 1 with no projector attached to it.
    if (projector == nullptr) {
        SKV_LOG(kLogFatal, L"projector == NULL\n");
        result.Add(kCodeInternalParameter, nullptr);
        return false;
    }
    CProjector::CopyProjector(projector, m_pProjector.get());
    // A name is resolved only when no address was given; an empty answer from m_Resolver becomes
    // code 56 for this projector.
    if (m_pProjector->IsIPAddressEmpty() && !m_pProjector->IsNameEmpty()) {
        const std::wstring address = m_Resolver(m_pProjector->GetName());
        if (address.empty()) {
            result.Add(kCodeNameNotResolved, m_pProjector.get());
            SKV_LOG(kLogTrace, L"\n");
            CProjector::ResetProjector(m_pProjector.get());
            return false;
        }
        m_pProjector->SetIPAddress(address);
    }
    // The third argument is false here and true only in RetryProjection.
    if (!m_pNetworkProjection->Initialize(m_pProjector.get(), result, false)) {
        CProjector::ResetProjector(m_pProjector.get());
        return false;
    }
    m_bInitiated = true;
    // A new stream: nothing of an earlier one is left to retry.
    CloseRetryWindow();
    return true;
}

// Without Initiate nothing is done and true is returned. From eIdle this only marks the request
// and wakes the worker, so it returns before the capability is known. eRunning and ePause accept a
// repeated start; any other state adds code 2.
bool CProjectionExecutor::StartRequest(CResult& result) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    if (!m_bInitiated) {
        return true;
    }
    switch (m_eState) {
        case eIdle:
            m_eState = eStartRequested;
            // Cleared by Run once the capability call returns; until then
            // AssertNoCapabilityAnswerOutstanding fails in debug builds.
            m_bCapabilityAnswerOutstanding = true;
            m_pSynchronizer->Notify();
            return true;
        case eRunning:
        case ePause:
            return true;
        default:
            SKV_LOG(kLogFatal, L"m_eState != eIdle m_eState=%d\n", m_eState);
            result.Add(kCodeInvalidState, m_pProjector.get());
            return false;
    }
}

bool CProjectionExecutor::PauseRequest(CResult& result) {
    // The check reads the atomic flag before the lock is taken, and the same holds for resume and
    // stop.
    AssertNoCapabilityAnswerOutstanding();
    CSynchronizerLock lock(m_pSynchronizer.get());
    if (!m_bInitiated) {
        return true;
    }
    // eError is accepted so that a stream whose close failed can be closed again.
    if (m_eState != eRunning && m_eState != eError) {
        SKV_LOG(kLogFatal, L"m_eState != eRunning/eError m_eState=%d\n", m_eState);
        result.Add(kCodeInvalidState, m_pProjector.get());
        return false;
    }
    // A failed close leaves eError, from which StopRequest aborts instead of closing normally.
    if (!m_pNetworkProjection->Finalize(result, false)) {
        m_eState = eError;
        return false;
    }
    m_eState = ePause;
    m_pSynchronizer->Notify();
    return true;
}

bool CProjectionExecutor::ResumeRequest(CResult& result) {
    AssertNoCapabilityAnswerOutstanding();
    CSynchronizerLock lock(m_pSynchronizer.get());
    if (!m_bInitiated) {
        return true;
    }
    // Only a paused stream is reopened; a failed reopen sets eError, which PauseRequest or
    // StopRequest then handle.
    if (m_eState != ePause) {
        SKV_LOG(kLogFatal, L"m_eState != ePause m_eState=%d\n", m_eState);
        result.Add(kCodeInvalidState, m_pProjector.get());
        return false;
    }
    if (!m_pNetworkProjection->Initialize(m_pProjector.get(), result, false)) {
        m_eState = eError;
        return false;
    }
    // Time spent paused must not count: the next failed write starts a fresh 45 s window.
    CloseRetryWindow();
    m_eState = eRunning;
    m_pSynchronizer->Notify();
    return true;
}

bool CProjectionExecutor::StopRequest(CResult& result) {
    AssertNoCapabilityAnswerOutstanding();
    CSynchronizerLock lock(m_pSynchronizer.get());
    // Skipped only when nothing was initiated and the state is eIdle.
    if (!m_bInitiated && m_eState == eIdle) {
        return true;
    }
    // State, initiation, retry window and projector copy are reset whether or not the close
    // worked; only a successful close notifies the worker.
    const bool abort = m_eState == eError;
    const bool finalized = m_pNetworkProjection->Finalize(result, abort);
    m_eState = eIdle;
    m_bInitiated = false;
    CloseRetryWindow();
    // Serving no projector any more.
    CProjector::ResetProjector(m_pProjector.get());
    if (!finalized) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    m_pSynchronizer->Notify();
    return true;
}

bool CProjectionExecutor::Terminate() {
    CSynchronizerLock lock(m_pSynchronizer.get());
    m_eState = eTerminated;
    m_bInitiated = false;
    m_pSynchronizer->Notify();
    return true;
}

void CProjectionExecutor::CancelConnection() {
    // The link is made with the executor and never replaced: no lock is needed to reach it.
    CResult result;
    // The cancel's own result is dropped.
    m_pNetworkProjection->Cancel(result);
}

void CProjectionExecutor::ResetCancel() {
    m_pNetworkProjection->ResetCancel();
}

void CProjectionExecutor::AwaitLateJobEnds(std::chrono::steady_clock::time_point deadline) {
    // Like CancelConnection: no lock; the link's own waits are bounded by the deadline.
    m_pNetworkProjection->AwaitLateJobEnds(deadline);
}

bool CProjectionExecutor::IsProjecting() {
    CSynchronizerLock lock(m_pSynchronizer.get());
    // eError counts too, so a stream that gave up still reads as projecting until StopRequest.
    return m_eState == eRunning || m_eState == ePause || m_eState == eError;
}

int CProjectionExecutor::GetState() {
    CSynchronizerLock lock(m_pSynchronizer.get());
    return m_eState;
}

void CProjectionExecutor::SetEventListener(IModelEventListener* listener) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    // A null listener is ignored; ResetEventListener clears only when passed the current listener,
    // so a stale caller cannot remove a newer one.
    if (listener != nullptr) {
        m_pEventListener = listener;
    }
}

void CProjectionExecutor::ResetEventListener(IModelEventListener* listener) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    if (m_pEventListener == listener) {
        m_pEventListener = nullptr;
    }
}

// Holds the lock except while calling listeners. Each wake first forwards a parked give-up, then
// acts on the state, then reports an error result to the model listener. Both calls copy what they
// need and drop the lock, so a listener may call back into the executor.
unsigned int CProjectionExecutor::Run(tavex::common::CThread* /*thread*/) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    for (;;) {
        CResult result;
        m_pSynchronizer->Wait();

        // A give-up on the frame thread is passed on from here, holding no lock.
        bool reportedProjectionError = false;
        // A give-up parked before Terminate is not reported; the eTerminated case drops it.
        if (m_pPendingProjectionError && m_eState != eTerminated) {
            const CResult error = *m_pPendingProjectionError;
            m_pPendingProjectionError.reset();
            IProjectorEventListener* const listener = m_pProjectorEventListener;
            lock.Unlock();
            if (listener != nullptr) {
                listener->OnProjectionError(error);
            }
            // The state may have changed while unlocked, so the switch below reads it afresh.
            lock.Lock();
            reportedProjectionError = true;
        }

        switch (m_eState) {
            case eStartRequested: {
                // The read runs with the lock held, so requests wait behind it; CancelConnection
                // breaks such a wait without the lock.
                const bool answered = GetProjectorCapability(result);
                m_bCapabilityAnswerOutstanding = false;
                if (m_pProjectorEventListener != nullptr) {
                    if (answered) {
                        m_pProjectorEventListener->OnCapabilityResponse(m_Capability);
                    } else {
                        m_pProjectorEventListener->OnCapabilityErrorResponse(result);
                    }
                }
                // A failed read already reached the projector listener, so its result is cleared
                // to keep it from the model listener as well; the state becomes eRunning in either
                // case.
                if (!answered) {
                    result.Clear();
                }
                m_eState = eRunning;
                break;
            }
            case eTerminated:
                m_pPendingProjectionError.reset();
                return 0;
            case eIdle:
            case eRunning:
            case ePause:
            case 5:
                break;
            // eError right after a forwarded give-up is expected; an eError wake without one falls
            // through and reports code 6.
            case eError:
                if (reportedProjectionError) {
                    break;
                }
                [[fallthrough]];
            default:
                SKV_LOG(kLogFatal, L"m_eState = %d\n", m_eState);
                result.AddWithText(kCodeUnexpectedEvent, L"", nullptr);
                break;
        }

        // The listener and a copy of the result are taken under the lock because the call itself
        // runs unlocked.
        if (result.IsError()) {
            IModelEventListener* const listener = m_pEventListener;
            const CResult report = result;
            lock.Unlock();
            if (listener != nullptr) {
                listener->OnResult(kResultEventId, report);
            }
            lock.Lock();
        }
    }
}

// Zeroing both sides first makes any answer that leaves one at zero a failure, whatever the link
// put in result; 1920 by 0 returns false.
bool CProjectionExecutor::GetProjectorCapability(CResult& result) {
    m_Capability.width = 0;
    m_Capability.height = 0;
    m_pNetworkProjection->GetProjectorCapability(m_Capability, m_pProjector.get(), result);
    if (m_Capability.width == 0 || m_Capability.height == 0) {
        SKV_LOG(kLogError, L"GetProjectionResolution() is failed. width=%d height=%d\n",
                static_cast<int>(m_Capability.width), static_cast<int>(m_Capability.height));
        return false;
    }
    SKV_LOG(kLogDebug, L"\n[Resolution Info] Code=%s Name=%s IP=%s width=%ul height=%d\n",
            m_pProjector->GetCode().c_str(), m_pProjector->GetName().c_str(),
            m_pProjector->GetIPAddress().c_str(), static_cast<unsigned>(m_Capability.width),
            static_cast<int>(m_Capability.height));
    return true;
}

// Frames are dropped unless initiated and eRunning, so none is written while paused, in eError or
// before the capability answer.
void CProjectionExecutor::OnScreenCapturedEvent(const CapturedFrame& frame, CResult& result) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    if (!m_bInitiated || m_eState != eRunning) {
        return;
    }
    // A failure of this window was logged already: its repeats are only counted.
    std::optional<tavex::common::CLogFold> fold;
    // A fold is opened only when a window is already open, so the window's first failure logs in
    // full.
    if (m_nRetryStartTime != 0) {
        fold.emplace();
    }
    const int size = static_cast<int>(frame.size());
    SKV_LOG(kLogTimestamp, L"WinHttpWriteData() start. size=%d\n", size);
    const bool written = WriteFrame(frame, result);
    SKV_LOG(kLogTimestamp, L"WinHttpWriteData() end. size=%d\n", size);
    if (written) {
        EndRetryWindow(fold, true);
        return;
    }
    std::string inputMode;
    // Someone may have switched the projector to another input.
    const bool inputLeft =
        m_pNetworkProjection->GetInputMode(inputMode, result) && inputMode != kNetworkInput;
    RetryOrGiveUp(fold, inputLeft, result);
}

// Kinds are written in ascending key order, each under its own fold. The first give-up returns,
// leaving later kinds of this batch unwritten. The input is not queried here, so only the window's
// expiry gives up.
void CProjectionExecutor::OnScreenCapturedEvent(const CapturedFrameMap& frames, CResult& result) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    if (!m_bInitiated || m_eState != eRunning) {
        return;
    }
    for (const auto& [kind, frame] : frames) {
        std::optional<tavex::common::CLogFold> fold;
        if (m_nRetryStartTime != 0) {
            fold.emplace();
        }
        SKV_LOG(kLogTimestamp, L"WinHttpWriteData() start. dataType=%d, size=%d\n", kind,
                static_cast<int>(frame.size()));
        if (WriteFrame(frame, result)) {
            EndRetryWindow(fold, true);
            continue;
        }
        if (!RetryOrGiveUp(fold, false, result)) {
            return;
        }
    }
}

// On a retry the result is cleared, so a failed frame inside the window never reaches the caller.
bool CProjectionExecutor::RetryOrGiveUp(std::optional<tavex::common::CLogFold>& fold,
                                        bool inputLeft, CResult& result) {
    if (inputLeft || RetryWindowExpired()) {
        EndRetryWindow(fold, false);
        GiveUp(result);
        return false;
    }
    SKV_LOG(kLogTrace, L"Retry projection next time !\n");
    CountRepeat(fold);
    result.Clear();
    return true;
}

// Adds the fold's lines to the window totals and counts one more failure; the window stays open.
void CProjectionExecutor::CountRepeat(std::optional<tavex::common::CLogFold>& fold) {
    if (fold) {
        ++m_nFoldedRetries;
        m_nFoldedLines += fold->Lines();
        fold.reset();
    }
}

// With reopened true the fold's lines count but not a retry. Failure at 0 ms, two folded failures,
// then a success: m_nFoldedRetries is 2, the warning is logged, then the success line.
void CProjectionExecutor::EndRetryWindow(std::optional<tavex::common::CLogFold>& fold,
                                         bool reopened) {
    const bool retried = fold.has_value();
    if (fold) {
        m_nFoldedRetries += reopened ? 0 : 1;
        m_nFoldedLines += fold->Lines();
        fold.reset();
    }
    CloseRetryWindow();
    if (retried && reopened) {
        SKV_LOG(kLogDebug, L"Retry projection succeeded.\n");
    }
}

// Called on success, give-up, Initiate, Resume and Stop; a start time of 0 makes the next write a
// plain one.
void CProjectionExecutor::CloseRetryWindow() {
    if (m_nFoldedRetries > 0 || m_nFoldedLines > 0) {
        SKV_LOG(kLogWarning,
                L"Retry projection failed %d more times in this window (%zu log lines left "
                L"out).\n",
                m_nFoldedRetries, m_nFoldedLines);
    }
    m_nFoldedRetries = 0;
    m_nFoldedLines = 0;
    m_nRetryStartTime = 0;
}

// The start time is noted before the write, and a success clears it through EndRetryWindow, so it
// survives only when the first write fails.
bool CProjectionExecutor::WriteFrame(const CapturedFrame& frame, CResult& result) {
    if (m_nRetryStartTime != 0) {
        return RetryProjection(frame, result);
    }
    // 0 means no pending retry, so a clock reading of 0 is noted as 1.
    m_nRetryStartTime = std::max<std::int64_t>(m_pClock->NowMilliseconds(), 1);
    return m_pNetworkProjection->ExecuteProjection(frame, result);
}

// Every retried frame re-opens the stream first. On success result holds code 86 first, and it
// reaches the caller of OnScreenCapturedEvent.
bool CProjectionExecutor::RetryProjection(const CapturedFrame& frame, CResult& result) {
    // Abandon the broken stream: no end chunk, no DELETE.
    m_pNetworkProjection->Finalize(result, true);
    if (!m_pNetworkProjection->Initialize(m_pProjector.get(), result, true)) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    result.Clear();
    result.Add(kCodeProjectionRetried, m_pProjector.get());
    return m_pNetworkProjection->ExecuteProjection(frame, result);
}

// Strictly greater: with start 1000 a failure at 46000 still retries and one at 46001 gives up.
bool CProjectionExecutor::RetryWindowExpired() const {
    return m_pClock->NowMilliseconds() - m_nRetryStartTime > kRetryWindowMilliseconds;
}

// The result becomes code 69 alone, kept by the caller as well as parked; eError stops further
// frames, since writes need eRunning.
void CProjectionExecutor::GiveUp(CResult& result) {
    SKV_LOG(kLogError, L"Retry projection failed !\n");
    result.Clear();
    result.Add(kCodeProjectionFailed, m_pProjector.get());
    // The frame thread holds the capture bridge's lock and this one; the engine hears of the
    // failure from this executor's thread, which holds neither.
    m_pPendingProjectionError = std::make_unique<CResult>(result);
    m_eState = eError;
    m_pSynchronizer->Notify();
}

void CProjectionExecutor::AssertNoCapabilityAnswerOutstanding() const {
    // The capability answer takes the engine's lock while this executor's is held, against
    // the lock order; that is safe only while the engine collects every answer before it stops,
    // pauses or resumes an executor.
    assert(!m_bCapabilityAnswerOutstanding.load() &&
           "stop, pause or resume while a capability answer is outstanding");
}

}  // namespace tavex::pathwick::model
