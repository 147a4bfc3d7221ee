#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/Guid.h"
#include "common/IModel.h"
#include "common/IPSettings.h"
#include "common/Projector.h"
#include "common/Result.h"
#include "common/WlanConnectionInfo.h"
#include "common/util/Synchronizer.h"
#include "common/util/Thread.h"
#include "model/projection/ConnectEngineParts.h"

namespace tavex::pathwick::model {

// The projection component of the model: connects up to four projectors, derives one capture
// size from their answers, and pauses, resumes and ends the projection. Its thread starts the
// executors' streams and runs pause and resume.
class CConnectEngine : public tavex::common::IRunnable,
                       public IConnect,
                       public IProjectorEventListener {
public:
    enum State : int {
        eCreated = 0,
        eMatching = 1,
        eReady = 2,
        eResumeRequested = 3,
        ePaused = 4,
        eFinalized = 5,
    };

    static constexpr int kSlotCount = 4;

    // Neither pointer is owned; either may be null. Starts the engine thread. Without parts:
    // executors over HTTP, the system's capture and display.
    CConnectEngine(INetworkSettings* networkSettings, ISettings* settings);
    CConnectEngine(INetworkSettings* networkSettings, ISettings* settings,
                   ConnectEngineParts parts);
    // Finalizes when that has not been done, then ends the executors and the thread.
    ~CConnectEngine() override;

    CConnectEngine(const CConnectEngine&) = delete;
    CConnectEngine& operator=(const CConnectEngine&) = delete;

    unsigned int Run(tavex::common::CThread* thread) override;

    bool Initiate(CResult& result) override;
    bool Connect(ProjectorList projectors, CResult& result) override;
    bool CancelConnect(CResult& result) override;
    bool Disconnect(ProjectorList projectors, CResult& result) override;
    bool ResetConnectionSettings(CResult& result) override;
    bool Pause(CResult& result) override;
    bool Resume(CResult& result) override;
    bool Finalize(CResult& result) override;
    void GetState(int& state) override;
    void GetProjectorList(ProjectorList& projectors) override;
    bool IsSoundEnable() override;
    void AddListener(IModelEventListener* listener) override;
    void RemoveListener(IModelEventListener* listener) override;

    void OnCapabilityResponse(common::DisplayResolution capability) override;
    void OnCapabilityErrorResponse(CResult result) override;
    void OnProjectionError(CResult result) override;

private:
    struct Slot {
        std::unique_ptr<IProjector> projector;
        std::unique_ptr<IConnectExecutor> executor;
    };
    // What the engine thread reports once it has let go of the lock.
    struct PendingReport {
        bool hasResult = false;
        CResult result;
        int pauseResumeStatus = 0;  // 0: none
    };

    // The capture size a connection starts from; 0 x 0 when nothing projected.
    struct CaptureSize {
        int width = 0;
        int height = 0;
    };

    // Connect's steps, in their order. The request: a valid state and list (else a failed
    // connection is reported), then the projectors' saved settings.
    bool CheckConnectRequest(const ProjectorList& projectors, CResult& result);
    bool LoadConnectSettings(ProjectorList& projectors, CResult& result);
    // Starts the projectors not served yet and waits for their capabilities; an unchanged
    // list starts nothing. Gives the capture size before the request; false: cancel.
    bool ConnectProjectors(const ProjectorList& projectors, CaptureSize& before, CResult& result);
    // Takes the list, keeping out the projectors already served.
    CaptureSize TakeProjectorList(const ProjectorList& projectors);
    // Lets the engine thread start the executors' requests and waits for every answer;
    // false when none answered and nothing projected before.
    bool CollectCapabilities(CResult& result);
    // High resolution and sound from the request; true when the capture parameters changed.
    bool TakeCaptureOptions(const ProjectorList& projectors, const CaptureSize& before);
    // Stops the running capture, adapts the display and starts the capture anew.
    bool RestartCapture(const CaptureSize& before, CResult& result);
    // The capture stops feeding the executors of the projectors that failed.
    void DetachFailedProjectors(const CResult& result);
    // Calls act on every slot holding a projector the result names.
    void ForEachSlotNamedIn(const CResult& result, const std::function<void(Slot&)>& act);

    // Connection steps.
    bool StartConnection(CResult& result);
    // Before a slot's executor connects: false when the connection is cancelled already;
    // otherwise the executor is cleared of an earlier cancel and CancelConnect reaches it.
    bool BeginConnecting(std::size_t slot);
    // The connection's requests are over: CancelConnect reaches no executor any more.
    void EndConnecting();
    bool MatchProjectors(CResult& result);
    bool HasSameProjectorList(const ProjectorList& projectors);
    bool Cancel(CResult& result);
    bool AllDisconnectProjector(CResult& result);
    bool StartCapture(CResult& result);
    bool PauseProjection(CResult& result, PendingReport& report);
    bool ResumeProjection(CResult& result, PendingReport& report);
    void EndFailedProjections(const CResult& errors);
    bool AreAllExecutorsIdle();
    void FreeSlot(Slot& slot);
    void RestoreDisplay();
    bool HasRunWork() const;
    void PrintConnectInformation();

    // Settings and the wireless adapter.
    bool LoadSettings(ProjectorList& projectors, ISettings* settings, CResult& result);
    bool InitializeAdHocProjection(const IProjector* projector, CResult& result);
    bool FinalizeAdHocProjection(CResult& result);

    void NotifyConnection(int status);
    void NotifyDisconnection(int status);
    void NotifyPauseResume(int status);
    void NotifyReset(int status);
    void Sleep(std::chrono::milliseconds duration);

    std::atomic<int> m_eState{eCreated};
    std::unique_ptr<tavex::common::CSynchronizerImpl> m_pSynchronizer;
    std::unique_ptr<tavex::common::CSynchronizerImpl> m_pConnectSynchronizer;
    ISettings* m_pSettings;
    std::atomic<IModelEventListener*> m_pEventListener{nullptr};
    INetworkSettings* m_pNetworkSettings;

    IPSettings m_IPSettings;
    WlanConnectionInfo m_WlanConnectionInfo;
    bool m_bAdHocProjection = false;
    bool m_bAdHocSettingsSaved = false;
    std::wstring m_strAdapterGuid;
    std::wstring m_strAdapterName;
    common::GUID m_AdapterGuid;
    std::wstring m_strSSID;

    std::unique_ptr<IConnectCaptureBridge> m_ScreenCapture;
    std::unique_ptr<IConnectDisplay> m_DisplayController;
    ConnectSleeper m_Sleeper;
    common::DisplayResolution m_DisplayTarget;
    bool m_bDisplayChanged = false;
    std::array<Slot, kSlotCount> m_Executors;
    common::CScopedProjectorList m_ProjectorList;
    int m_nRemainingResponseCount = 0;
    CResult m_CapabilityErrors;
    common::DisplayResolution m_CaptureResolution;
    int m_nProjectorModelType = 3;
    int m_nCaptureHeight = 0;
    int m_nCaptureWidth = 0;
    std::atomic<bool> m_bHighResolution{false};
    std::atomic<bool> m_bSound{false};
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bCancel{false};
    // Guards m_bConnecting and orders CancelConnect against BeginConnecting and EndConnecting,
    // so that a cancel never reaches an executor after its connection is over. Taken after
    // the engine lock, never before it.
    std::mutex m_cancelMutex;
    // The slots whose executors the running Connect opens or awaits.
    std::array<bool, kSlotCount> m_bConnecting{};
    // Set by Pause, taken by the engine thread: the pause still has to be carried out.
    bool m_bPausePending = false;
    bool m_bFinalized = false;
    // Last member: the thread starts once everything above is built.
    std::unique_ptr<tavex::common::CThread> m_pThread;
};

}  // namespace tavex::pathwick::model
