#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/util/Synchronizer.h"
#include "common/util/Thread.h"
#include "model/discovery/IProjectorDiscovery.h"
#include "model/discovery/IWirelessLANManager.h"
#include "model/discovery/SimpleNetworkManagementProtocol.h"
#include "model/discovery/UnicastEngine.h"

namespace tavex::pathwick::model {

// One search machine: broadcast, unicast or ad hoc, run one at a time on its own thread.
// The thread holds the lock for the whole of a search; it reports the found list with the
// lock released.
class CProjectorDiscoveryImpl : public tavex::common::IRunnable,
                                public ISNMPCallbackListener,
                                public IProjectorDiscovery {
public:
    enum State : int {
        eIdle = 0,
        eRunning = 1,
        eBroadcastSearch = 2,
        eUnicastSearch = 3,
        eAdHocSearch = 4,
        eTerminated = 5,
    };
    enum Command : int {
        eEndThread = 0,
        eNothing = 1,
        eFindBroadcast = 2,
        eFindUnicast = 3,
        eFindAdHoc = 4,
        eTerminate = 5,
    };

    static constexpr std::chrono::milliseconds kBroadcastQuietTime{3000};
    // The longest a broadcast search listens, however often replies keep arriving.
    static constexpr std::chrono::milliseconds kBroadcastSearchLimit{30000};
    // The longest single wait of the broadcast listening loop: how late an abort is seen.
    static constexpr std::chrono::milliseconds kListenSlice{100};
    static constexpr std::chrono::milliseconds kAdHocSearchTime{4000};
    static constexpr std::chrono::milliseconds kAdHocPollInterval{500};

    // Broadcast or unicast machine; `snmp` (not owned) outlives it.
    CProjectorDiscoveryImpl(int kind, CSimpleNetworkManagementProtocol* snmp);
    // Ad hoc machine; `manager` and `settings` (not owned) outlive it.
    CProjectorDiscoveryImpl(int kind, IWirelessLANManager* manager, ISettings* settings);
    CProjectorDiscoveryImpl(const CProjectorDiscoveryImpl&) = delete;
    CProjectorDiscoveryImpl& operator=(const CProjectorDiscoveryImpl&) = delete;
    // Ends the thread after the queued searches (aborted or not) when Terminate did not.
    ~CProjectorDiscoveryImpl() override;

    bool Initiate(CResult& result) override;
    bool FindInfraProjectors(ProjectorList& projectors, ProjectorList addresses,
                             CResult& result) override;
    bool FindInfraProjectors(ProjectorList& projectors, std::wstring first, std::wstring last,
                             CResult& result) override;
    bool FindInfraProjectors(ProjectorList& projectors, CResult& result) override;
    bool FindAdHocProjectors(ProjectorList& projectors, CResult& result) override;
    void Abort() override;
    void Terminate() override;
    void AddListener(IModelEventListener* listener) override;
    void RemoveListener(IModelEventListener* listener) override;
    void AddEventListener(IProjectorDiscoveryEventListener* listener) override;
    void RemoveEventListener(IProjectorDiscoveryEventListener* listener) override;
    bool IsInitiated() override { return m_initiated.load(); }
    // Replaces kBroadcastSearchLimit for the searches that start afterwards.
    void SetBroadcastSearchLimit(std::chrono::milliseconds limit) { m_broadcastLimit = limit; }

    unsigned int Run(tavex::common::CThread* thread) override;
    void OnSNMPResponse(std::wstring code, std::wstring name, std::wstring ipAddress,
                        std::wstring internalUniqueId) override;

    // The IPv4 address of every adapter that is up, can broadcast and is not loopback, in
    // the system's order. False, with code 8, when the list cannot be read.
    static bool GetNetworkInterface(std::vector<std::wstring>& interfaces, CResult& result);

private:
    CProjectorDiscoveryImpl(int kind, CSimpleNetworkManagementProtocol* snmp,
                            IWirelessLANManager* manager, ISettings* settings);
    bool QueueSearch(Command command, CResult& result);
    void Report(bool searched, const CResult& result);

    bool StartFindBroadcastProjectors(CResult& result);
    void SendBroadcastAndReceive(const std::vector<std::wstring>& interfaces, CResult& result);
    bool StartFindInfraUnicastProjectors(CResult& result);
    bool StartFindAdHocProjectors(CResult& result);
    void MergeProjectorListBySSID(const ProjectorList& found);

    std::deque<int> m_commands;
    std::atomic<int> m_eState{eIdle};
    tavex::common::CSynchronizerImpl m_synchronizer;
    std::unique_ptr<tavex::common::CThread> m_thread;
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_initiated{false};
    std::atomic<std::chrono::milliseconds> m_broadcastLimit{kBroadcastSearchLimit};
    const int m_kind;
    CSimpleNetworkManagementProtocol* m_snmp;
    IWirelessLANManager* m_manager;
    ISettings* m_settings;
    std::unique_ptr<CUnicastEngine> m_unicastEngine;
    ProjectorList m_foundList;
    std::wstring m_rangeStart;
    std::wstring m_rangeEnd;
    ProjectorList m_addressList;
    bool m_isList = false;
    std::wstring m_adapterGuidText;
    GUID m_adapterGuid{};
    bool m_terminateQueued = false;
    // Guards the two listeners; held while a report is delivered.
    std::mutex m_listenerLock;
    IModelEventListener* m_modelListener = nullptr;
    IProjectorDiscoveryEventListener* m_eventListener = nullptr;
};

}  // namespace tavex::pathwick::model
