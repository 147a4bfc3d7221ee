#pragma once

#include <string>

#include "common/IModel.h"

namespace tavex::pathwick::model {

// Receives every list a search machine found. The list stays the machine's: the receiver
// copies what it keeps.
class IProjectorDiscoveryEventListener {
public:
    virtual ~IProjectorDiscoveryEventListener() = default;
    virtual void OnDiscoveredProjectorsEvent(ProjectorList* projectors) = 0;
};

// One search machine with its own thread. The find requests only queue a search; the list
// out-arguments are not written, results arrive through the event listener.
class IProjectorDiscovery {
public:
    enum Kind : int { eBroadcast = 0, eUnicast = 1, eAdHoc = 2 };

    virtual ~IProjectorDiscovery() = default;
    virtual bool Initiate(CResult& result) = 0;
    // Probes the addresses of the listed projectors (copied).
    virtual bool FindInfraProjectors(ProjectorList& projectors, ProjectorList addresses,
                                     CResult& result) = 0;
    // Probes every address from `first` to `last`.
    virtual bool FindInfraProjectors(ProjectorList& projectors, std::wstring first,
                                     std::wstring last, CResult& result) = 0;
    // Broadcast search.
    virtual bool FindInfraProjectors(ProjectorList& projectors, CResult& result) = 0;
    virtual bool FindAdHocProjectors(ProjectorList& projectors, CResult& result) = 0;
    // Cancels the running or queued search, from any thread and without waiting.
    virtual void Abort() = 0;
    // Ends the thread once the searches queued before have run.
    virtual void Terminate() = 0;
    virtual void AddListener(IModelEventListener* listener) = 0;
    virtual void RemoveListener(IModelEventListener* listener) = 0;
    virtual void AddEventListener(IProjectorDiscoveryEventListener* listener) = 0;
    // Waits for a report that is being delivered to that listener.
    virtual void RemoveEventListener(IProjectorDiscoveryEventListener* listener) = 0;
    virtual bool IsInitiated() = 0;
};

}  // namespace tavex::pathwick::model
