/*
 * gMock double of IWirelessLANManager. It inherits the network-settings mock methods from
 * BasicMockNetworkSettings and adds the manager's own open, close, adapter and ad hoc scan
 * operations, so tests can set EXPECT_CALL or ON_CALL behaviour on any of them.
 */
#pragma once

#include <gmock/gmock.h>

#include "common/testing/ModelMocks.h"
#include "model/discovery/IWirelessLANManager.h"

namespace tavex::pathwick::model::testing {

// The network settings' mocks plus the manager's own operations.
class MockWirelessLANManager
    : public pathwick::testing::BasicMockNetworkSettings<IWirelessLANManager> {
public:
    MOCK_METHOD(bool, Open, (CResult&), (override));
    MOCK_METHOD(bool, Close, (CResult&), (override));
    MOCK_METHOD(bool, GetWLANAdapterList, (CResult&, ProjectorList&), (override));
    MOCK_METHOD(bool, GetSelectedWLANAdapter, (CResult&, const IProjector*, IProjector*),
                (override));
    MOCK_METHOD(bool, StartAdHocProjectorsScan, (GUID, CResult&), (override));
    MOCK_METHOD(bool, FindAdHocProjectors, (ProjectorList&, CResult&, GUID), (override));
};

}  // namespace tavex::pathwick::model::testing
