#include <memory>

#include "app/ControllerInitializer.h"
#include "tests/app/ControllerHarness.h"

namespace tavex::pathwick::controller::testing {
namespace {

using ::testing::An;
using ::testing::DoAll;
using ::testing::Expectation;
using ::testing::InSequence;
using ::testing::SaveArg;

// Strict mocks of a whole view and model for the controller initializer.
struct Layers {
    StrictMock<tavex::pathwick::testing::MockModel> model;
    StrictMock<tavex::pathwick::testing::MockDiscovery> discovery;
    StrictMock<tavex::pathwick::testing::MockConnect> connect;
    StrictMock<tavex::pathwick::testing::MockSettings> settings;
    StrictMock<tavex::pathwick::testing::MockView> view;
    StrictMock<tavex::pathwick::testing::MockMainView> mainView;
    StrictMock<tavex::pathwick::testing::MockUpdate> update;
    view::IViewEventListener* viewListener = nullptr;
    model::IModelEventListener* modelListener = nullptr;

    Layers() {
        EXPECT_CALL(view, GetMainView()).WillRepeatedly(Return(&mainView));
        EXPECT_CALL(view, GetUpdate()).WillRepeatedly(Return(&update));
        EXPECT_CALL(model, GetDiscovery()).WillRepeatedly(Return(&discovery));
        EXPECT_CALL(model, GetConnect()).WillRepeatedly(Return(&connect));
        EXPECT_CALL(model, GetSettings()).WillRepeatedly(Return(&settings));
    }
};

// The whole run: the view is bound, the model initialized with the model monitor, the main
// view's modal loop runs on the calling thread, and deleting the controller finalizes the
// model on the controller thread and stops the update thread. The dialog's first request,
// sent the moment the window opens, is not dropped however late the thread starts.
TEST(ControllerInitializer, RunsTheDialogAndShutsDownInOrder) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Layers l;
        Signal searched;
        {
            InSequence order;
            EXPECT_CALL(l.mainView, SetViewEventListener(_)).WillOnce(SaveArg<0>(&l.viewListener));
            EXPECT_CALL(l.update, AddListener(_)).WillOnce([&](view::IViewEventListener* listener) {
                EXPECT_EQ(listener, l.viewListener);
            });
            EXPECT_CALL(l.update, Start());
            EXPECT_CALL(l.model, Initialize(_, _))
                .WillOnce(DoAll(SaveArg<0>(&l.modelListener), Return(true)));
            EXPECT_CALL(l.mainView, DoModal()).WillOnce([&] {
                l.viewListener->OnFindInfraDevice();
                EXPECT_TRUE(searched.WaitFor());
                return 1;
            });
            EXPECT_CALL(l.model, Finalize(_)).WillOnce(Return(true));
            EXPECT_CALL(l.update, Stop());
            EXPECT_CALL(l.update, RemoveListener(_))
                .WillOnce([&](view::IViewEventListener* listener) {
                    EXPECT_EQ(listener, l.viewListener);
                });
        }
        EXPECT_CALL(l.discovery, RequestFindInfraDevice(An<CResult&>())).WillOnce([&](CResult&) {
            searched.Set();
            return true;
        });
        std::unique_ptr<IController> controller = CreateControllerInitializer();
        EXPECT_TRUE(controller->Initialize(&l.model, &l.view));
        EXPECT_NE(l.modelListener, nullptr);
        controller.reset();
    }
}

// A model that cannot start: Initialize fails, no dialog opens, the controller thread never
// runs (so nothing is finalized) and the view monitor is taken off the update thread.
TEST(ControllerInitializer, FailingModelStartOpensNoDialog) {
    for (const bool nullModel : {true, false}) {
        SCOPED_TRACE(nullModel ? "null model" : "model initialization fails");
        Layers l;
        EXPECT_CALL(l.mainView, SetViewEventListener(_));
        EXPECT_CALL(l.update, AddListener(_));
        EXPECT_CALL(l.update, Start());
        EXPECT_CALL(l.update, RemoveListener(_));
        if (!nullModel) {
            EXPECT_CALL(l.model, Initialize(_, _))
                .WillOnce([](model::IModelEventListener*, CResult& r) {
                    r.AddWithText(7, L"", nullptr);
                    return false;
                });
        }
        EXPECT_CALL(l.mainView, ShowResult(_)).Times(0);
        EXPECT_CALL(l.mainView, DoModal()).Times(0);
        std::unique_ptr<IController> controller = CreateControllerInitializer();
        EXPECT_FALSE(controller->Initialize(nullModel ? nullptr : &l.model, &l.view));
        controller.reset();
    }
}

TEST(ControllerInitializer, NullViewIsRefused) {
    Layers l;
    std::unique_ptr<IController> controller = CreateControllerInitializer();
    EXPECT_FALSE(controller->Initialize(&l.model, nullptr));
}

}  // namespace
}  // namespace tavex::pathwick::controller::testing
