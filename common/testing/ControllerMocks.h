/*
 * gMock doubles for the controller layer. MockController stands in for the initializer that is
 * given the model and the view, and MockMonitorLink stands in for the link whose calls all carry
 * an int first argument. A call with no configured action does nothing, or returns gMock's default
 * value.
 */
#pragma once

#include <gmock/gmock.h>

#include "common/IController.h"

namespace tavex::pathwick::testing {

using common::CResult;
using common::ProjectorList;
using model::CProjectionHistorySettings;

// Initialize returns false unless a test gives it an action, because gMock answers an unconfigured
// bool method with false.
class MockController : public controller::CControllerInitializer {
public:
    MOCK_METHOD(bool, Initialize, (model::IModel*, view::CViewInitializer*), (override));
};

class MockMonitorLink : public controller::IMonitorLink {
public:
    // A test fills the two list references with SetArgReferee<1> and SetArgReferee<2>. The third
    // list arrives as a copy, so changes to it never reach the caller.
    MOCK_METHOD(void, RequestUserSettings, (int, ProjectorList&, ProjectorList&, ProjectorList),
                (override));
    MOCK_METHOD(void, PostListEvent, (int, ProjectorList&), (override));
    MOCK_METHOD(void, NotifyStatus, (int, int), (override));
    MOCK_METHOD(void, NotifyDiscoveryStatus, (int, int), (override));
    MOCK_METHOD(void, NotifyProjectorList, (int, ProjectorList), (override));
    MOCK_METHOD(void, RequestFindInfraDeviceByList, (int, ProjectorList), (override));
    MOCK_METHOD(void, RequestFindInfraDeviceInRange, (int, std::wstring, std::wstring), (override));
    MOCK_METHOD(void, PostEvent, (int), (override));
    MOCK_METHOD(void, PostProjectionEvent, (int), (override));
    MOCK_METHOD(void, RequestCancel, (int), (override));
    // RequestStatus and RequestConnectState answer only through their reference, which a test sets
    // with SetArgReferee<1>; otherwise the caller's variable keeps the value it passed in.
    MOCK_METHOD(void, RequestStatus, (int, bool&), (override));
    MOCK_METHOD(void, RequestConnectState, (int, int&), (override));
    MOCK_METHOD(void, RequestExtractHelpFiles, (int), (override));
    MOCK_METHOD(void, RequestResetConnectionSettings, (int), (override));
    MOCK_METHOD(void, RequestProjectionHistoryInfo, (int, CProjectionHistorySettings&), (override));
    MOCK_METHOD(void, ReportResult, (int, const CResult&), (override));
};

}  // namespace tavex::pathwick::testing
