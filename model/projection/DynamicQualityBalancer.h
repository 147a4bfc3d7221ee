#pragma once
// The place for adapting capture quality to the wireless link. Inert in this system: its
// thread is never started and it never reports a preset.

#include <array>
#include <list>
#include <memory>
#include <string>

#include "common/util/Synchronizer.h"
#include "common/util/Thread.h"
#include "model/projection/CaptureQualityPreset.h"
#include "model/projection/WirelessLANFenwick.h"

namespace tavex::pathwick::model {

class CDynamicQualityBalancer : public tavex::common::IRunnable {
public:
    enum State { eMade = 0, eStopRequested = 3 };

    CDynamicQualityBalancer();
    // With a given signal reader (owned).
    explicit CDynamicQualityBalancer(std::unique_ptr<tavex::fenwick::wlan::IFenwick> reader);
    ~CDynamicQualityBalancer() override;
    CDynamicQualityBalancer(const CDynamicQualityBalancer&) = delete;
    CDynamicQualityBalancer& operator=(const CDynamicQualityBalancer&) = delete;

    // The thread body is not used: nothing starts the thread.
    unsigned int Run(tavex::common::CThread* thread) override;

    void SetEventListener(IDynamicQualityBalancerEventListener* listener);
    void Stop();
    int GetState();

private:
    std::unique_ptr<tavex::common::CSynchronizerImpl> m_pSynchronizer;
    std::unique_ptr<tavex::common::CThread> m_pThread;
    int m_eState = eMade;
    std::wstring m_strAdapterGuid;
    std::unique_ptr<tavex::fenwick::wlan::IFenwick> m_pSignalReader;
    IDynamicQualityBalancerEventListener* m_pEventListener = nullptr;
    std::list<int> m_Samples;
    std::array<CaptureQualityPreset, 5> m_Presets{};
};

}  // namespace tavex::pathwick::model
