#pragma once

#include <memory>

#include "model/projection/NetworkProjection.h"
#include "model/projection/WinHTTP.h"

namespace tavex::pathwick::model {

// INetworkProjection over one CWinHTTP, which it owns.
class CWinHTTPProjectionImpl : public INetworkProjection {
public:
    // A new object; the caller owns it.
    static CWinHTTPProjectionImpl* Create();
    CWinHTTPProjectionImpl();
    ~CWinHTTPProjectionImpl() override;

    bool Initialize(IProjector* projector, CResult& result, bool skipWakeUp) override;
    bool GetProjectorCapability(DisplayResolution& capability, IProjector* projector,
                                CResult& result) override;
    bool GetProjectorResolution(int& width, int& height, IProjector* projector,
                                CResult& result) override;
    bool ExecuteProjection(const std::vector<unsigned char>& frame, CResult& result) override;
    bool IsTranslateDataCompleted() override;
    bool Cancel(CResult& result) override;
    void ResetCancel() override;
    bool Finalize(CResult& result, bool abort) override;
    bool GetInputMode(std::string& inputMode, CResult& result) override;
    void AwaitLateJobEnds(std::chrono::steady_clock::time_point deadline) override;

    // The client behind the interface, for settings made by tests.
    CWinHTTP& Client() { return *m_pWinHTTP; }

private:
    std::unique_ptr<CWinHTTP> m_pWinHTTP;
};

}  // namespace tavex::pathwick::model
