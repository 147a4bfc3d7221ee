/*
 * Checks the gmock doubles of the connection and model-listener interfaces through
 * ConnectAndReport. The first Connect call fails after adding code 13 for the projector named
 * ROOM-A. The listener must then get one result event with that code and a message containing the
 * name. The second call succeeds and must not reach the listener, which expects OnResult only
 * once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/Projector.h"
#include "common/testing/Mocks.h"

namespace tavex::pathwick {
namespace {

using common::CProjector;
using common::CResult;
using common::CScopedProjectorList;
using common::ProjectorList;
using ::testing::_;
using ::testing::Invoke;
using ::testing::Return;

// A small caller of the connection face, as the controller uses it: connect, and pass a
// failure on to the model's listener as a result event.
bool ConnectAndReport(model::IConnect& connect, model::IModelEventListener& listener,
                      ProjectorList projectors) {
    CResult result;
    // Connect fills the result. On success the result is dropped and no event is sent.
    if (connect.Connect(projectors, result))
        return true;
    listener.OnResult(model::kModelResultEvent, result);
    return false;
}

TEST(LayerMocks, DriveTheConnectionAndTheModelListener) {
    testing::MockConnect connect;
    testing::MockModelEventListener listener;
    CScopedProjectorList projectors;
    projectors.get().push_back(CProjector::CreateProjector());
    projectors.get().front()->SetName(L"ROOM-A");

    // The two answers are used in order: the failure first, then success.
    EXPECT_CALL(connect, Connect(_, _))
        .WillOnce(Invoke([](ProjectorList list, CResult& result) {
            result.Add(13, list.front());
            return false;
        }))
        .WillOnce(Return(true));
    EXPECT_CALL(listener, OnResult(model::kModelResultEvent, _))
        .WillOnce(Invoke([](int, const CResult& result) {
            EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{13});
            EXPECT_NE(result.GetFirstMessage().find(L"(ROOM-A)"), std::wstring::npos);
        }));

    EXPECT_FALSE(ConnectAndReport(connect, listener, projectors.get()));
    EXPECT_TRUE(ConnectAndReport(connect, listener, projectors.get()));
}

}  // namespace
}  // namespace tavex::pathwick
