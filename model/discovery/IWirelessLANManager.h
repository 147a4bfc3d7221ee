#pragma once

#include "common/IModel.h"

namespace tavex::pathwick::model {

// The wireless LAN manager as the settings store and the ad hoc search see it: the network
// settings of the connection engine plus the operations they call directly.
class IWirelessLANManager : public INetworkSettings {
public:
    // Starts the wireless service when needed and (re)opens the client handle.
    virtual bool Open(CResult& result) = 0;
    // Closes the client handle; always true.
    virtual bool Close(CResult& result) = 0;
    // Appends one adapter record (name and GUID text) per wireless interface.
    virtual bool GetWLANAdapterList(CResult& result, ProjectorList& adapters) = 0;
    // Fills `selected` with the adapter whose GUID text the settings record holds, else the
    // first adapter.
    virtual bool GetSelectedWLANAdapter(CResult& result, const IProjector* settings,
                                        IProjector* selected) = 0;
    virtual bool StartAdHocProjectorsScan(GUID interfaceGuid, CResult& result) = 0;
    // Appends the visible projector networks not yet in the list.
    virtual bool FindAdHocProjectors(ProjectorList& projectors, CResult& result,
                                     GUID interfaceGuid) = 0;
};

}  // namespace tavex::pathwick::model
