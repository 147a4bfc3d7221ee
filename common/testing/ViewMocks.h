/*
 * gMock doubles for the view layer. MockView hands out the main view and the update object, and
 * MockMainView stands in for the modal dialog. MockUpdate stands in for the object that pushes
 * projector lists and statuses to the screen, and two listener mocks record what flows back.
 * MockViewEventListener takes the controller's side: each user action arrives as a call, and a
 * test answers it through the call's reference parameters.
 */
#pragma once

#include <gmock/gmock.h>

#include "common/IView.h"

namespace tavex::pathwick::testing {

using common::CResult;
using common::ProjectorList;
using model::CProjectionHistorySettings;

class MockViewEventListener : public view::IViewEventListener {
public:
    // The interface has no destructor slot; the mock gets its own so that it can be deleted
    // through its own type (NiceMock, StrictMock, smart pointers).
    virtual ~MockViewEventListener() = default;

    // A test fills the two list references with SetArgReferee<0> and SetArgReferee<1>; the third
    // list arrives as a copy.
    MOCK_METHOD(void, OnRequestUserSettings, (ProjectorList&, ProjectorList&, ProjectorList),
                (override));
    MOCK_METHOD(void, OnStoreUserSettings, (ProjectorList), (override));
    MOCK_METHOD(void, OnLoadProjectionHistory, (CProjectionHistorySettings&), (override));
    MOCK_METHOD(void, OnStoreProjectionHistory, (CProjectionHistorySettings&), (override));
    MOCK_METHOD(void, OnCancelDiscovery, (), (override));
    MOCK_METHOD(void, OnConnect, (ProjectorList), (override));
    MOCK_METHOD(void, OnCancelConnect, (), (override));
    MOCK_METHOD(void, OnDisconnect, (ProjectorList), (override));
    MOCK_METHOD(void, OnResetConnectionSettings, (), (override));
    MOCK_METHOD(void, OnFindInfraDevice, (), (override));
    MOCK_METHOD(void, OnFindInfraDeviceInRange, (std::wstring, std::wstring), (override));
    MOCK_METHOD(void, OnFindInfraDeviceByList, (ProjectorList), (override));
    MOCK_METHOD(void, OnFindAdHocDevice, (), (override));
    // These queries answer only through their reference parameter, so an unconfigured call leaves
    // the caller's int, list or bool unchanged.
    MOCK_METHOD(void, OnGetConnectState, (int&), (override));
    MOCK_METHOD(void, OnGetProjectorList, (ProjectorList&), (override));
    MOCK_METHOD(void, OnPause, (), (override));
    MOCK_METHOD(void, OnResume, (), (override));
    MOCK_METHOD(void, OnExtractHelpFiles, (), (override));
    MOCK_METHOD(void, OnCheckAdHocAvailable, (bool&), (override));
    MOCK_METHOD(void, OnCheckAdHocSettingsExist, (bool&), (override));
    MOCK_METHOD(void, OnCheckSoundEnable, (bool&), (override));
    MOCK_METHOD(void, OnSelectWirelessAdapter, (bool&), (override));
};

class MockMainView : public view::IMainView {
public:
    // DoModal returns 0 unless a test gives it an action.
    MOCK_METHOD(std::intptr_t, DoModal, (), (override));
    MOCK_METHOD(void, ShowResult, (CResult), (override));
    MOCK_METHOD(void, SetViewEventListener, (view::IViewEventListener*), (override));
};

class MockUpdate : public view::IUpdate {
public:
    MOCK_METHOD(void, Start, (), (override));
    // The list updates receive copies, so a matcher compares each list as it was at the moment of
    // the call.
    MOCK_METHOD(void, UpdateInfraProjectorList, (ProjectorList), (override));
    MOCK_METHOD(void, UpdateAdHocProjectorList, (ProjectorList), (override));
    MOCK_METHOD(void, UpdateDiscoveryStatus, (int), (override));
    MOCK_METHOD(void, UpdateConnectionStatus, (int), (override));
    MOCK_METHOD(void, UpdateDisconnectionStatus, (int), (override));
    MOCK_METHOD(void, UpdateResetConnectionStatus, (int), (override));
    MOCK_METHOD(void, UpdatePauseResumeStatus, (int), (override));
    MOCK_METHOD(void, Stop, (), (override));
    // SetViewEventListener and AddListener both receive the listener pointer. SaveArg<0> captures
    // it, so a test can drive that listener directly.
    MOCK_METHOD(void, AddListener, (view::IViewEventListener*), (override));
    MOCK_METHOD(void, RemoveListener, (view::IViewEventListener*), (override));
};

class MockUpdateEventListener : public view::IUpdateEventListener {
public:
    MOCK_METHOD(void, OnUpdatedInfraProjectorList, (ProjectorList), (override));
    MOCK_METHOD(void, OnUpdatedAdHocProjectorList, (ProjectorList), (override));
    MOCK_METHOD(void, OnUpdatedDiscoveryStatus, (int), (override));
    MOCK_METHOD(void, OnUpdatedConnectionStatus, (int), (override));
    MOCK_METHOD(void, OnUpdatedDisconnectionStatus, (int), (override));
    MOCK_METHOD(void, OnUpdatedResetConnectionStatus, (int), (override));
    MOCK_METHOD(void, OnUpdatedPauseResumeStatus, (int), (override));
};

// GetMainView and GetUpdate return nullptr until a test returns pointers to a MockMainView and a
// MockUpdate.
class MockView : public view::CViewInitializer {
public:
    MOCK_METHOD(view::IMainView*, GetMainView, (), (override));
    MOCK_METHOD(view::IUpdate*, GetUpdate, (), (override));
};

}  // namespace tavex::pathwick::testing
