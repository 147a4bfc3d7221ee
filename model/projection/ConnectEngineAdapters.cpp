/*
 * Implements the adapters as thin forwarders over the concrete objects they own, and builds the
 * default engine parts. Each executor slot passes every call straight to its projection executor.
 * The capture bridge turns an executor into its frame listener with a dynamic_cast, so listener
 * changes for executors of any other type do nothing. Its Initiate lends the balancer to the
 * capture, and its destructor detaches the balancer before freeing the capture. The display
 * adapter passes mode changes and their results through.
 */
#include "model/projection/ConnectEngineAdapters.h"

#include <utility>

namespace tavex::pathwick::model {

CExecutorSlot::CExecutorSlot(std::unique_ptr<CProjectionExecutor> executor)
    : m_pExecutor(std::move(executor)) {}

bool CExecutorSlot::Initiate(common::IProjector* projector, common::CResult& result) {
    return m_pExecutor->Initiate(projector, result);
}
bool CExecutorSlot::StartRequest(common::CResult& result) {
    return m_pExecutor->StartRequest(result);
}
bool CExecutorSlot::PauseRequest(common::CResult& result) {
    return m_pExecutor->PauseRequest(result);
}
bool CExecutorSlot::ResumeRequest(common::CResult& result) {
    return m_pExecutor->ResumeRequest(result);
}
bool CExecutorSlot::StopRequest(common::CResult& result) {
    return m_pExecutor->StopRequest(result);
}
bool CExecutorSlot::Terminate() {
    return m_pExecutor->Terminate();
}
void CExecutorSlot::CancelConnection() {
    m_pExecutor->CancelConnection();
}
void CExecutorSlot::ResetCancel() {
    m_pExecutor->ResetCancel();
}
void CExecutorSlot::AwaitLateJobEnds(std::chrono::steady_clock::time_point deadline) {
    m_pExecutor->AwaitLateJobEnds(deadline);
}
bool CExecutorSlot::IsProjecting() {
    return m_pExecutor->IsProjecting();
}
void CExecutorSlot::SetEventListener(IModelEventListener* listener) {
    m_pExecutor->SetEventListener(listener);
}
void CExecutorSlot::ResetEventListener(IModelEventListener* listener) {
    m_pExecutor->ResetEventListener(listener);
}

CCaptureBridgeAdapter::CCaptureBridgeAdapter(std::unique_ptr<CScreenCapture> capture,
                                             std::unique_ptr<CDynamicQualityBalancer> balancer)
    : m_pQualityBalancer(std::move(balancer)), m_pScreenCapture(std::move(capture)) {}

// The balancer's listener is cleared first. Then the capture, which Initiate lent the balancer, is
// freed explicitly, before the balancer member itself is destroyed.
CCaptureBridgeAdapter::~CCaptureBridgeAdapter() {
    m_pQualityBalancer->SetEventListener(nullptr);
    m_pScreenCapture.reset();
}

// The result argument is left untouched; success is only the capture's return value.
bool CCaptureBridgeAdapter::Initiate(common::CResult&) {
    return m_pScreenCapture->Initiate(m_pQualityBalancer.get());
}

// A failed dynamic_cast yields null, so AddListener and RemoveListener skip such executors without
// error.
IScreenCaptureEventListener* CCaptureBridgeAdapter::FrameListenerOf(IConnectExecutor* executor) {
    auto* slot = dynamic_cast<CExecutorSlot*>(executor);
    return slot != nullptr ? slot->FrameListener() : nullptr;
}

void CCaptureBridgeAdapter::AddListener(IConnectExecutor* executor) {
    if (IScreenCaptureEventListener* listener = FrameListenerOf(executor)) {
        m_pScreenCapture->AddListener(listener);
    }
}

void CCaptureBridgeAdapter::RemoveListener(IConnectExecutor* executor) {
    if (IScreenCaptureEventListener* listener = FrameListenerOf(executor)) {
        m_pScreenCapture->RemoveListener(listener);
    }
}

// Passes the capture parameters through; the result is not filled, so a failed start reports only
// false.
bool CCaptureBridgeAdapter::StartCapture(int width, int height, bool highResolution, bool sound,
                                         int projectorModelType, common::CResult&) {
    return m_pScreenCapture->StartCapture(width, height, highResolution, sound, projectorModelType);
}

bool CCaptureBridgeAdapter::StopCapture(common::CResult&) {
    return m_pScreenCapture->StopCapture();
}

// Same order as the destructor: the listener is cleared, then the balancer is stopped.
void CCaptureBridgeAdapter::StopQualityBalancer() {
    m_pQualityBalancer->SetEventListener(nullptr);
    m_pQualityBalancer->Stop();
}

// Returns true whatever the capture's Finalize does.
bool CCaptureBridgeAdapter::Finalize(common::CResult&) {
    m_pScreenCapture->Finalize();
    return true;
}

CDisplayAdapter::CDisplayAdapter(std::unique_ptr<CDisplayController> controller)
    : m_pDisplayController(std::move(controller)) {}

bool CDisplayAdapter::ChangeSystemCapability(const common::DisplayResolution& target,
                                             common::CResult& result) {
    return m_pDisplayController->ChangeSystemCapability(target, result);
}

bool CDisplayAdapter::RestoreSystemCapability(common::CResult& result) {
    return m_pDisplayController->RestoreSystemCapability(result);
}

// The sleeper is left empty, so the engine sleeps on the calling thread.
ConnectEngineParts MakeDefaultConnectEngineParts() {
    ConnectEngineParts parts;
    // Called once per slot; each executor it makes sends its capability answers to the given
    // listener.
    parts.executorFactory = [](IProjectorEventListener* listener) {
        return std::make_unique<CExecutorSlot>(std::make_unique<CProjectionExecutor>(listener));
    };
    parts.captureBridge = std::make_unique<CCaptureBridgeAdapter>(
        std::make_unique<CScreenCapture>(), std::make_unique<CDynamicQualityBalancer>());
    parts.display = std::make_unique<CDisplayAdapter>(std::make_unique<CDisplayController>());
    return parts;
}

}  // namespace tavex::pathwick::model
