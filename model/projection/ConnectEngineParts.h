#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "common/IModel.h"
#include "common/Projector.h"
#include "common/Result.h"

// The parts the connection engine drives, each behind the calls the engine makes on it.
namespace tavex::pathwick::model {

// One projection executor slot.
class IConnectExecutor {
public:
    virtual ~IConnectExecutor() = default;
    virtual bool Initiate(common::IProjector* projector, common::CResult& result) = 0;
    virtual bool StartRequest(common::CResult& result) = 0;
    virtual bool PauseRequest(common::CResult& result) = 0;
    virtual bool ResumeRequest(common::CResult& result) = 0;
    virtual bool StopRequest(common::CResult& result) = 0;
    virtual bool Terminate() = 0;
    // Aborts a connection in progress at once (an Initiate or a capability read), from any
    // thread; the executor refuses to connect until ResetCancel.
    virtual void CancelConnection() = 0;
    virtual void ResetCancel() = 0;
    // Waits, at most until `deadline`, for the jobs that a cancelled connection left to be
    // ended in the background; for the end of the program.
    virtual void AwaitLateJobEnds(std::chrono::steady_clock::time_point deadline) {
        (void)deadline;
    }
    // Running, paused or in its error state.
    virtual bool IsProjecting() = 0;
    virtual void SetEventListener(IModelEventListener* listener) = 0;
    virtual void ResetEventListener(IModelEventListener* listener) = 0;
};

// Makes the executor of one slot; its capability answers go to `listener`.
using ConnectExecutorFactory =
    std::function<std::unique_ptr<IConnectExecutor>(IProjectorEventListener* listener)>;

// The capture bridge with its quality balancer.
class IConnectCaptureBridge {
public:
    virtual ~IConnectCaptureBridge() = default;
    virtual bool Initiate(common::CResult& result) = 0;
    virtual void AddListener(IConnectExecutor* executor) = 0;
    virtual void RemoveListener(IConnectExecutor* executor) = 0;
    virtual bool StartCapture(int width, int height, bool highResolution, bool sound,
                              int projectorModelType, common::CResult& result) = 0;
    virtual bool StopCapture(common::CResult& result) = 0;
    // Clears the balancer's listener and stops the balancer.
    virtual void StopQualityBalancer() = 0;
    virtual bool Finalize(common::CResult& result) = 0;
};

// Display mode and desktop composition.
class IConnectDisplay {
public:
    virtual ~IConnectDisplay() = default;
    virtual bool ChangeSystemCapability(const common::DisplayResolution& target,
                                        common::CResult& result) = 0;
    virtual bool RestoreSystemCapability(common::CResult& result) = 0;
};

using ConnectSleeper = std::function<void(std::chrono::milliseconds)>;

struct ConnectEngineParts {
    ConnectExecutorFactory executorFactory;
    std::unique_ptr<IConnectCaptureBridge> captureBridge;
    std::unique_ptr<IConnectDisplay> display;
    ConnectSleeper sleeper;  // null: the calling thread sleeps
};

}  // namespace tavex::pathwick::model
