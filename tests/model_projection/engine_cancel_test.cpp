// CancelConnect while Connect runs: with real executors against a fake projector that stays
// in standby, and against one that accepts the connection and never answers, the connection
// ends at once, nothing more reaches the projector, and the next connection works. With fake
// executors: the cancel reaches only the executors the running Connect opens.
#include <future>
#include <limits>
#include <thread>

#include "model/projection/ConnectEngineAdapters.h"
#include "tests/model_projection/engine_fixture.h"
#include "tools/fake-projector/FakeProjector.h"

namespace engine_test {
namespace {

using tavex::pathwick::model::CExecutorSlot;
using tavex::pathwick::model::CProjectionExecutor;
using tavex::tools::fakeprojector::FakeProjector;
using tavex::tools::fakeprojector::Options;
using namespace std::chrono_literals;

bool SawLine(const FakeProjector& projector, const std::string& line,
             std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        for (const std::string& seen : projector.RequestLines()) {
            if (seen == line) {
                return true;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

class EngineCancelTest : public EngineFixture {
protected:
    ConnectEngineParts Parts() override {
        ConnectEngineParts parts = world.MakeParts();
        parts.executorFactory = [](IProjectorEventListener* listener) {
            return std::make_unique<CExecutorSlot>(std::make_unique<CProjectionExecutor>(listener));
        };
        return parts;
    }

    ProjectorList At(const FakeProjector& projector, const char* name) {
        ProjectorList list = MakeProjectors({name});
        list.front()->SetIPAddress(L"127.0.0.1");
        list.front()->SetPort(std::to_wstring(projector.Port()));
        requested.insert(requested.end(), list.begin(), list.end());
        return list;
    }
};

struct StuckPeer {
    const char* name;
    Options options;
    const char* awaited;  // the request the connection hangs on
};

TEST_F(EngineCancelTest, CancelEndsAStuckConnectionAtOnceAndTheNextOneWorks) {
    Options standby;
    standby.powerMode = "standby";
    standby.wakeGets = std::numeric_limits<int>::max();
    Options silent;
    silent.silent = true;
    const StuckPeer peers[] = {
        {"standby that never wakes", standby, "PUT /state"},
        {"accepts and never answers", silent, "GET /state"},
    };
    for (const StuckPeer& peer : peers) {
        SCOPED_TRACE(peer.name);
        FakeProjector stuck(peer.options);
        ASSERT_TRUE(stuck.Start());
        listener.Take();

        CResult result;
        auto connect = std::async(std::launch::async,
                                  [&] { return engine->Connect(At(stuck, "P1"), result); });
        ASSERT_TRUE(SawLine(stuck, peer.awaited, 10s));
        std::this_thread::sleep_for(300ms);
        const std::size_t before = stuck.RequestLines().size();
        CResult cancelResult;
        ASSERT_TRUE(engine->CancelConnect(cancelResult));
        const bool ended = connect.wait_for(3s) == std::future_status::ready;
        EXPECT_TRUE(ended) << "Connect ran on after the cancel";
        if (!ended) {
            connect.wait();
        }
        EXPECT_FALSE(connect.get());
        EXPECT_TRUE(result.GetCodes().empty()) << "a cancel by the user is no error";
        const Strings notices = listener.Take();
        ASSERT_GE(notices.size(), 2u);
        EXPECT_EQ(notices[notices.size() - 2], "connection 11");
        EXPECT_EQ(notices.back(), "connection 8");
        // Longer than a pause of the power-on loop: a pause that ran on would send a request.
        std::this_thread::sleep_for(4500ms);
        EXPECT_EQ(stuck.RequestLines().size(), before) << "a request after the cancel";
        stuck.Stop();
        EXPECT_TRUE(stuck.Violations().empty());

        // The same executor connects the next projector: the cancel is behind it.
        FakeProjector working;
        ASSERT_TRUE(working.Start());
        CResult next;
        ASSERT_TRUE(engine->Connect(At(working, "P2"), next));
        EXPECT_TRUE(next.GetCodes().empty());
        ASSERT_TRUE(engine->Disconnect(At(working, "P2"), next));
        ASSERT_TRUE(working.WaitForUploads(
            [](const auto& uploads) { return uploads.size() == 1 && uploads[0].finished; }, 10s));
        EXPECT_TRUE(working.Uploads()[0].endBytesSeen);
        EXPECT_EQ(working.RequestLines().back(), "DELETE /service/projection/7");
    }
}

// Fake executors: the cancel goes to the executor the running Connect has opened, not to one
// that projected before, and to none once Connect is over.
TEST_F(EngineFixture, CancelReachesOnlyTheExecutorsBeingConnected) {
    CResult result;
    ASSERT_TRUE(Connect({"P1"}, result));
    world.answerGate.Close();
    CResult connectResult;
    auto connect = std::async(std::launch::async, [&] {
        return Connect({"P1", "P2"}, connectResult);
    });
    const auto started = std::chrono::steady_clock::now();
    while (world.log.Count("StartRequest P2") == 0 &&
           std::chrono::steady_clock::now() - started < 10s) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(world.log.Count("StartRequest P2"), 1);
    CResult cancelResult;
    ASSERT_TRUE(engine->CancelConnect(cancelResult));
    EXPECT_EQ(world.executors[0]->cancels, 0) << "P1 projected before this Connect";
    EXPECT_EQ(world.executors[1]->cancels, 1);
    // Cleared of earlier cancels before it connected.
    EXPECT_EQ(world.executors[1]->cancelResets, 1);
    world.answerGate.Open();
    EXPECT_FALSE(connect.get());

    ASSERT_TRUE(engine->CancelConnect(cancelResult));
    for (FakeExecutor* executor : world.executors) {
        EXPECT_LE(executor->cancels, 1) << "a cancel after Connect reached an executor";
    }
}

}  // namespace
}  // namespace engine_test
