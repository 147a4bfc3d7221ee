/*
 * gMock doubles for the model layer. MockModel hands out the discovery, connect and settings
 * objects, and the other mocks stand in for those objects and for the listeners the model
 * notifies. Most operations report through a bool and fill a CResult reference, so a test scripts
 * success with Return(true), or failure with Return(false) plus SetArgReferee on the CResult. A
 * call with no configured action returns gMock's default: false, nullptr or 0.
 */
#pragma once

#include <gmock/gmock.h>

#include "common/IModel.h"

namespace tavex::pathwick::testing {

using common::CResult;
using common::GUID;
using common::IProjector;
using common::ProjectorList;
using model::CProjectionHistorySettings;
using model::IModelEventListener;
using model::IPSettings;
using model::WlanConnectionInfo;

// GetDiscovery, GetConnect and GetSettings return nullptr until a test returns a pointer to a
// MockDiscovery, MockConnect or MockSettings, which must outlive the model mock.
class MockModel : public model::CModelInitializer {
public:
    MOCK_METHOD(bool, Initialize, (IModelEventListener*, CResult&), (override));
    MOCK_METHOD(model::IDiscovery*, GetDiscovery, (), (override));
    MOCK_METHOD(model::IConnect*, GetConnect, (), (override));
    MOCK_METHOD(model::ISettings*, GetSettings, (), (override));
    MOCK_METHOD(bool, Finalize, (CResult&), (override));
};

class MockDiscovery : public model::IDiscovery {
public:
    MOCK_METHOD(bool, Initiate, (CResult&), (override));
    // The three RequestFindInfraDevice overloads take two, three and one arguments, so an
    // EXPECT_CALL selects one just by how many matchers it passes.
    MOCK_METHOD(bool, RequestFindInfraDevice, (ProjectorList, CResult&), (override));
    MOCK_METHOD(bool, RequestFindInfraDevice, (std::wstring, std::wstring, CResult&), (override));
    MOCK_METHOD(bool, RequestFindInfraDevice, (CResult&), (override));
    MOCK_METHOD(bool, RequestFindAdHocDevice, (CResult&), (override));
    MOCK_METHOD(bool, CancelDiscovery, (CResult&), (override));
    MOCK_METHOD(bool, Terminate, (CResult&), (override));
    // The listener pointer can be captured with SaveArg<0>, so a test can call its methods and
    // play model events back to the code under test.
    MOCK_METHOD(void, AddListener, (IModelEventListener*), (override));
    MOCK_METHOD(void, RemoveListener, (IModelEventListener*), (override));
};

class MockConnect : public model::IConnect {
public:
    MOCK_METHOD(bool, Initiate, (CResult&), (override));
    MOCK_METHOD(bool, Connect, (ProjectorList, CResult&), (override));
    MOCK_METHOD(bool, CancelConnect, (CResult&), (override));
    MOCK_METHOD(bool, Disconnect, (ProjectorList, CResult&), (override));
    MOCK_METHOD(bool, ResetConnectionSettings, (CResult&), (override));
    MOCK_METHOD(bool, Pause, (CResult&), (override));
    MOCK_METHOD(bool, Resume, (CResult&), (override));
    MOCK_METHOD(bool, Finalize, (CResult&), (override));
    // GetState and GetProjectorList return only through their reference, which SetArgReferee<0>
    // fills; otherwise the caller's variable stays as it was passed.
    MOCK_METHOD(void, GetState, (int&), (override));
    MOCK_METHOD(void, GetProjectorList, (ProjectorList&), (override));
    MOCK_METHOD(bool, IsSoundEnable, (), (override));
    MOCK_METHOD(void, AddListener, (IModelEventListener*), (override));
    MOCK_METHOD(void, RemoveListener, (IModelEventListener*), (override));
};

class MockSettings : public model::ISettings {
public:
    MOCK_METHOD(bool, Initialize, (CResult&), (override));
    MOCK_METHOD(bool, LoadClientWlanSettings,
                (IProjector*, WlanConnectionInfo&, IPSettings&, CResult&), (override));
    MOCK_METHOD(bool, SaveClientWlanSettings,
                (const IProjector*, const WlanConnectionInfo&, const IPSettings&, CResult&),
                (override));
    MOCK_METHOD(bool, ExistClientWlanSettings, (), (override));
    MOCK_METHOD(bool, DeleteClientWlanSettings, (), (override));
    MOCK_METHOD(bool, LoadUserSettings, (ProjectorList&, CResult&), (override));
    MOCK_METHOD(bool, StoreUserSettings, (ProjectorList, CResult&), (override));
    // ApplyPortNumbers can change the caller's list through its reference, while StorePortNumbers
    // receives a copy.
    MOCK_METHOD(void, ApplyPortNumbers, (ProjectorList&), (override));
    MOCK_METHOD(void, StorePortNumbers, (ProjectorList), (override));
    MOCK_METHOD(bool, LoadProjectionHistorySettings, (CProjectionHistorySettings&, CResult&),
                (override));
    MOCK_METHOD(bool, StoreProjectionHistorySettings, (CProjectionHistorySettings&, CResult&),
                (override));
    MOCK_METHOD(bool, LoadWirelessAdapterList, (ProjectorList&, CResult&), (override));
    MOCK_METHOD(bool, SelectWirelessAdapter, (ProjectorList&, CResult&), (override));
    MOCK_METHOD(bool, ExtractHelpFiles, (CResult&), (override));
    MOCK_METHOD(bool, CheckAdHocAvailable, (CResult&), (override));
    MOCK_METHOD(bool, IsAdHocAvailable, (), (override));
    MOCK_METHOD(bool, Finalize, (CResult&), (override));
};

class MockProjectorEventListener : public model::IProjectorEventListener {
public:
    MOCK_METHOD(void, OnCapabilityResponse, (common::DisplayResolution), (override));
    MOCK_METHOD(void, OnCapabilityErrorResponse, (CResult), (override));
    MOCK_METHOD(void, OnProjectionError, (CResult), (override));
};

// The network settings' methods mocked on any interface that extends them.
template <class Interface = model::INetworkSettings>
class BasicMockNetworkSettings : public Interface {
public:
    // Because of override, a signature that differs from Interface's virtual fails to compile when
    // the template is instantiated, so every interface used here must declare these methods
    // exactly.
    MOCK_METHOD(bool, GetClientIPSettings, (std::wstring, IPSettings&, CResult&), (override));
    MOCK_METHOD(bool, SetClientIPSettings, (std::wstring, const IPSettings&, CResult&), (override));
    MOCK_METHOD(bool, GetClientWlanConnectionInfo, (GUID, WlanConnectionInfo&, CResult&),
                (override));
    MOCK_METHOD(bool, ResetClientWlanConnection, (GUID, const WlanConnectionInfo&, CResult&),
                (override));
    MOCK_METHOD(bool, SetAdHocIPSettings, (std::wstring, CResult&), (override));
    // Matchers compare the last argument as a pointer; an Invoke action can load the atomic flag
    // it points to while the call runs.
    MOCK_METHOD(bool, ConnectWirelessLAN, (GUID, std::wstring, CResult&, const std::atomic<bool>*),
                (override));
    MOCK_METHOD(bool, DisconnectWirelessLAN, (GUID, CResult&), (override));
    MOCK_METHOD(bool, WaitForConnectWirelessLAN, (GUID, CResult&, const std::atomic<bool>*),
                (override));
    MOCK_METHOD(bool, DeleteProfile, (GUID, std::wstring, CResult&), (override));
};
using MockNetworkSettings = BasicMockNetworkSettings<>;

class MockModelEventListener : public model::IModelEventListener {
public:
    // The two OnUpdated list handlers get the caller's own list by reference, so an action can
    // read or change it; the OnNotified pair receive copies.
    MOCK_METHOD(void, OnUpdatedInfraProjectorList, (ProjectorList&), (override));
    MOCK_METHOD(void, OnUpdatedAdHocProjectorList, (ProjectorList&), (override));
    MOCK_METHOD(void, OnUpdatedDiscoveryStatus, (int), (override));
    MOCK_METHOD(void, OnUpdatedConnectionStatus, (int), (override));
    MOCK_METHOD(void, OnUpdatedDisconnectionStatus, (int), (override));
    MOCK_METHOD(void, OnUpdatedResetConnectionStatus, (int), (override));
    MOCK_METHOD(void, OnUpdatedPauseResumeStatus, (int), (override));
    MOCK_METHOD(void, OnNotifiedProjectorList, (ProjectorList), (override));
    MOCK_METHOD(void, OnNotifiedProjectorListAux, (ProjectorList), (override));
    MOCK_METHOD(void, OnResult, (int, const CResult&), (override));
};

}  // namespace tavex::pathwick::testing
