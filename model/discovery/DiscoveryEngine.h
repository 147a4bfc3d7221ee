#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "common/util/Synchronizer.h"
#include "common/util/Thread.h"
#include "model/discovery/DiscoveryWorker.h"
#include "model/discovery/IWirelessLANManager.h"
#include "model/discovery/SimpleNetworkManagementProtocol.h"

namespace tavex::pathwick::model {

// What the engine is built from besides the wireless LAN manager and the settings.
struct DiscoveryEngineParts {
    // The UDP port the projectors' SNMP agents listen on.
    std::uint16_t snmpPort = CSimpleNetworkManagementProtocol::kDefaultPort;
    DiscoveryMachineFactory machineFactory = &MakeProjectorDiscovery;
};

// The model's projector search as the controller sees it: turns each request into one or two
// worker runs, combines the broadcast and unicast results of a range or list search, and
// reports every result to the model listener. One search of each kind runs at a time; a
// request for a kind that is still searching is refused.
class CDiscoveryEngine : public tavex::common::IRunnable,
                         public IDiscovery,
                         public IDiscoveryWorkerEventListener {
public:
    enum Status : std::int32_t { eCreated = 0, eInitiated = 1, eTerminated = 2 };

    CDiscoveryEngine(IWirelessLANManager* manager, ISettings* settings);
    CDiscoveryEngine(IWirelessLANManager* manager, ISettings* settings, DiscoveryEngineParts parts);
    CDiscoveryEngine(const CDiscoveryEngine&) = delete;
    CDiscoveryEngine& operator=(const CDiscoveryEngine&) = delete;
    // Terminates first when Terminate did not run; aborts the searches still running.
    ~CDiscoveryEngine() override;

    bool Initiate(CResult& result) override;
    bool RequestFindInfraDevice(ProjectorList projectors, CResult& result) override;
    bool RequestFindInfraDevice(std::wstring first, std::wstring last, CResult& result) override;
    bool RequestFindInfraDevice(CResult& result) override;
    bool RequestFindAdHocDevice(CResult& result) override;
    bool CancelDiscovery(CResult& result) override;
    // Aborts the running searches; no request is accepted afterwards.
    bool Terminate(CResult& result) override;
    void AddListener(IModelEventListener* listener) override;
    void RemoveListener(IModelEventListener* listener) override;

    unsigned int Run(tavex::common::CThread* thread) override;
    void OnDiscoveredBroadcastProjectorsEvent(ProjectorList* projectors) override;
    void OnDiscoveredUnicastProjectorsEvent(ProjectorList* projectors) override;
    void OnDiscoveredAdHocProjectorsEvent(ProjectorList* projectors) override;

private:
    bool CheckStatus(CResult& result);
    // True, with code 2 added, when a worker is queued or running.
    bool IsBusy(const CDiscoveryWorker* worker, CResult& result) const;
    // The broadcast search and the unicast one together, their results combined into one
    // list; aimUnicast gives the unicast search its addresses.
    bool RequestCombinedSearch(const std::function<void(CDiscoveryWorker&)>& aimUnicast,
                               CResult& result);
    void Queue(CDiscoveryWorker* worker);
    void RemoveRunning(const CDiscoveryWorker* worker);
    void StopAll();
    void CombineInfraResult(const ProjectorList& projectors);

    std::int32_t m_status = eCreated;
    tavex::common::CSynchronizerImpl m_synchronizer;
    std::unique_ptr<tavex::common::CThread> m_thread;
    std::unique_ptr<CSimpleNetworkManagementProtocol> m_snmp;
    IWirelessLANManager* m_manager;
    ISettings* m_settings;
    std::unique_ptr<CDiscoveryWorker> m_broadcastWorker;
    std::unique_ptr<CDiscoveryWorker> m_unicastWorker;
    std::unique_ptr<CDiscoveryWorker> m_adHocWorker;
    // The same workers, for the report paths: set once, so a report that is still running
    // while the destructor deletes the workers reads no member that changes.
    CDiscoveryWorker* m_broadcast = nullptr;
    CDiscoveryWorker* m_unicast = nullptr;
    CDiscoveryWorker* m_adHoc = nullptr;
    IModelEventListener* m_modelListener = nullptr;
    ProjectorList m_combinedList;
    ProjectorList m_adHocList;
    bool m_combined = false;
    std::int32_t m_pendingResults = 0;
    std::deque<CDiscoveryWorker*> m_requestQueue;
    std::list<CDiscoveryWorker*> m_runningList;
};

}  // namespace tavex::pathwick::model
