#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/IProjector.h"
#include "common/Projector.h"
#include "common/Result.h"

namespace tavex::pathwick::model {

using common::CResult;
using common::DisplayResolution;
using common::IProjector;

// The executor's link to one projector's HTTP control interface.
class INetworkProjection {
public:
    virtual ~INetworkProjection() = default;
    virtual bool Initialize(IProjector* projector, CResult& result, bool skipWakeUp) = 0;
    virtual bool GetProjectorCapability(DisplayResolution& capability, IProjector* projector,
                                        CResult& result) = 0;
    virtual bool GetProjectorResolution(int& width, int& height, IProjector* projector,
                                        CResult& result) = 0;
    virtual bool ExecuteProjection(const std::vector<unsigned char>& frame, CResult& result) = 0;
    virtual bool IsTranslateDataCompleted() = 0;
    // Aborts the exchanges in flight and the waits between them; the link refuses further
    // exchanges until ResetCancel. Callable from any thread, while another one is inside a call.
    virtual bool Cancel(CResult& result) = 0;
    virtual void ResetCancel() = 0;
    virtual bool Finalize(CResult& result, bool abort) = 0;
    virtual bool GetInputMode(std::string& inputMode, CResult& result) = 0;
    // Waits, at most until `deadline`, for the jobs that a Cancel left to be ended in the
    // background; for the end of the program. A link that leaves none has nothing to wait for.
    virtual void AwaitLateJobEnds(std::chrono::steady_clock::time_point deadline) {
        (void)deadline;
    }
};

}  // namespace tavex::pathwick::model
