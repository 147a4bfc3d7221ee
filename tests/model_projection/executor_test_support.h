/*
 * Gives the projection executor's tests a full executor whose collaborators they control. Harness
 * builds a CProjectionExecutor on a ScriptedLink, a FakeClock and a RecordingEngine, and the test
 * shares the link's LinkScript. Tests put answers into the script, and the link logs every call
 * under the script's mutex. Callbacks from the executor's threads go into RecordingEngine, and
 * Waitable lets the test thread block until they arrive. DriveTo walks the executor into a chosen
 * state. BlockCapability can park the capability read on a promise until ReleaseCapability runs,
 * which the Harness destructor does before it destroys the executor.
 */
#pragma once
// Doubles for the projection executor's tests: a scripted link, a fake clock, and listeners
// that record what the executor reports from its threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/IModel.h"
#include "common/ProjectorImpl.h"
#include "common/Result.h"
#include "model/projection/NetworkProjection.h"
#include "model/projection/ProjectionExecutor.h"
#include "model/projection/ProjectionExecutorClock.h"

namespace executor_test {

using tavex::pathwick::common::CProjectorImpl;
using tavex::pathwick::common::CResult;
using tavex::pathwick::common::DisplayResolution;
using tavex::pathwick::common::IProjector;
using tavex::pathwick::model::CapturedFrame;
using tavex::pathwick::model::CapturedFrameMap;
using tavex::pathwick::model::CProjectionExecutor;

// The two ways frames arrive: one at a time on the capture thread, or as a map of kinds on
// the bridge's dispatch thread.
enum class Slot { kOne, kMap };

// Upper bound for every wait in these helpers. An event that has not arrived after 10 s makes the
// wait return false, so the test fails instead of hanging.
constexpr auto kWait = std::chrono::seconds(10);

// Time moves only when the test calls Set or Advance. The value is atomic because executor threads
// read it while the test thread changes it. Harness starts it at 1000.
class FakeClock : public tavex::pathwick::model::IProjectionExecutorClock {
public:
    explicit FakeClock(std::int64_t start) : m_now(start) {}
    std::int64_t NowMilliseconds() const override { return m_now.load(); }
    void Set(std::int64_t now) { m_now = now; }
    void Advance(std::int64_t ms) { m_now += ms; }

private:
    std::atomic<std::int64_t> m_now;
};

// What the scripted link answers, and what was asked of it. Failing calls add the code the
// real link would add, so the tests see which codes survive.
struct LinkScript {
    // Guards every field of the script. ScriptedLink holds it in each call, so a test that changes
    // the script while the executor runs must lock it too, as SetFinalizeResult and
    // BlockCapability do.
    mutable std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::wstring> initializedAddresses;

    // Each Initialize pops the front answer, and initializeDefault is used once the queue is
    // empty. For example, {false} with the default true fails the first Initialize and lets every
    // later one succeed.
    std::deque<bool> initializeResults;  // then initializeDefault
    bool initializeDefault = true;
    std::deque<bool> executeResults;  // then executeDefault
    bool executeDefault = true;
    bool finalizeResult = true;
    bool inputModeKnown = true;  // false: GetInputMode fails
    std::string inputMode = "NETWORK1";
    bool capabilityKnown = true;
    DisplayResolution capability{"WXGA", 1280, 800, 32, "FP-100"};
    // Runs inside GetProjectorCapability (e.g. to block it).
    std::function<void()> onCapability;

    // Returns a copy, so the caller can scan it without the lock while executor threads keep
    // appending.
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
    }
};

class ScriptedLink : public tavex::pathwick::model::INetworkProjection {
public:
    explicit ScriptedLink(std::shared_ptr<LinkScript> script) : m_script(std::move(script)) {}

    // Logs the skip flag and the projector's address, so tests can check whether the wake-up was
    // skipped and which projector was opened.
    bool Initialize(IProjector* projector, CResult& result, bool skipWakeUp) override {
        std::lock_guard<std::mutex> lock(m_script->mutex);
        m_script->calls.push_back(std::string("Initialize skip=") + (skipWakeUp ? "1" : "0"));
        m_script->initializedAddresses.push_back(projector->GetIPAddress());
        const bool ok = Next(m_script->initializeResults, m_script->initializeDefault);
        if (!ok) {
            result.Add(48, projector);  // no echo from the projector
        }
        return ok;
    }
    bool GetProjectorCapability(DisplayResolution& capability, IProjector* projector,
                                CResult& result) override {
        // The hook is copied under the lock and run without it. A blocking hook therefore does not
        // hold the script's mutex, and WaitForCall can still read Calls() while the executor's
        // thread waits in the hook.
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(m_script->mutex);
            m_script->calls.push_back("GetProjectorCapability");
            hook = m_script->onCapability;
        }
        if (hook) {
            hook();
        }
        // Locks again after the hook, so script changes made while the hook blocked, such as
        // capabilityKnown, are the ones answered.
        std::lock_guard<std::mutex> lock(m_script->mutex);
        if (!m_script->capabilityKnown) {
            result.Add(23, projector);
            return false;
        }
        capability = m_script->capability;
        return true;
    }
    // Fails the running test if the executor ever calls this method.
    bool GetProjectorResolution(int&, int&, IProjector*, CResult&) override {
        ADD_FAILURE() << "the executor never reads the bare resolution";
        return false;
    }
    // Logs the frame's size, so a 300-byte frame is recorded as "ExecuteProjection 300".
    bool ExecuteProjection(const std::vector<unsigned char>& frame, CResult& result) override {
        std::lock_guard<std::mutex> lock(m_script->mutex);
        m_script->calls.push_back("ExecuteProjection " + std::to_string(frame.size()));
        const bool ok = Next(m_script->executeResults, m_script->executeDefault);
        if (!ok) {
            result.Add(19, nullptr);
        }
        return ok;
    }
    bool IsTranslateDataCompleted() override { return true; }
    bool Cancel(CResult&) override {
        std::lock_guard<std::mutex> lock(m_script->mutex);
        m_script->calls.push_back("Cancel");
        return true;
    }
    void ResetCancel() override {
        std::lock_guard<std::mutex> lock(m_script->mutex);
        m_script->calls.push_back("ResetCancel");
    }
    // finalizeResult is not consumed like the queues. It answers every Finalize until it is
    // changed.
    bool Finalize(CResult& result, bool abort) override {
        std::lock_guard<std::mutex> lock(m_script->mutex);
        m_script->calls.push_back(std::string("Finalize abort=") + (abort ? "1" : "0"));
        if (!m_script->finalizeResult) {
            result.Add(18, nullptr);
        }
        return m_script->finalizeResult;
    }
    bool GetInputMode(std::string& inputMode, CResult& result) override {
        std::lock_guard<std::mutex> lock(m_script->mutex);
        m_script->calls.push_back("GetInputMode");
        if (!m_script->inputModeKnown) {
            result.Add(23, nullptr);
            return false;
        }
        inputMode = m_script->inputMode;
        return true;
    }

private:
    // Called with the script's mutex held. It pops and returns the front answer, or returns the
    // fallback when the queue is empty.
    static bool Next(std::deque<bool>& queue, bool fallback) {
        if (queue.empty()) {
            return fallback;
        }
        const bool value = queue.front();
        queue.pop_front();
        return value;
    }

    std::shared_ptr<LinkScript> m_script;
};

// Waits on a condition that other threads change through Update.
class Waitable {
public:
    // The predicate is checked under m_mutex, both before sleeping and on each wake-up. The result
    // is false only if it still fails when the timeout runs out.
    template <typename Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds timeout = kWait) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, pred);
    }

protected:
    // The change is applied under m_mutex, and waiters are notified after the lock is released. A
    // waiter re-checks its predicate under the same lock, so a change made before it starts
    // waiting is not missed.
    template <typename Change>
    void Update(Change change) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            change();
        }
        m_changed.notify_all();
    }
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
};

// The connection engine's side: records every answer and error of the executor.
class RecordingEngine : public tavex::pathwick::model::IProjectorEventListener, public Waitable {
public:
    // Each callback records its answer under the shared mutex through Update, which wakes any
    // WaitFor.
    void OnCapabilityResponse(DisplayResolution capability) override {
        Update([&] { capabilities.push_back(capability); });
    }
    void OnCapabilityErrorResponse(CResult result) override {
        Update([&] { capabilityErrors.push_back(result.GetCodes()); });
    }
    // The hook runs on the reporting thread, outside m_mutex and before the error is recorded. A
    // waiter on projectionErrors therefore sees the error only after the hook has returned.
    void OnProjectionError(CResult result) override {
        if (onProjectionError) {
            onProjectionError();
        }
        Update([&] { projectionErrors.push_back(result.GetCodes()); });
    }
    // Counts capability answers and capability errors together, so one number tells whether any
    // reply to a start has come.
    std::size_t Answers() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return capabilities.size() + capabilityErrors.size();
    }
    std::vector<std::vector<std::int32_t>> ProjectionErrors() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return projectionErrors;
    }

    // Set before the executor runs.
    std::function<void()> onProjectionError;
    // WaitFor predicates read these fields directly, because they run under m_mutex. Any other
    // reader should take the lock or use the accessors.
    std::vector<DisplayResolution> capabilities;
    std::vector<std::vector<std::int32_t>> capabilityErrors;
    std::vector<std::vector<std::int32_t>> projectionErrors;
};

// An infrastructure projector on loopback.
inline CProjectorImpl LoopbackProjector(const std::wstring& port = L"80") {
    CProjectorImpl projector;
    projector.SetCode(L"1234");
    projector.SetName(L"ROOM-A");
    projector.SetIPAddress(L"127.0.0.1");
    projector.SetPort(port);
    return projector;
}

// A frame of `size` bytes, all set to one value. The link logs only the size.
inline CapturedFrame Frame(std::size_t size) {
    return CapturedFrame(size, 0x5a);
}

// One executor on a scripted link and a fake clock, with the engine's side recorded.
class Harness {
public:
    // executor is declared last, so when this initializer runs, script, clock and engine are
    // already constructed. The ScriptedLink shares the script with the test.
    explicit Harness(CProjectionExecutor::NameResolver resolver = {})
        : executor(std::make_unique<CProjectionExecutor>(
              &engine, std::make_unique<ScriptedLink>(script), clock, std::move(resolver))) {}
    // Releases a blocked capability read first. Otherwise the executor's thread would still be
    // waiting inside the hook while the executor is destroyed.
    ~Harness() {
        ReleaseCapability();
        executor.reset();
    }

    bool Initiate(CResult& result) { return executor->Initiate(&projector, result); }
    // ASSERT failures here only return from this helper. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void Initiate() {
        CResult result;
        ASSERT_TRUE(Initiate(result));
        ASSERT_EQ(result.GetCodes(), std::vector<std::int32_t>());
    }
    // Initiated, started and answered.
    void Run() {
        ASSERT_NO_FATAL_FAILURE(Initiate());
        CResult result;
        ASSERT_TRUE(executor->StartRequest(result));
        // Either a capability or a capability error counts as the answer. The predicate reads the
        // engine's fields under its mutex through WaitFor.
        ASSERT_TRUE(engine.WaitFor(
            [this] { return engine.capabilities.size() + engine.capabilityErrors.size() >= 1; }));
        ASSERT_EQ(executor->GetState(), CProjectionExecutor::eRunning);
    }
    // Initiated and in `state`; the link's calls so far are forgotten.
    void DriveTo(int state) {
        switch (state) {
            case CProjectionExecutor::eIdle:
                ASSERT_NO_FATAL_FAILURE(Initiate());
                break;
            // The hook parks the executor's thread in GetProjectorCapability. Waiting for that
            // call makes sure the start request is in flight before the method returns.
            case CProjectionExecutor::eStartRequested: {
                BlockCapability();
                ASSERT_NO_FATAL_FAILURE(Initiate());
                CResult result;
                ASSERT_TRUE(executor->StartRequest(result));
                ASSERT_TRUE(WaitForCall("GetProjectorCapability"));
                break;
            }
            case CProjectionExecutor::eRunning:
                ASSERT_NO_FATAL_FAILURE(Run());
                break;
            case CProjectionExecutor::ePause: {
                ASSERT_NO_FATAL_FAILURE(Run());
                CResult result;
                ASSERT_TRUE(executor->PauseRequest(result));
                break;
            }
            case CProjectionExecutor::eError: {
                // A pause whose end of stream fails.
                ASSERT_NO_FATAL_FAILURE(Run());
                // Finalize fails only for this pause, then succeeds again, so later ends in the
                // test are not affected.
                SetFinalizeResult(false);
                CResult result;
                ASSERT_FALSE(executor->PauseRequest(result));
                SetFinalizeResult(true);
                break;
            }
            default:
                FAIL() << "no way to state " << state;
        }
        // In eStartRequested the thread holds the lock while it reads the capability.
        if (state != CProjectionExecutor::eStartRequested) {
            ASSERT_EQ(executor->GetState(), state);
        }
        // Tests then see only the link calls made after the executor reached the state.
        script->ClearCalls();
    }

    // The hook waits on a shared future that stays ready once ReleaseCapability sets the promise.
    // Any capability read after the release passes straight through.
    void BlockCapability() {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->onCapability = [this] { m_released.wait(); };
        m_blocked = true;
    }
    void ReleaseCapability() {
        // m_blocked keeps the promise from being set twice, whether by the test or by the
        // destructor.
        if (m_blocked) {
            m_blocked = false;
            m_release.set_value();
        }
    }
    // Polls the call log every 2 ms until kWait runs out. It matches whole entries only, so
    // "Initialize" does not match "Initialize skip=0".
    bool WaitForCall(const std::string& call) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& c : script->Calls()) {
                if (c == call) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    void SetFinalizeResult(bool ok) {
        std::lock_guard<std::mutex> lock(script->mutex);
        script->finalizeResult = ok;
    }

    std::shared_ptr<LinkScript> script = std::make_shared<LinkScript>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1000);
    RecordingEngine engine;
    CProjectorImpl projector = LoopbackProjector();

private:
    std::promise<void> m_release;
    std::shared_future<void> m_released = m_release.get_future().share();
    bool m_blocked = false;

public:
    std::unique_ptr<CProjectionExecutor> executor;
};

}  // namespace executor_test
