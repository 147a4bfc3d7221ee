#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "common/IProjector.h"
#include "common/Result.h"
#include "common/util/Synchronizer.h"
#include "common/util/Thread.h"
#include "model/discovery/AddressQueue.h"
#include "model/discovery/SimpleNetworkManagementProtocol.h"

namespace tavex::pathwick::model {

// The unicast engine as its probe threads see it.
class IUnicastListener {
public:
    virtual ~IUnicastListener() = default;
    // The next address to probe; an empty text when none is left.
    virtual std::wstring GetNextAddress() = 0;
    // Takes ownership of the record.
    virtual void OnProjectorFound(common::IProjector* projector) = 0;
    virtual void OnError(common::CResult result) = 0;
};

// One of the unicast engine's probe threads: takes addresses until none is left, the search
// is cancelled or a probe fails with an error.
class CProjectorDiscoveryThread : public tavex::common::IRunnable {
public:
    // `cancel` is the engine's cancel flag, read before every probe.
    CProjectorDiscoveryThread(IUnicastListener* listener, CSimpleNetworkManagementProtocol* snmp,
                              const std::atomic<bool>& cancel);
    CProjectorDiscoveryThread(const CProjectorDiscoveryThread&) = delete;
    CProjectorDiscoveryThread& operator=(const CProjectorDiscoveryThread&) = delete;
    // Joins a running thread.
    ~CProjectorDiscoveryThread() override;

    void Start() { m_thread->Start(); }
    void Join() { m_thread->Join(); }
    unsigned int Run(tavex::common::CThread* thread) override;

private:
    void ProbeUntilDone();

    IUnicastListener* m_listener;
    CSimpleNetworkManagementProtocol* m_snmp;
    const std::atomic<bool>& m_cancel;
    std::unique_ptr<tavex::common::CThread> m_thread;
};

// Finds projectors by probing every address of a range or a list with 128 threads.
class CUnicastEngine : public IUnicastListener {
public:
    static constexpr std::size_t kProbeThreadCount = 128;

    // `snmp` (not owned) must outlive the engine.
    explicit CUnicastEngine(CSimpleNetworkManagementProtocol* snmp);
    CUnicastEngine(const CUnicastEngine&) = delete;
    CUnicastEngine& operator=(const CUnicastEngine&) = delete;
    ~CUnicastEngine() override;

    // Both block until the search is over and hand out the projectors found, each address
    // once. True when the search added no code to `result`. A refused range (see
    // AddressQueue::AddRange) adds code 1.
    bool SearchRange(common::ProjectorList& found, const std::wstring& first,
                     const std::wstring& last, common::CResult& result);
    bool SearchList(common::ProjectorList& found, const common::ProjectorList& list,
                    common::CResult& result);
    // Cancels the running or the next search, from any thread and without waiting: the
    // range expansion stops, and each probe thread stops before its next probe. A search
    // that starts after an abort ends at once with no projectors.
    void Abort();
    // Lifts an abort: called when the next search is queued, never while one runs.
    void ClearAbort();

    std::wstring GetNextAddress() override;
    void OnProjectorFound(common::IProjector* projector) override;
    void OnError(common::CResult result) override;

private:
    enum class FillStatus { eFilled, eRefused };
    template <typename Fill>
    bool Search(common::ProjectorList& found, Fill fill, common::CResult& result);

    tavex::common::CSynchronizerImpl m_synchronizer;
    common::ProjectorList m_foundList;
    AddressQueue* m_queue = nullptr;
    std::atomic<bool> m_cancel{false};
    common::CResult m_collectedResult;
    std::array<std::unique_ptr<CProjectorDiscoveryThread>, kProbeThreadCount> m_probeThreads;
};

}  // namespace tavex::pathwick::model
