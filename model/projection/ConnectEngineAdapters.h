/*
 * Declares the adapters that put the concrete projection executor, the screen capture with its
 * quality balancer, and the display controller behind the interfaces the connection engine drives.
 * Each adapter owns its concrete object through a unique_ptr and forwards the engine's calls to
 * it, so the engine sees only the part interfaces.
 */
#pragma once

#include <memory>

#include "model/projection/ConnectEngineParts.h"
#include "model/projection/DisplayController.h"
#include "model/projection/DynamicQualityBalancer.h"
#include "model/projection/ProjectionExecutor.h"
#include "model/projection/ScreenCapture.h"

// The concrete projection executor, capture bridge and display controller behind the
// connection engine's parts.
namespace tavex::pathwick::model {

// Owns one CProjectionExecutor and forwards every IConnectExecutor call to it unchanged; the
// capture bridge recognises only executors of this type when adding or removing frame listeners.
class CExecutorSlot : public IConnectExecutor {
public:
    explicit CExecutorSlot(std::unique_ptr<CProjectionExecutor> executor);

    bool Initiate(common::IProjector* projector, common::CResult& result) override;
    bool StartRequest(common::CResult& result) override;
    bool PauseRequest(common::CResult& result) override;
    bool ResumeRequest(common::CResult& result) override;
    bool StopRequest(common::CResult& result) override;
    bool Terminate() override;
    void CancelConnection() override;
    void ResetCancel() override;
    void AwaitLateJobEnds(std::chrono::steady_clock::time_point deadline) override;
    bool IsProjecting() override;
    void SetEventListener(IModelEventListener* listener) override;
    void ResetEventListener(IModelEventListener* listener) override;

    // Where the capture bridge delivers this slot's frames.
    IScreenCaptureEventListener* FrameListener() { return m_pExecutor.get(); }

private:
    std::unique_ptr<CProjectionExecutor> m_pExecutor;
};

// Owns both the screen capture and the quality balancer. Initiate hands the capture a raw pointer
// to the balancer, so the destructor tears the two down together.
class CCaptureBridgeAdapter : public IConnectCaptureBridge {
public:
    CCaptureBridgeAdapter(std::unique_ptr<CScreenCapture> capture,
                          std::unique_ptr<CDynamicQualityBalancer> balancer);
    ~CCaptureBridgeAdapter() override;

    bool Initiate(common::CResult& result) override;
    void AddListener(IConnectExecutor* executor) override;
    void RemoveListener(IConnectExecutor* executor) override;
    bool StartCapture(int width, int height, bool highResolution, bool sound,
                      int projectorModelType, common::CResult& result) override;
    bool StopCapture(common::CResult& result) override;
    void StopQualityBalancer() override;
    bool Finalize(common::CResult& result) override;

private:
    // Null for any executor that is not a CExecutorSlot.
    static IScreenCaptureEventListener* FrameListenerOf(IConnectExecutor* executor);

    // The balancer outlives the bridge that points at it.
    std::unique_ptr<CDynamicQualityBalancer> m_pQualityBalancer;
    std::unique_ptr<CScreenCapture> m_pScreenCapture;
};

// Forwards display mode changes and their restoration to the owned display controller, passing the
// result through.
class CDisplayAdapter : public IConnectDisplay {
public:
    explicit CDisplayAdapter(std::unique_ptr<CDisplayController> controller);
    bool ChangeSystemCapability(const common::DisplayResolution& target,
                                common::CResult& result) override;
    bool RestoreSystemCapability(common::CResult& result) override;

private:
    std::unique_ptr<CDisplayController> m_pDisplayController;
};

// Executors over HTTP, the capture library of this system, the display of $DISPLAY.
ConnectEngineParts MakeDefaultConnectEngineParts();

}  // namespace tavex::pathwick::model
