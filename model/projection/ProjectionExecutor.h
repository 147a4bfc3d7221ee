#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/IModel.h"
#include "common/Projector.h"
#include "common/Result.h"
#include "common/log/AppLog.h"
#include "common/util/Synchronizer.h"
#include "common/util/Thread.h"
#include "model/projection/NetworkProjection.h"
#include "model/projection/ProjectionExecutorClock.h"
#include "model/projection/ProjectionExecutorListener.h"

namespace tavex::pathwick::model {

// Runs the projection to one projector: opens its HTTP link, reads its capability on its own
// thread, writes the captured frames (re-opening a broken stream for up to 45 s) and pauses,
// resumes and stops the link on the connection engine's request.
class CProjectionExecutor : public tavex::common::IRunnable, public IScreenCaptureEventListener {
public:
    enum State : int {
        eIdle = 0,
        eStartRequested = 1,
        eRunning = 3,
        ePause = 4,
        eError = 6,
        eTerminated = 7,
    };

    // Dotted IPv4 text of a projector name, or an empty text when it cannot be resolved.
    using NameResolver = std::function<std::wstring(const std::wstring& name)>;

    // A failed frame write is retried while no more than this has passed since the first
    // failed write.
    static constexpr std::int64_t kRetryWindowMilliseconds = 45000;

    // Talks HTTP to the projector, times retries with the steady clock, resolves names with
    // the system resolver. Starts the thread.
    explicit CProjectionExecutor(IProjectorEventListener* projectorEventListener);
    // The same with the link, the clock and the resolver given (null clock or resolver: the
    // defaults above).
    CProjectionExecutor(IProjectorEventListener* projectorEventListener,
                        std::unique_ptr<INetworkProjection> networkProjection,
                        std::shared_ptr<const IProjectionExecutorClock> clock,
                        NameResolver resolver);
    // Terminates the thread when that has not been done, and joins it.
    ~CProjectionExecutor() override;

    CProjectionExecutor(const CProjectionExecutor&) = delete;
    CProjectionExecutor& operator=(const CProjectionExecutor&) = delete;

    bool Initiate(common::IProjector* projector, common::CResult& result);
    bool StartRequest(common::CResult& result);
    bool PauseRequest(common::CResult& result);
    bool ResumeRequest(common::CResult& result);
    bool StopRequest(common::CResult& result);
    bool Terminate();
    // Aborts the link's exchanges and waits (an Initiate or a capability read in progress)
    // without the executor's lock, which such a call holds. The link refuses exchanges until
    // ResetCancel.
    void CancelConnection();
    void ResetCancel();
    // Waits, at most until `deadline`, for the jobs that a Cancel left to the link to end.
    void AwaitLateJobEnds(std::chrono::steady_clock::time_point deadline);
    bool IsProjecting();
    void SetEventListener(IModelEventListener* listener);
    void ResetEventListener(IModelEventListener* listener);

    void OnScreenCapturedEvent(const CapturedFrame& frame, common::CResult& result) override;
    void OnScreenCapturedEvent(const CapturedFrameMap& frames, common::CResult& result) override;

    unsigned int Run(tavex::common::CThread* thread) override;

    // The current state value (see State).
    int GetState();

private:
    bool GetProjectorCapability(common::CResult& result);
    // Writes one frame, through RetryProjection when a retry is pending.
    bool WriteFrame(const CapturedFrame& frame, common::CResult& result);
    bool RetryProjection(const CapturedFrame& frame, common::CResult& result);
    bool RetryWindowExpired() const;
    // Ends the projection after failed writes; the engine hears of it from the thread.
    void GiveUp(common::CResult& result);
    // After a failed write: gives up when the projector left the network input or the retry
    // window has run out (false), else leaves the retry to the next frame (true).
    bool RetryOrGiveUp(std::optional<tavex::common::CLogFold>& fold, bool inputLeft,
                       common::CResult& result);
    // What the log keeps of a retry window: its first failure and its outcome; the repeats
    // in between are folded into one line with their count. A frame written while a window
    // is open runs under a fold: a failure counts as a repeat, an end closes the window.
    void CountRepeat(std::optional<tavex::common::CLogFold>& fold);
    void EndRetryWindow(std::optional<tavex::common::CLogFold>& fold, bool reopened);
    // Logs the folded repeats, if any, and ends the window.
    void CloseRetryWindow();
    // Debug builds: stop, pause and resume must not come while a capability answer is
    // outstanding, because the answer takes the engine's lock under this executor's.
    void AssertNoCapabilityAnswerOutstanding() const;

    int m_eState = eIdle;
    std::unique_ptr<tavex::common::CSynchronizerImpl> m_pSynchronizer;
    IModelEventListener* m_pEventListener = nullptr;
    std::unique_ptr<common::IProjector> m_pProjector;
    common::DisplayResolution m_Capability;
    IProjectorEventListener* m_pProjectorEventListener;
    std::unique_ptr<INetworkProjection> m_pNetworkProjection;
    bool m_bInitiated = false;
    // Clock value of the first failed write; 0 while no retry is pending.
    std::int64_t m_nRetryStartTime = 0;
    // Repeated failures of the open window and the log lines they would have written.
    int m_nFoldedRetries = 0;
    std::size_t m_nFoldedLines = 0;
    std::shared_ptr<const IProjectionExecutorClock> m_pClock;
    NameResolver m_Resolver;
    // The code 69 result of a give-up, waiting for the thread to pass it to the engine.
    std::unique_ptr<common::CResult> m_pPendingProjectionError;
    std::atomic<bool> m_bCapabilityAnswerOutstanding{false};
    // Last member: the thread starts once everything above is built.
    std::unique_ptr<tavex::common::CThread> m_pThread;
};

}  // namespace tavex::pathwick::model
