/*
 * Holds a signal reader, a thread and a state behind one synchronizer. Stop and GetState share its
 * lock, and Stop notifies waiters on it. Run returns at once.
 */
#include "model/projection/DynamicQualityBalancer.h"

namespace tavex::pathwick::model {

using tavex::common::CSynchronizerLock;

CDynamicQualityBalancer::CDynamicQualityBalancer()
    : CDynamicQualityBalancer(std::make_unique<tavex::fenwick::wlan::CWirelessLANFenwickImpl>()) {}

CDynamicQualityBalancer::CDynamicQualityBalancer(
    std::unique_ptr<tavex::fenwick::wlan::IFenwick> reader)
    : m_pSynchronizer(std::make_unique<tavex::common::CSynchronizerImpl>()),
      m_pThread(tavex::common::CThreadImpl::CreateInstance(this)),
      m_pSignalReader(std::move(reader)) {}

// The reader is released first, then the thread is joined and its object freed.
CDynamicQualityBalancer::~CDynamicQualityBalancer() {
    m_pSignalReader.reset();
    m_pThread->Join();
    m_pThread.reset();
}

unsigned int CDynamicQualityBalancer::Run(tavex::common::CThread*) {
    return 0;
}

void CDynamicQualityBalancer::SetEventListener(IDynamicQualityBalancerEventListener* listener) {
    CSynchronizerLock lock(m_pSynchronizer.get());
    m_pEventListener = listener;
}

void CDynamicQualityBalancer::Stop() {
    CSynchronizerLock lock(m_pSynchronizer.get());
    // Set under the lock so that GetState on another thread sees it.
    m_eState = eStopRequested;
    m_pSynchronizer->Notify();
}

int CDynamicQualityBalancer::GetState() {
    CSynchronizerLock lock(m_pSynchronizer.get());
    return m_eState;
}

}  // namespace tavex::pathwick::model
