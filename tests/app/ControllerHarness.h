#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ControlEventID.h"
#include "app/ControlMaster.h"
#include "common/Projector.h"
#include "common/testing/Mocks.h"
#include "common/util/Thread.h"

namespace tavex::pathwick::controller::testing {

using namespace std::chrono_literals;
using common::CProjector;
using common::CResult;
using common::IProjector;
using common::ProjectorList;
using ::testing::_;
using ::testing::AnyNumber;
using ::testing::Return;
using ::testing::StrictMock;

// A one-shot flag that threads can wait for.
class Signal {
public:
    // Notifies under the lock: a waiter that returns may destroy the signal at once.
    void Set() {
        std::lock_guard lock(m_mutex);
        m_set = true;
        m_changed.notify_all();
    }
    // False when the time ran out.
    bool WaitFor(std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_set; });
    }
    bool IsSet() {
        std::lock_guard lock(m_mutex);
        return m_set;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

MATCHER_P(HasCodes, codes, "") {
    return arg.GetCodes() == std::vector<std::int32_t>(codes);
}

inline IProjector* MakeProjector(const std::wstring& name, const std::wstring& address) {
    IProjector* projector = CProjector::CreateProjector();
    projector->SetName(name);
    projector->SetIPAddress(address);
    return projector;
}

inline std::vector<std::wstring> Names(const ProjectorList& list) {
    std::vector<std::wstring> names;
    for (const IProjector* projector : list)
        names.push_back(projector->GetName());
    return names;
}

// A master bound to strict mocks of the view and the model, with its own thread. Every call
// the mocks get beyond start-up and shut-down must be expected by the test; the thread is
// stopped and joined at the end and must finalize the model exactly once.
class ControllerHarness {
public:
    ControllerHarness() {
        EXPECT_CALL(view, GetMainView()).WillRepeatedly(Return(&mainView));
        EXPECT_CALL(view, GetUpdate()).WillRepeatedly(Return(&update));
        EXPECT_CALL(model, GetDiscovery()).WillRepeatedly(Return(&discovery));
        EXPECT_CALL(model, GetConnect()).WillRepeatedly(Return(&connect));
        EXPECT_CALL(model, GetSettings()).WillRepeatedly(Return(&settings));
        EXPECT_CALL(mainView, SetViewEventListener(_));
        EXPECT_CALL(update, AddListener(_));
        EXPECT_CALL(update, Start());
        EXPECT_CALL(model, Initialize(_, _)).WillOnce(Return(true));
        EXPECT_CALL(model, Finalize(_)).WillOnce([this](CResult&) {
            if (onFinalize) {
                onFinalize();
            }
            return true;
        });
        EXPECT_CALL(update, Stop());
        EXPECT_CALL(update, RemoveListener(_));
        master = std::make_unique<CControlMaster>();
        EXPECT_TRUE(master->BindView(&view));
        EXPECT_TRUE(master->StartupModel(&model));
        thread = tavex::common::CThreadImpl::CreateInstance(master.get());
    }

    ~ControllerHarness() {
        if (master) {
            master->Stop();
            thread->Join();
        }
    }

    // Lets requests in and starts the controller thread.
    void Start() {
        master->Activate();
        thread->Start();
    }

    // Stops and joins the controller thread, then deletes the master.
    void Finish() {
        master->Stop();
        thread->Join();
        master.reset();
    }

    view::IViewEventListener& ViewMonitor() { return *master->GetViewMonitor(); }
    model::IModelEventListener& ModelMonitor() { return *master->GetModelMonitor(); }

    // Runs inside the model's Finalize, on the controller thread.
    std::function<void()> onFinalize;
    StrictMock<tavex::pathwick::testing::MockModel> model;
    StrictMock<tavex::pathwick::testing::MockDiscovery> discovery;
    StrictMock<tavex::pathwick::testing::MockConnect> connect;
    StrictMock<tavex::pathwick::testing::MockSettings> settings;
    StrictMock<tavex::pathwick::testing::MockView> view;
    StrictMock<tavex::pathwick::testing::MockMainView> mainView;
    StrictMock<tavex::pathwick::testing::MockUpdate> update;
    std::unique_ptr<CControlMaster> master;
    std::unique_ptr<tavex::common::CThread> thread;
};

}  // namespace tavex::pathwick::controller::testing
