/*
 * Implements INetworkProjection by handing every call, with its arguments and its result
 * unchanged, to the one CWinHTTP it creates and owns. The adapter holds no state of its own, so
 * the order of calls, the cancel rules and the threading rules are all those of the client.
 */
#include "model/projection/WinHTTPProjectionImpl.h"

namespace tavex::pathwick::model {

CWinHTTPProjectionImpl* CWinHTTPProjectionImpl::Create() {
    return new CWinHTTPProjectionImpl();
}

// The client is made here, so m_pWinHTTP is never null during the object's life and the forwarders
// dereference it without a check.
CWinHTTPProjectionImpl::CWinHTTPProjectionImpl() : m_pWinHTTP(std::make_unique<CWinHTTP>()) {}

// Destroying the adapter destroys its client with it, so nothing may still be calling through
// Client() afterwards.
CWinHTTPProjectionImpl::~CWinHTTPProjectionImpl() = default;

bool CWinHTTPProjectionImpl::Initialize(IProjector* projector, CResult& result, bool skipWakeUp) {
    return m_pWinHTTP->Initialize(projector, result, skipWakeUp);
}

bool CWinHTTPProjectionImpl::GetProjectorCapability(DisplayResolution& capability,
                                                    IProjector* projector, CResult& result) {
    return m_pWinHTTP->GetProjectorCapability(capability, projector, result);
}

bool CWinHTTPProjectionImpl::GetProjectorResolution(int& width, int& height, IProjector* projector,
                                                    CResult& result) {
    return m_pWinHTTP->GetProjectorResolution(width, height, projector, result);
}

bool CWinHTTPProjectionImpl::ExecuteProjection(const std::vector<unsigned char>& frame,
                                               CResult& result) {
    return m_pWinHTTP->ExecuteProjection(frame, result);
}

bool CWinHTTPProjectionImpl::IsTranslateDataCompleted() {
    return m_pWinHTTP->IsTranslateDataCompleted();
}

// Passed straight through; the adapter adds no lock, so whether Cancel may run alongside another
// call is up to CWinHTTP.
bool CWinHTTPProjectionImpl::Cancel(CResult& result) {
    return m_pWinHTTP->Cancel(result);
}

void CWinHTTPProjectionImpl::ResetCancel() {
    m_pWinHTTP->ResetCancel();
}

bool CWinHTTPProjectionImpl::Finalize(CResult& result, bool abort) {
    return m_pWinHTTP->Finalize(result, abort);
}

bool CWinHTTPProjectionImpl::GetInputMode(std::string& inputMode, CResult& result) {
    return m_pWinHTTP->GetInputMode(inputMode, result);
}

void CWinHTTPProjectionImpl::AwaitLateJobEnds(std::chrono::steady_clock::time_point deadline) {
    m_pWinHTTP->AwaitLateJobEnds(deadline);
}

}  // namespace tavex::pathwick::model
