#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "common/util/Synchronizer.h"
#include "common/util/Thread.h"
#include "model/discovery/IProjectorDiscovery.h"
#include "model/discovery/IWirelessLANManager.h"
#include "model/discovery/SimpleNetworkManagementProtocol.h"

namespace tavex::pathwick::model {

// The discovery engine as its workers see it. Each list stays the caller's.
class IDiscoveryWorkerEventListener {
public:
    virtual ~IDiscoveryWorkerEventListener() = default;
    virtual void OnDiscoveredBroadcastProjectorsEvent(ProjectorList* projectors) = 0;
    virtual void OnDiscoveredUnicastProjectorsEvent(ProjectorList* projectors) = 0;
    virtual void OnDiscoveredAdHocProjectorsEvent(ProjectorList* projectors) = 0;
};

// Makes the search machine of one kind (IProjectorDiscovery::Kind).
using DiscoveryMachineFactory = std::function<std::unique_ptr<IProjectorDiscovery>(
    int kind, CSimpleNetworkManagementProtocol* snmp, IWirelessLANManager* manager,
    ISettings* settings)>;

// The real machines: CProjectorDiscoveryImpl of each kind.
std::unique_ptr<IProjectorDiscovery> MakeProjectorDiscovery(int kind,
                                                            CSimpleNetworkManagementProtocol* snmp,
                                                            IWirelessLANManager* manager,
                                                            ISettings* settings);

// Runs the find requests of one search kind on its own thread and passes the machine's
// results to the engine.
class CDiscoveryWorker : public tavex::common::IRunnable, public IProjectorDiscoveryEventListener {
public:
    enum RunState : int { eCreated = 0, eStarted = 1, eStopped = 2 };
    // Kinds as IProjectorDiscovery::Kind; a stopped worker reports nothing.
    static constexpr int kStoppedKind = 3;

    CDiscoveryWorker(int kind, std::unique_ptr<IProjectorDiscovery> machine);
    CDiscoveryWorker(const CDiscoveryWorker&) = delete;
    CDiscoveryWorker& operator=(const CDiscoveryWorker&) = delete;
    // Stops the worker when Stop did not, lets the machine end its search, joins both threads.
    ~CDiscoveryWorker() override;

    void SetEngineListener(IDiscoveryWorkerEventListener* listener);
    // Initiates the machine at the first start, then has the worker's thread make one find
    // request. False, with the machine's codes, when the machine cannot be initiated.
    bool Start(CResult& result);
    void Stop();
    // Cancels the search this worker asks for, whether or not the machine has it yet.
    void Abort();
    // Lifts an earlier Abort: called when the worker is queued for a new search.
    void ClearAbort();
    void SetIPRange(std::wstring first, std::wstring last);
    void SetAddressList(const ProjectorList& list);
    int GetKind() const { return m_kind.load(); }

    unsigned int Run(tavex::common::CThread* thread) override;
    void OnDiscoveredProjectorsEvent(ProjectorList* projectors) override;

private:
    void RequestSearch();

    int m_runState = eCreated;
    CResult m_requestResult;
    tavex::common::CSynchronizerImpl m_synchronizer;
    std::unique_ptr<tavex::common::CThread> m_thread;
    std::atomic<int> m_kind;
    std::unique_ptr<IProjectorDiscovery> m_machine;
    ProjectorList m_requestList;
    std::atomic<IDiscoveryWorkerEventListener*> m_engineListener{nullptr};
    std::wstring m_rangeStart;
    std::wstring m_rangeEnd;
    ProjectorList m_addressList;
    bool m_isList = false;
    bool m_requestPending = false;
    std::atomic<bool> m_abort{false};
};

}  // namespace tavex::pathwick::model
