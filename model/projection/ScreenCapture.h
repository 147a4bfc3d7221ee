#pragma once
// The bridge between the capture library and the projection executors: starts and stops the
// capture and passes every captured buffer on to the registered listeners, at once when
// sound goes along, otherwise parked (one per data type) for its dispatch thread.

#include <atomic>
#include <list>
#include <memory>

#include "capture/ScreenCaptureHandler.h"
#include "capture/ScreenCaptureInterface.h"
#include "common/util/Synchronizer.h"
#include "common/util/Thread.h"
#include "model/projection/CaptureQualityPreset.h"
#include "model/projection/CaptureUtil.h"
#include "model/projection/ProjectionExecutorListener.h"

namespace tavex::pathwick::model {

class CDynamicQualityBalancer;
struct CScreenCaptureTestPeer;

class CScreenCapture : public tavex::common::IRunnable,
                       public IDynamicQualityBalancerEventListener,
                       public ScreenCaptureHandler {
public:
    enum State { eMade = 0, eCapturing = 1, ePending = 2, eReady = 3, eEnding = 4 };
    static constexpr std::int32_t kRetryProjectionCode = 86;

    // With the system's capture library.
    CScreenCapture();
    // With a given capture library (may be null: starts then fail).
    explicit CScreenCapture(std::unique_ptr<ScreenCaptureInterface> captureInterface);
    ~CScreenCapture() override;
    CScreenCapture(const CScreenCapture&) = delete;
    CScreenCapture& operator=(const CScreenCapture&) = delete;

    bool Initiate(CDynamicQualityBalancer* balancer);
    bool StartCapture(int width, int height, bool highResolution, bool withSound, int modelType);
    bool StopCapture();
    void AddListener(IScreenCaptureEventListener* listener);
    void RemoveListener(IScreenCaptureEventListener* listener);
    void Finalize();

    // The dispatch thread.
    unsigned int Run(tavex::common::CThread* thread) override;

    void OnQualityChanged(const CaptureQualityPreset* preset) override;

    bool PrepareCaptureConfig() override;
    void OnStopCapture() override;
    bool ProcessCaptureData(std::vector<std::uint8_t>& buffer, CaptureDataType kind) override;
    bool TakeIOnlyRequest() override;

    int GetState();

private:
    friend struct CScreenCaptureTestPeer;

    // Visits a copy of the listener list; a code 86 becomes the I-only request.
    template <typename Data>
    void Deliver(const Data& data);

    int m_eState = eMade;
    std::unique_ptr<tavex::common::CSynchronizerImpl> m_pSynchronizer;
    std::unique_ptr<tavex::common::CThread> m_pThread;
    CDynamicQualityBalancer* m_pQualityBalancer = nullptr;
    std::unique_ptr<ScreenCaptureInterface> m_pCaptureInterface;
    int m_nCaptureMode = 1;
    bool m_bWithSound = true;
    int m_nProjectorModelType = 3;
    bool m_bCaptureStarted = false;
    std::list<IScreenCaptureEventListener*> m_Listeners;
    CapturedFrameMap m_PendingData;
    std::atomic<bool> m_bIOnlyRequested{false};
    CCaptureUtil m_CaptureUtil;
};

}  // namespace tavex::pathwick::model
