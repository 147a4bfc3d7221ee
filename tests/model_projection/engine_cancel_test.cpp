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

// The job's POST is on its way when the Cancel comes and is answered only after the Cancel's
// grace: Connect ends within about a second all the same, and the job the POST made is deleted
// once the answer comes: while the program runs (the projector then takes the next
// connection), and at the end, which waits for it within its bound (5 s).
TEST_F(EngineCancelTest, AJobWhosePostIsAnsweredAfterTheCancelIsDeleted) {
    enum class Then { RunsOn, EndsAndItIsAnswered, EndsAndItIsNeverAnswered };
    for (const Then then :
         {Then::RunsOn, Then::EndsAndItIsAnswered, Then::EndsAndItIsNeverAnswered}) {
        SCOPED_TRACE(static_cast<int>(then));
        if (!engine) {
            MakeEngine();
        }
        FakeProjector slow;
        ASSERT_TRUE(slow.Start());
        slow.HoldReplies("POST", "/service/projection");
        listener.Take();
        CResult result;
        auto connect =
            std::async(std::launch::async, [&] { return engine->Connect(At(slow, "P1"), result); });
        ASSERT_TRUE(SawLine(slow, "POST /service/projection", 10s));
        CResult cancelResult;
        ASSERT_TRUE(engine->CancelConnect(cancelResult));
        const bool ended = connect.wait_for(3s) == std::future_status::ready;
        EXPECT_TRUE(ended) << "Connect waited for the POST's answer beyond the grace";
        if (!ended) {
            slow.ReleaseHeldReplies();
        }
        EXPECT_FALSE(connect.get());
        EXPECT_TRUE(result.GetCodes().empty());

        if (then == Then::RunsOn) {
            slow.ReleaseHeldReplies();
            EXPECT_TRUE(SawLine(slow, "DELETE /service/projection/7", 10s))
                << "the job the POST made stays open";
            CResult next;
            EXPECT_TRUE(engine->Connect(At(slow, "P1"), next));
            EXPECT_TRUE(next.GetCodes().empty()) << "the projector refused the next connection";
            EXPECT_TRUE(engine->Disconnect(At(slow, "P1"), next));
            EXPECT_EQ(slow.RequestLines().back(), "DELETE /service/projection/8");
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        auto end = std::async(std::launch::async, [&] {
            CResult endResult;
            return engine->Finalize(endResult);
        });
        if (then == Then::EndsAndItIsAnswered) {
            std::this_thread::sleep_for(1500ms);
            slow.ReleaseHeldReplies();
        }
        ASSERT_EQ(end.wait_for(10s), std::future_status::ready);
        const auto took = std::chrono::steady_clock::now() - start;
        const std::vector<std::string> lines = slow.RequestLines();
        if (then == Then::EndsAndItIsAnswered) {
            EXPECT_EQ(lines.back(), "DELETE /service/projection/7")
                << "the end did not wait for the POST's answer and its job's DELETE";
            EXPECT_LT(took, 4s);
        } else {
            // Within its bound, and nothing goes out once it is over.
            EXPECT_GE(took, 4500ms);
            EXPECT_LT(took, 7s);
            slow.ReleaseHeldReplies();
            std::this_thread::sleep_for(500ms);
            EXPECT_EQ(slow.RequestLines(), lines);
        }
        engine.reset();
        slow.Stop();
        EXPECT_TRUE(slow.Violations().empty());
    }
}

// Two projectors: the first one streams already, the second one's POST is on its way when the
// Cancel comes. The first one's stream is ended and its job deleted; the second one's job is
// deleted once its POST is answered.
TEST_F(EngineCancelTest, ACancelEndsTheStreamingProjectorAndTheOneWhosePostIsOnItsWay) {
    FakeProjector first;
    ASSERT_TRUE(first.Start());
    FakeProjector second;
    ASSERT_TRUE(second.Start());
    second.HoldReplies("POST", "/service/projection");
    ProjectorList both = At(first, "P1");
    const ProjectorList other = At(second, "P2");
    both.insert(both.end(), other.begin(), other.end());
    CResult result;
    auto connect = std::async(std::launch::async, [&] { return engine->Connect(both, result); });
    ASSERT_TRUE(SawLine(second, "POST /service/projection", 10s));
    CResult cancelResult;
    ASSERT_TRUE(engine->CancelConnect(cancelResult));
    const bool ended = connect.wait_for(3s) == std::future_status::ready;
    EXPECT_TRUE(ended) << "Connect waited for the second POST's answer beyond the grace";
    second.ReleaseHeldReplies();
    EXPECT_FALSE(connect.get());
    ASSERT_TRUE(first.WaitForUploads(
        [](const auto& uploads) { return uploads.size() == 1 && uploads[0].finished; }, 10s));
    EXPECT_TRUE(first.Uploads()[0].endBytesSeen);
    EXPECT_TRUE(SawLine(first, "DELETE /service/projection/7", 10s));
    EXPECT_TRUE(SawLine(second, "DELETE /service/projection/7", 10s));
    EXPECT_TRUE(second.Uploads().empty());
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
