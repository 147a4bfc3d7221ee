/*
 * Bridges the capture library to the projection listeners: the library hands buffers to
 * ProcessCaptureData on its pump threads. With sound each buffer is delivered at once on that
 * thread; without, buffers are parked by kind and this bridge's thread delivers them as a map. One
 * lock guards the state, listener list and parked buffers. It is dropped around the library's
 * start and stop, whose pump threads may be waiting for it. Finalize moves to eEnding, after which
 * the thread stops any running capture and returns.
 */
#include "model/projection/ScreenCapture.h"

#include "capture/CaptureTrace.h"
#include "common/Result.h"
#include "common/log/AppLog.h"
#include "model/projection/CaptureTraceThrottle.h"

namespace tavex::pathwick::model {

namespace {

// The capture library's timings and counters belong in the debug log, not on standard output,
// thinned out so that a long projection keeps the rest of the log.
CCaptureTraceThrottle& TraceThrottle() {
    // One throttle serves every bridge; each constructor resets it.
    static CCaptureTraceThrottle throttle;
    return throttle;
}

void LogCaptureTrace(const char* line) {
    // Pass yields a line only when the throttle lets one through.
    if (const auto passed = TraceThrottle().Pass(line, CCaptureTraceThrottle::Clock::now())) {
        SKV_LOG(tavex::common::kLogTrace, L"%S", passed->c_str());
    }
}

}  // namespace

using tavex::common::CSynchronizerLock;
using tavex::pathwick::common::CResult;

CScreenCapture::CScreenCapture() : CScreenCapture(ScreenCaptureInterface::Create()) {}

// The sink is set before the thread starts and cleared in the destructor only after the capture
// interface is released.
CScreenCapture::CScreenCapture(std::unique_ptr<ScreenCaptureInterface> captureInterface)
    : m_pSynchronizer(std::make_unique<tavex::common::CSynchronizerImpl>()),
      m_pCaptureInterface(std::move(captureInterface)) {
    TraceThrottle().Reset();
    SetCaptureTraceSink(&LogCaptureTrace);
    m_pThread = tavex::common::CThreadImpl::CreateInstance(this);
    m_pThread->Start();
}

CScreenCapture::~CScreenCapture() {
    // Joining waits for the dispatch thread, which only ends after Finalize.
    if (GetState() != eEnding) {
        Finalize();
    }
    m_pThread->Join();
    m_pThread.reset();
    m_pCaptureInterface.reset();
    SetCaptureTraceSink(nullptr);
}

int CScreenCapture::GetState() {
    CSynchronizerLock lock(m_pSynchronizer.get());
    return m_eState;
}

// Only from eMade, so a second call returns false.
bool CScreenCapture::Initiate(CDynamicQualityBalancer* balancer) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    if (m_eState != eMade) {
        return false;
    }
    m_pQualityBalancer = balancer;
    m_eState = eReady;
    m_pSynchronizer->Notify();
    return true;
}

// Accepted in eReady or eCapturing (a restart). The state becomes eCapturing before the library
// starts, so buffers arriving meanwhile are taken. A model type outside 0 to 3 keeps the previous
// one; m_bCaptureStarted is set even when the start fails.
bool CScreenCapture::StartCapture(int width, int height, bool highResolution, bool withSound,
                                  int modelType) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    if (m_eState != eCapturing && m_eState != eReady) {
        return false;
    }
    m_CaptureUtil.DisableOverlays();
    m_nCaptureMode = highResolution ? 0 : 1;
    m_bWithSound = withSound;
    m_eState = eCapturing;
    if (modelType >= 0 && modelType <= 3) {
        m_nProjectorModelType = modelType;
    }
    CaptureParameters parameters;
    parameters.maxWidth = width;
    parameters.maxHeight = height;
    parameters.mode = m_nCaptureMode;
    parameters.withSound = m_bWithSound;
    parameters.modelType = m_nProjectorModelType;
    bool started = false;
    if (m_pCaptureInterface) {
        // A start over a running capture ends the old pump threads, which may be waiting for
        // this lock inside ProcessCaptureData.
        lock.Unlock();
        started = m_pCaptureInterface->StartCapture(this, parameters);
        lock.Lock();
    }
    m_bCaptureStarted = true;
    return started;
}

bool CScreenCapture::StopCapture() {
    CSynchronizerLock lock(m_pSynchronizer.get());
    // eMade fails; eReady has nothing to stop and succeeds.
    if (m_eState == eMade) {
        return false;
    }
    if (m_eState == eReady) {
        return true;
    }
    bool stopped = true;
    if (m_pCaptureInterface) {
        // The library's stop waits for its pump threads, which may be waiting for this lock.
        lock.Unlock();
        stopped = m_pCaptureInterface->StopCapture();
        lock.Lock();
    }
    // A Finalize made while the lock was dropped keeps eEnding; otherwise a failed stop leaves
    // eCapturing.
    if (m_eState != eEnding) {
        if (stopped) {
            m_bCaptureStarted = false;
            m_eState = eReady;
        } else {
            m_eState = eCapturing;
        }
    }
    // Buffers of the stopped capture are never sent.
    m_PendingData.clear();
    m_CaptureUtil.CloseDummyWindow();
    m_CaptureUtil.RestoreOverlaySetting();
    return stopped;
}

void CScreenCapture::AddListener(IScreenCaptureEventListener* listener) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    m_Listeners.push_back(listener);
}

void CScreenCapture::RemoveListener(IScreenCaptureEventListener* listener) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    m_Listeners.remove(listener);
}

void CScreenCapture::Finalize() {
    CSynchronizerLock lock(m_pSynchronizer.get());
    m_eState = eEnding;
    m_pSynchronizer->Notify();
}

// The parked map is swapped out so pump threads park into an empty one; delivery runs with the
// lock held, so listeners run under it.
unsigned int CScreenCapture::Run(tavex::common::CThread*) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    for (;;) {
        m_pSynchronizer->Wait();
        if (m_eState == ePending) {
            CapturedFrameMap pending;
            pending.swap(m_PendingData);
            Deliver(pending);
            m_eState = eCapturing;
        } else if (m_eState == eEnding) {
            // Stops a capture still running, without the lock for the same reason as StopCapture.
            if (m_bCaptureStarted && m_pCaptureInterface) {
                lock.Unlock();
                m_pCaptureInterface->StopCapture();
                lock.Lock();
                m_bCaptureStarted = false;
            }
            return 0;
        }
    }
}

void CScreenCapture::OnQualityChanged(const CaptureQualityPreset* preset) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    // A null preset or a missing library interface is ignored.
    if (preset == nullptr || !m_pCaptureInterface) {
        return;
    }
    m_pCaptureInterface->ChangeCaptureParameter(static_cast<std::uint32_t>(preset->nFrameInterval),
                                                preset->nJpegQuality, preset->nTableType);
    m_pCaptureInterface->ChangeCaptureSize(preset->nMaxWidth, preset->nMaxHeight);
}

bool CScreenCapture::PrepareCaptureConfig() {
    CSynchronizerLock lock(m_pSynchronizer.get());
    return true;
}

void CScreenCapture::OnStopCapture() {
    CSynchronizerLock lock(m_pSynchronizer.get());
}

// Returns true in every case; outside eCapturing and ePending a buffer is dropped.
bool CScreenCapture::ProcessCaptureData(std::vector<std::uint8_t>& buffer, CaptureDataType kind) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    SKV_LOG(tavex::common::kLogTimestamp, L"After synchronize. dataType=%d, size=%d\n",
            static_cast<int>(kind), static_cast<int>(buffer.size()));
    if (m_eState != eCapturing && m_eState != ePending) {
        return true;  // no capture of this bridge runs: nothing is passed on
    }
    if (m_bWithSound) {
        // Delivered on the pump thread with the lock held.
        Deliver(buffer);
    } else {
        // A buffer of a kind that is still parked is dropped; the older one stays.
        m_PendingData.try_emplace(static_cast<int>(kind), buffer);
        // Two full pictures before the thread wakes: only the first is delivered.
        m_eState = ePending;
        m_pSynchronizer->Notify();
    }
    return true;
}

bool CScreenCapture::TakeIOnlyRequest() {
    // Reads and clears in one atomic step, so each request is taken once.
    return m_bIOnlyRequested.exchange(false);
}

// One result is shared across listeners: a first code equal to kRetryProjectionCode raises the
// request flag and clears the result, while other codes carry into the next listener's call.
template <typename Data>
void CScreenCapture::Deliver(const Data& data) {
    CResult result;
    // A listener may be removed by a call made during the delivery.
    const std::list<IScreenCaptureEventListener*> listeners = m_Listeners;
    for (IScreenCaptureEventListener* listener : listeners) {
        listener->OnScreenCapturedEvent(data, result);
        const auto codes = result.GetCodes();
        if (!codes.empty() && codes.front() == kRetryProjectionCode) {
            m_bIOnlyRequested = true;
            result.Clear();
        }
    }
}

}  // namespace tavex::pathwick::model
