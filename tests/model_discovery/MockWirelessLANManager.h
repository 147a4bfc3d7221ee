#pragma once

#include <gmock/gmock.h>

#include "model/discovery/IWirelessLANManager.h"

namespace tavex::pathwick::model::testing {

class MockWirelessLANManager : public IWirelessLANManager {
public:
    MOCK_METHOD(bool, GetClientIPSettings, (std::wstring, IPSettings&, CResult&), (override));
    MOCK_METHOD(bool, SetClientIPSettings, (std::wstring, const IPSettings&, CResult&), (override));
    MOCK_METHOD(bool, GetClientWlanConnectionInfo, (GUID, WlanConnectionInfo&, CResult&),
                (override));
    MOCK_METHOD(bool, ResetClientWlanConnection, (GUID, const WlanConnectionInfo&, CResult&),
                (override));
    MOCK_METHOD(bool, SetAdHocIPSettings, (std::wstring, CResult&), (override));
    MOCK_METHOD(bool, ConnectWirelessLAN, (GUID, std::wstring, CResult&, const std::atomic<bool>*),
                (override));
    MOCK_METHOD(bool, DisconnectWirelessLAN, (GUID, CResult&), (override));
    MOCK_METHOD(bool, WaitForConnectWirelessLAN, (GUID, CResult&, const std::atomic<bool>*),
                (override));
    MOCK_METHOD(bool, DeleteProfile, (GUID, std::wstring, CResult&), (override));
    MOCK_METHOD(bool, Open, (CResult&), (override));
    MOCK_METHOD(bool, Close, (CResult&), (override));
    MOCK_METHOD(bool, GetWLANAdapterList, (CResult&, ProjectorList&), (override));
    MOCK_METHOD(bool, GetSelectedWLANAdapter, (CResult&, const IProjector*, IProjector*),
                (override));
    MOCK_METHOD(bool, StartAdHocProjectorsScan, (GUID, CResult&), (override));
    MOCK_METHOD(bool, FindAdHocProjectors, (ProjectorList&, CResult&, GUID), (override));
};

}  // namespace tavex::pathwick::model::testing
