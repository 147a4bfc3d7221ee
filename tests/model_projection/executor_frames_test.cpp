// Frame writes, the retry window, codes 69 and 86, on a scripted link and a fake clock.
#include <gtest/gtest.h>

#include <future>

#include "tests/model_projection/executor_test_support.h"

namespace executor_test {
namespace {

using Codes = std::vector<std::int32_t>;
using Calls = std::vector<std::string>;

const char* SlotName(Slot slot) {
    // Used only to label traces.
    return slot == Slot::kOne ? "one frame" : "frame map";
}

// A map delivery carries a single frame under key 1.
void Deliver(CProjectionExecutor& executor, Slot slot, std::size_t size, CResult& result) {
    if (slot == Slot::kOne) {
        executor.OnScreenCapturedEvent(Frame(size), result);
    } else {
        executor.OnScreenCapturedEvent(CapturedFrameMap{{1, Frame(size)}}, result);
    }
}

Codes DeliverAndGetCodes(CProjectionExecutor& executor, Slot slot, std::size_t size) {
    CResult result;
    Deliver(executor, slot, size, result);
    return result.GetCodes();
}

// Only one frame's input-mode question, and only for single frames.
Calls WithInputMode(Slot slot, Calls calls) {
    // Single frames add the input-mode question after the given calls. For example,
    // {"ExecuteProjection 10"} becomes {"ExecuteProjection 10", "GetInputMode"}, while maps stay
    // unchanged.
    if (slot == Slot::kOne) {
        calls.push_back("GetInputMode");
    }
    return calls;
}

// Each of the four states is tried with both delivery forms, eight cases in all. Every frame must
// be dropped silently: no codes and not a single call on the link.
TEST(ExecutorFrames, DroppedUnlessInitiatedAndRunning) {
    struct Row {
        const char* what;
        int state;  // -1: never initiated
    };
    const std::vector<Row> rows = {
        {"never initiated", -1},
        {"idle", CProjectionExecutor::eIdle},
        {"paused", CProjectionExecutor::ePause},
        {"error", CProjectionExecutor::eError},
    };
    for (const Row& row : rows) {
        for (Slot slot : {Slot::kOne, Slot::kMap}) {
            SCOPED_TRACE(std::string(row.what) + ", " + SlotName(slot));
            Harness h;
            // The -1 row leaves the executor exactly as constructed.
            if (row.state >= 0) {
                ASSERT_NO_FATAL_FAILURE(h.DriveTo(row.state));
            }
            EXPECT_EQ(DeliverAndGetCodes(*h.executor, slot, 10), Codes());
            EXPECT_EQ(h.script->Calls(), Calls());
        }
    }
}

TEST(ExecutorFrames, MapIsWrittenInOrderOfKind) {
    Harness h;
    ASSERT_NO_FATAL_FAILURE(h.DriveTo(CProjectionExecutor::eRunning));
    CResult result;
    // Keys are given as 2, 0, 1. The expected writes follow key order 0, 1, 2, shown by sizes 10,
    // 20, 30.
    h.executor->OnScreenCapturedEvent(
        CapturedFrameMap{{2, Frame(30)}, {0, Frame(10)}, {1, Frame(20)}}, result);
    EXPECT_EQ(result.GetCodes(), Codes());
    EXPECT_EQ(h.script->Calls(),
              (Calls{"ExecuteProjection 10", "ExecuteProjection 20", "ExecuteProjection 30"}));
}

// The retry window in numbers: the first failed write at t, every later frame re-opens the
// stream; a failure at t + 45000 still retries, at t + 45001 the executor gives up.
TEST(ExecutorRetry, GivesUpOnTheFirstFailureAfter45000ms) {
    for (Slot slot : {Slot::kOne, Slot::kMap}) {
        SCOPED_TRACE(SlotName(slot));
        Harness h;
        ASSERT_NO_FATAL_FAILURE(h.DriveTo(CProjectionExecutor::eRunning));
        // From here every write fails. The expected calls show each reopen ending after Initialize
        // without a write, so the retry never succeeds.
        h.script->executeDefault = false;
        h.script->initializeDefault = false;

        // The first failure at 5000 adds no code; it only starts the window, which ends at 5000 +
        // 45000 = 50000.
        h.clock->Set(5000);
        EXPECT_EQ(DeliverAndGetCodes(*h.executor, slot, 10), Codes());
        EXPECT_EQ(h.script->Calls(), WithInputMode(slot, {"ExecuteProjection 10"}));

        const Calls retry = WithInputMode(slot, {"Finalize abort=1", "Initialize skip=1"});
        // Each of these retries and adds no code. 50000 is exactly 45000 after the first failure
        // and still counts as inside the window.
        for (std::int64_t at : {6000, 30000, 50000}) {
            h.script->ClearCalls();
            h.clock->Set(at);
            EXPECT_EQ(DeliverAndGetCodes(*h.executor, slot, 10), Codes()) << at;
            EXPECT_EQ(h.script->Calls(), retry) << at;
        }
        EXPECT_EQ(h.executor->GetState(), CProjectionExecutor::eRunning);

        // At 50001, 45001 ms after the first failure, the failed retry gives up. Code 69 is added
        // and the state becomes eError.
        h.clock->Set(5000 + 45001);
        EXPECT_EQ(DeliverAndGetCodes(*h.executor, slot, 10), Codes{69});
        EXPECT_EQ(h.executor->GetState(), CProjectionExecutor::eError);
        // Waits because the error reaches the engine from the executor's own thread, not during
        // the delivery call.
        EXPECT_TRUE(h.engine.WaitFor([&] { return !h.engine.projectionErrors.empty(); }));

        // From now on frames are ignored; the stop ends the broken link with abort.
        h.script->ClearCalls();
        h.clock->Advance(100000);
        EXPECT_EQ(DeliverAndGetCodes(*h.executor, slot, 10), Codes());
        CResult stop;
        // The stop closes the link with abort and nothing else: no reopen and no write.
        EXPECT_TRUE(h.executor->StopRequest(stop));
        EXPECT_EQ(h.script->Calls(), Calls{"Finalize abort=1"});
        h.executor.reset();  // the thread has passed on everything it had
        // Exactly one report of 69 arrives, however many frames came after the give-up.
        EXPECT_EQ(h.engine.projectionErrors, std::vector<Codes>{{69}});
    }
}

TEST(ExecutorRetry, FailureExactly45000msAfterTheFirstStillRetries) {
    for (Slot slot : {Slot::kOne, Slot::kMap}) {
        SCOPED_TRACE(SlotName(slot));
        Harness h;
        ASSERT_NO_FATAL_FAILURE(h.DriveTo(CProjectionExecutor::eRunning));
        h.script->executeDefault = false;
        h.script->initializeDefault = false;
        // Moving the first failure to 7 puts the boundary at 45007, which retries, and 45008,
        // which gives up.
        h.clock->Set(7);
        EXPECT_EQ(DeliverAndGetCodes(*h.executor, slot, 10), Codes());
        h.clock->Set(7 + 45000);
        EXPECT_EQ(DeliverAndGetCodes(*h.executor, slot, 10), Codes());
        EXPECT_EQ(h.executor->GetState(), CProjectionExecutor::eRunning);
        h.clock->Set(7 + 45001);
        EXPECT_EQ(DeliverAndGetCodes(*h.executor, slot, 10), Codes{69});
    }
}

TEST(ExecutorRetry, SuccessfulRetryReports86AndTheNextFrameIsWrittenNormally) {
    for (Slot slot : {Slot::kOne, Slot::kMap}) {
        SCOPED_TRACE(SlotName(slot));
        Harness h;
        ASSERT_NO_FATAL_FAILURE(h.DriveTo(CProjectionExecutor::eRunning));
        // Only the first write fails; the writes after it succeed.
        h.script->executeResults = {false};

        EXPECT_EQ(DeliverAndGetCodes(*h.executor, slot, 10), Codes());
        h.script->ClearCalls();
        h.clock->Advance(44000);
        // 44000 ms is inside the window. The reopen succeeds, frame 20 is written after it, and 86
        // is reported in that frame's own result.
        EXPECT_EQ(DeliverAndGetCodes(*h.executor, slot, 20), Codes{86});
        EXPECT_EQ(h.script->Calls(),
                  (Calls{"Finalize abort=1", "Initialize skip=1", "ExecuteProjection 20"}));

        // No retry pending any more, however much time passes.
        h.script->ClearCalls();
        h.clock->Advance(100000);
        // A plain write, with no reopen even after 100000 ms, and nothing reported to the engine.
        EXPECT_EQ(DeliverAndGetCodes(*h.executor, slot, 30), Codes());
        EXPECT_EQ(h.script->Calls(), Calls{"ExecuteProjection 30"});
        EXPECT_TRUE(h.engine.ProjectionErrors().empty());
    }
}

// A projector switched to another input is given up at once, but only single frames ask.
TEST(ExecutorRetry, InputOtherThanNetwork1GivesUpAtOnce) {
    // Single frames: NETWORK1 and an unknown mode keep the retry, while HDMI1 and NETWORK2 give up
    // at once with 69. A map never asks, so HDMI1 changes nothing for it.
    struct Row {
        const char* what;
        Slot slot;
        bool modeKnown;
        std::string mode;
        Codes codes;
        Calls calls;
    };
    const std::vector<Row> rows = {
        {"NETWORK1", Slot::kOne, true, "NETWORK1", {}, {"ExecuteProjection 10", "GetInputMode"}},
        {"other input", Slot::kOne, true, "HDMI1", {69}, {"ExecuteProjection 10", "GetInputMode"}},
        {"NETWORK2", Slot::kOne, true, "NETWORK2", {69}, {"ExecuteProjection 10", "GetInputMode"}},
        {"mode unknown", Slot::kOne, false, "", {}, {"ExecuteProjection 10", "GetInputMode"}},
        {"map never asks", Slot::kMap, true, "HDMI1", {}, {"ExecuteProjection 10"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Harness h;
        ASSERT_NO_FATAL_FAILURE(h.DriveTo(CProjectionExecutor::eRunning));
        h.script->executeDefault = false;
        h.script->inputModeKnown = row.modeKnown;
        h.script->inputMode = row.mode;
        EXPECT_EQ(DeliverAndGetCodes(*h.executor, row.slot, 10), row.codes);
        EXPECT_EQ(h.script->Calls(), row.calls);
        // Giving up is read off the expected codes: any code means the executor ended in eError.
        const bool gaveUp = !row.codes.empty();
        EXPECT_EQ(h.executor->GetState(),
                  gaveUp ? CProjectionExecutor::eError : CProjectionExecutor::eRunning);
        if (gaveUp) {
            EXPECT_TRUE(h.engine.WaitFor([&] { return !h.engine.projectionErrors.empty(); }));
            EXPECT_EQ(h.engine.ProjectionErrors(), std::vector<Codes>{{69}});
        }
    }
}

TEST(ExecutorRetry, MapGoesOnAfterAFailureAndStopsAtAGiveUp) {
    {
        SCOPED_TRACE("within the window");
        Harness h;
        ASSERT_NO_FATAL_FAILURE(h.DriveTo(CProjectionExecutor::eRunning));
        // Frame 10 is written and frame 20 fails. The reopen then happens before frame 30 of the
        // same map, which is written, and the map's result carries 86.
        h.script->executeResults = {true, false};
        CResult result;
        h.executor->OnScreenCapturedEvent(
            CapturedFrameMap{{0, Frame(10)}, {1, Frame(20)}, {2, Frame(30)}}, result);
        EXPECT_EQ(result.GetCodes(), Codes{86});
        EXPECT_EQ(h.script->Calls(),
                  (Calls{"ExecuteProjection 10", "ExecuteProjection 20", "Finalize abort=1",
                         "Initialize skip=1", "ExecuteProjection 30"}));
    }
    {
        SCOPED_TRACE("window over");
        Harness h;
        ASSERT_NO_FATAL_FAILURE(h.DriveTo(CProjectionExecutor::eRunning));
        h.script->executeDefault = false;
        h.script->initializeDefault = false;
        EXPECT_EQ(DeliverAndGetCodes(*h.executor, Slot::kMap, 5), Codes());
        h.script->ClearCalls();
        // The first failure was at the start, so 45001 ms later the first frame's reopen fails and
        // gives up with 69. The remaining frames of that map are never written.
        h.clock->Advance(45001);
        CResult result;
        h.executor->OnScreenCapturedEvent(
            CapturedFrameMap{{0, Frame(10)}, {1, Frame(20)}, {2, Frame(30)}}, result);
        EXPECT_EQ(result.GetCodes(), Codes{69});
        EXPECT_EQ(h.script->Calls(), (Calls{"Finalize abort=1", "Initialize skip=1"}));
    }
}

// Giving up is reported to the engine by the executor's own thread, which holds neither the
// executor's lock nor anything the frame-delivering thread holds.
TEST(ExecutorRetry, GiveUpIsReportedWithoutTheDeliveringThreadsLocks) {
    Harness h;
    std::thread::id reportingThread;
    // Starts as deferred, so a callback that never ran is told apart from both ready and timeout.
    std::future_status otherThreadGotTheLock = std::future_status::deferred;
    int stateSeen = -1;
    h.engine.onProjectionError = [&] {
        reportingThread = std::this_thread::get_id();
        // GetState is asked from a third thread with a 5 s limit. It can only answer if the
        // reporting thread does not hold the executor's lock.
        auto state = std::async(std::launch::async, [&] { return h.executor->GetState(); });
        otherThreadGotTheLock = state.wait_for(std::chrono::seconds(5));
        if (otherThreadGotTheLock == std::future_status::ready) {
            stateSeen = state.get();
        }
    };
    ASSERT_NO_FATAL_FAILURE(h.DriveTo(CProjectionExecutor::eRunning));
    h.script->executeDefault = false;
    // With HDMI1 the single frame's failed write gives up at once, as in the input table above.
    h.script->inputMode = "HDMI1";

    std::mutex bridgeLock;  // stands for the capture bridge's lock
    std::thread::id deliveringThread;
    // The frame is delivered while holding a mutex the test owns. A report made on this thread
    // would show its id.
    std::thread frames([&] {
        std::lock_guard<std::mutex> lock(bridgeLock);
        deliveringThread = std::this_thread::get_id();
        CResult result;
        h.executor->OnScreenCapturedEvent(Frame(10), result);
    });
    frames.join();
    ASSERT_TRUE(h.engine.WaitFor([&] { return !h.engine.projectionErrors.empty(); }));
    // The report came from a thread other than the delivering one, GetState got through, and it
    // already saw eError.
    EXPECT_NE(reportingThread, deliveringThread);
    EXPECT_EQ(otherThreadGotTheLock, std::future_status::ready);
    EXPECT_EQ(stateSeen, CProjectionExecutor::eError);
}

// A retry left pending by the old stream must not tear down a new one.
TEST(ExecutorRetry, NewStreamStartsWithoutAPendingRetry) {
    for (const bool viaPause : {true, false}) {
        SCOPED_TRACE(viaPause ? "pause and resume" : "stop and initiate again");
        Harness h;
        ASSERT_NO_FATAL_FAILURE(h.DriveTo(CProjectionExecutor::eRunning));
        // The first write fails, leaving a retry pending when the stream is restarted.
        h.script->executeResults = {false};
        EXPECT_EQ(DeliverAndGetCodes(*h.executor, Slot::kMap, 10), Codes());
        CResult result;
        if (viaPause) {
            ASSERT_TRUE(h.executor->PauseRequest(result));
            ASSERT_TRUE(h.executor->ResumeRequest(result));
        } else {
            ASSERT_TRUE(h.executor->StopRequest(result));
            ASSERT_TRUE(h.Initiate(result));
            ASSERT_TRUE(h.executor->StartRequest(result));
            // The answer to the second StartRequest is the second capability, after the one
            // DriveTo received.
            ASSERT_TRUE(h.engine.WaitFor([&] { return h.engine.capabilities.size() == 2; }));
        }
        ASSERT_EQ(h.executor->GetState(), CProjectionExecutor::eRunning);
        h.script->ClearCalls();
        // The first map frame of the new stream is written straight away, with no Finalize or
        // Initialize left over from the old stream.
        EXPECT_EQ(DeliverAndGetCodes(*h.executor, Slot::kMap, 20), Codes());
        EXPECT_EQ(h.script->Calls(), Calls{"ExecuteProjection 20"});
    }
}

}  // namespace
}  // namespace executor_test
