// The executor's requests, its state table, Initiate and the capability read, on a scripted
// link.
#include <gtest/gtest.h>

#include <future>
#include <map>

#include "tests/model_projection/executor_test_support.h"

namespace executor_test {
namespace {

using Codes = std::vector<std::int32_t>;
using Calls = std::vector<std::string>;
// The four requests as values, so that table-driven tests can loop over them.
enum Request { kStart, kPause, kResume, kStop };

// Gives SCOPED_TRACE a readable name for each request. The trailing "?" only keeps every path
// returning a value.
const char* RequestName(Request request) {
    switch (request) {
        case kStart:
            return "StartRequest";
        case kPause:
            return "PauseRequest";
        case kResume:
            return "ResumeRequest";
        case kStop:
            return "StopRequest";
    }
    return "?";
}

// Calls the executor method that matches `request` and returns its success flag. Any codes go into
// `result`.
bool Send(CProjectionExecutor& executor, Request request, CResult& result) {
    switch (request) {
        case kStart:
            return executor.StartRequest(result);
        case kPause:
            return executor.PauseRequest(result);
        case kResume:
            return executor.ResumeRequest(result);
        case kStop:
            return executor.StopRequest(result);
    }
    return false;
}

// Each request gets a fresh harness that was never initiated. Every request must succeed without
// adding a code, leave the executor idle and not projecting, and make no link call.
TEST(ExecutorRequests, BeforeInitiateEveryRequestIsAQuietSuccess) {
    for (Request request : {kStart, kPause, kResume, kStop}) {
        SCOPED_TRACE(RequestName(request));
        Harness h;
        CResult result;
        EXPECT_TRUE(Send(*h.executor, request, result));
        EXPECT_EQ(result.GetCodes(), Codes());
        EXPECT_EQ(h.executor->GetState(), CProjectionExecutor::eIdle);
        EXPECT_FALSE(h.executor->IsProjecting());
        EXPECT_EQ(h.script->Calls(), Calls());
    }
}

// Each row drives a fresh harness to `from`, optionally makes the link fail, sends one request and
// checks the return value, codes, new state and link calls. Code 2 marks a request that the
// current state does not accept. For example, pausing while running with a failing link calls
// Finalize, returns false with code 18 and leaves the executor in eError, which still counts as
// projecting. Only a stop from eError passes abort=1.
TEST(ExecutorRequests, StateTable) {
    constexpr int eIdle = CProjectionExecutor::eIdle;
    constexpr int eRunning = CProjectionExecutor::eRunning;
    constexpr int ePause = CProjectionExecutor::ePause;
    constexpr int eError = CProjectionExecutor::eError;
    struct Row {
        int from;
        Request request;
        bool linkFails;
        bool ok;
        Codes codes;
        int to;
        Calls calls;
    };
    const std::vector<Row> rows = {
        {eIdle, kPause, false, false, {2}, eIdle, {}},
        {eIdle, kResume, false, false, {2}, eIdle, {}},
        {eIdle, kStop, false, true, {}, eIdle, {"Finalize abort=0"}},
        {eRunning, kStart, false, true, {}, eRunning, {}},
        {eRunning, kPause, false, true, {}, ePause, {"Finalize abort=0"}},
        {eRunning, kPause, true, false, {18}, eError, {"Finalize abort=0"}},
        {eRunning, kResume, false, false, {2}, eRunning, {}},
        {eRunning, kStop, false, true, {}, eIdle, {"Finalize abort=0"}},
        {eRunning, kStop, true, false, {18}, eIdle, {"Finalize abort=0"}},
        {ePause, kStart, false, true, {}, ePause, {}},
        {ePause, kPause, false, false, {2}, ePause, {}},
        {ePause, kResume, false, true, {}, eRunning, {"Initialize skip=0"}},
        {ePause, kResume, true, false, {48}, eError, {"Initialize skip=0"}},
        {ePause, kStop, false, true, {}, eIdle, {"Finalize abort=0"}},
        {eError, kStart, false, false, {2}, eError, {}},
        {eError, kPause, false, true, {}, ePause, {"Finalize abort=0"}},
        {eError, kResume, false, false, {2}, eError, {}},
        {eError, kStop, false, true, {}, eIdle, {"Finalize abort=1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(RequestName(row.request)) + " in state " +
                     std::to_string(row.from) + (row.linkFails ? ", link fails" : ""));
        Harness h;
        ASSERT_NO_FATAL_FAILURE(h.DriveTo(row.from));
        // Both the Finalize and the Initialize results are set to fail, so whichever link call a
        // request makes fails: Finalize for a pause or stop, Initialize for a resume.
        if (row.linkFails) {
            std::lock_guard<std::mutex> lock(h.script->mutex);
            h.script->finalizeResult = false;
            h.script->initializeDefault = false;
        }
        CResult result;
        EXPECT_EQ(Send(*h.executor, row.request, result), row.ok);
        EXPECT_EQ(result.GetCodes(), row.codes);
        EXPECT_EQ(h.executor->GetState(), row.to);
        EXPECT_EQ(h.script->Calls(), row.calls);
        // Every state in the table except eIdle counts as projecting.
        const bool projecting = row.to == eRunning || row.to == ePause || row.to == eError;
        EXPECT_EQ(h.executor->IsProjecting(), projecting);
        if (row.request == kStop) {
            // Stopped means no longer initiated, even when the link failed to end: a start
            // does nothing and a second stop touches no link.
            CResult again;
            EXPECT_TRUE(h.executor->StartRequest(again));
            EXPECT_TRUE(h.executor->StopRequest(again));
            EXPECT_EQ(h.executor->GetState(), eIdle);
            EXPECT_EQ(h.script->Calls(), row.calls);
        }
    }
}

// A second start before the thread has taken up the first is refused. The thread is kept
// busy, without the lock, passing a give-up on to the engine.
TEST(ExecutorRequests, StartWhileAStartIsPendingGivesCode2) {
    Harness h;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The engine's error callback blocks until `release` is set, which keeps the executor thread
    // busy once it passes on a give-up.
    h.engine.onProjectionError = [released] { released.wait(); };
    ASSERT_NO_FATAL_FAILURE(h.DriveTo(CProjectionExecutor::eRunning));
    h.script->executeDefault = false;
    h.script->inputMode = "HDMI1";
    CResult result;
    h.executor->OnScreenCapturedEvent(Frame(10), result);
    // With execution failing, this frame gives up with code 69, and the thread then blocks inside
    // the engine callback.
    ASSERT_EQ(result.GetCodes(), Codes{69});

    ASSERT_TRUE(h.executor->StopRequest(result));
    ASSERT_TRUE(h.Initiate(result));
    ASSERT_TRUE(h.executor->StartRequest(result));
    // The thread is still blocked, so the new start stays pending in eStartRequested.
    EXPECT_EQ(h.executor->GetState(), CProjectionExecutor::eStartRequested);
    result.Clear();
    EXPECT_FALSE(h.executor->StartRequest(result));
    EXPECT_EQ(result.GetCodes(), Codes{2});
    release.set_value();
    // Once released, the thread takes up the pending start, which reads the capability a second
    // time and enters eRunning.
    EXPECT_TRUE(h.engine.WaitFor([&] { return h.engine.capabilities.size() == 2; }));
    EXPECT_EQ(h.executor->GetState(), CProjectionExecutor::eRunning);
}

TEST(ExecutorRequests, TerminateEndsTheThreadAndLeavesNothingInitiated) {
    Harness h;
    ASSERT_NO_FATAL_FAILURE(h.DriveTo(CProjectionExecutor::eRunning));
    EXPECT_TRUE(h.executor->Terminate());
    EXPECT_EQ(h.executor->GetState(), CProjectionExecutor::eTerminated);
    CResult result;
    h.executor->OnScreenCapturedEvent(Frame(10), result);
    h.executor.reset();  // joins the thread
    // Calls start empty after DriveTo, so an empty list shows that neither Terminate nor the frame
    // sent after it reached the link.
    EXPECT_EQ(h.script->Calls(), Calls());
}

TEST(ExecutorInitiate, ResolvesNamesAndKeepsTheLinkCodes) {
    struct Row {
        const char* what;
        std::wstring name;
        std::wstring address;
        bool linkOk;
        bool ok;
        Codes codes;
        std::vector<std::wstring> linkAddresses;
    };
    // An address that is given is used as it is. A name alone goes through the resolver, and an
    // unknown name fails with 56 before the link is touched. A failing link gives 48, and in every
    // case the state stays eIdle.
    const std::vector<Row> rows = {
        {"address given", L"projector-a", L"127.0.0.1", true, true, {}, {L"127.0.0.1"}},
        {"name resolved", L"projector-a", L"", true, true, {}, {L"127.0.0.9"}},
        {"name unknown", L"projector-x", L"", true, false, {56}, {}},
        {"link fails", L"", L"127.0.0.1", false, false, {48}, {L"127.0.0.1"}},
    };
    const std::map<std::wstring, std::wstring> names = {{L"projector-a", L"127.0.0.9"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The resolver returns an empty string for any name not in `names`, which is how the
        // unknown case is signalled.
        Harness h([&names](const std::wstring& name) {
            const auto it = names.find(name);
            return it == names.end() ? std::wstring() : it->second;
        });
        h.projector.SetCode(L"");
        h.projector.SetName(row.name);
        h.projector.SetIPAddress(row.address);
        h.script->initializeDefault = row.linkOk;

        CResult result;
        EXPECT_EQ(h.Initiate(result), row.ok);
        EXPECT_EQ(result.GetCodes(), row.codes);
        // This records which address, if any, the link's Initialize received.
        EXPECT_EQ(h.script->initializedAddresses, row.linkAddresses);
        EXPECT_EQ(h.executor->GetState(), CProjectionExecutor::eIdle);
        // The caller's record is copied, never changed.
        EXPECT_EQ(h.projector.GetIPAddress(), row.address);
        // Initiated exactly when it succeeded: only then does a stop end the link.
        h.script->ClearCalls();
        CResult stop;
        EXPECT_TRUE(h.executor->StopRequest(stop));
        EXPECT_EQ(h.script->Calls(), row.ok ? Calls{"Finalize abort=0"} : Calls{});
    }
}

TEST(ExecutorCapability, AnsweredOnTheExecutorThreadAndRunningEitherWay) {
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "capability read" : "capability not read");
        Harness h;
        h.script->capabilityKnown = known;
        ASSERT_NO_FATAL_FAILURE(h.Run());
        {
            // Answered before Run returned; the engine records nothing more.
            if (known) {
                ASSERT_EQ(h.engine.capabilities.size(), 1u);
                EXPECT_EQ(h.engine.capabilities[0].width, 1280u);
                EXPECT_EQ(h.engine.capabilities[0].height, 800u);
                EXPECT_EQ(h.engine.capabilities[0].name, "WXGA");
                EXPECT_EQ(h.engine.capabilities[0].model, "FP-100");
                EXPECT_TRUE(h.engine.capabilityErrors.empty());
            } else {
                EXPECT_TRUE(h.engine.capabilities.empty());
                // When the capability cannot be read, the engine receives one error holding code
                // 23 instead of a capability, and the executor still runs.
                EXPECT_EQ(h.engine.capabilityErrors, std::vector<Codes>{{23}});
            }
        }
        // A second start while running changes nothing and reads nothing again.
        CResult result;
        EXPECT_TRUE(h.executor->StartRequest(result));
        // Frames go out whether or not the capability was read.
        h.executor->OnScreenCapturedEvent(Frame(100), result);
        EXPECT_EQ(result.GetCodes(), Codes());
        // The capability was read only once: the second start added no call, and the frame went
        // out as ExecuteProjection.
        EXPECT_EQ(h.script->Calls(),
                  (Calls{"Initialize skip=0", "GetProjectorCapability", "ExecuteProjection 100"}));
        EXPECT_TRUE(h.engine.ProjectionErrors().empty());
    }
}

#ifndef NDEBUG
// The capability answer takes the engine's lock under the executor's; a stop, pause or resume
// from the engine while an answer is outstanding would deadlock, so debug builds refuse it.
TEST(ExecutorCapabilityDeathTest, RequestWhileAnAnswerIsOutstandingAsserts) {
    // The threadsafe style is used because each harness starts an executor thread before the death
    // statement runs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (Request request : {kPause, kResume, kStop}) {
        SCOPED_TRACE(RequestName(request));
        // DriveTo(eStartRequested) leaves the capability answer outstanding, so each of pause,
        // resume and stop must hit the debug assertion whose message matches.
        EXPECT_DEATH(
            {
                Harness h;
                h.DriveTo(CProjectionExecutor::eStartRequested);
                CResult result;
                Send(*h.executor, request, result);
            },
            "capability answer is outstanding");
    }
}
#endif

}  // namespace
}  // namespace executor_test
