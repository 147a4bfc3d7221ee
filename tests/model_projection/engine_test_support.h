// Fakes of the parts the connection engine drives, and a listener that records its notices.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Projector.h"
#include "common/testing/ModelMocks.h"
#include "model/projection/ConnectEngine.h"

namespace engine_test {

using tavex::pathwick::common::CProjector;
using tavex::pathwick::common::CResult;
using tavex::pathwick::common::DisplayResolution;
using tavex::pathwick::common::IProjector;
using tavex::pathwick::common::ProjectorList;
using tavex::pathwick::model::CConnectEngine;
using tavex::pathwick::model::ConnectEngineParts;
using tavex::pathwick::model::IConnectCaptureBridge;
using tavex::pathwick::model::IConnectDisplay;
using tavex::pathwick::model::IConnectExecutor;
using tavex::pathwick::model::IModelEventListener;
using tavex::pathwick::model::IProjectorEventListener;
using Codes = std::vector<std::int32_t>;
using Strings = std::vector<std::string>;

// Calls of every fake in the order they happened, across threads.
class CallLog {
public:
    // Every fake appends here, from the engine's thread and from answer threads alike. The mutex
    // keeps the order in which the calls reached the log.
    void Add(std::string call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    // Returns a copy, so tests can compare the whole sequence without holding the lock.
    Strings Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Counts exact matches only. For example, "StopCapture" does not count "StopCapture x".
    int Count(const std::string& call) const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count(m_calls.begin(), m_calls.end(), call));
    }

private:
    mutable std::mutex m_mutex;
    Strings m_calls;
};

// Lets answers wait until the test opens it.
class Gate {
public:
    // Sets the flag and wakes every thread blocked in Pass.
    void Open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Returns at once while the gate is open; otherwise it blocks until Open is called. The
    // predicate form also handles spurious wake-ups.
    void Pass() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Starts open, so answers flow unless a test closes the gate first.
    bool m_open = true;

public:
    // Wakes no one: only Pass calls made after this point block.
    void Close() {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
};

// What a fake projector answers, by projector name.
struct ProjectorScript {
    bool initiateOk = true;
    std::int32_t initiateCode = 0;  // added by a failing Initiate when not 0
    bool capabilityOk = true;
    // The default answer is the same XGA size and model name as the loopback test's first fake.
    DisplayResolution capability{"XGA", 1024, 768, 24, "VT KR7310Z"};
    // Only used when capabilityOk is false, as the code of the error answer.
    std::int32_t capabilityCode = 62;
    bool pauseOk = true;
    bool resumeOk = true;
    bool stopOk = true;
};

class FakeWorld;

// A projection executor that answers its capability on its own thread.
class FakeExecutor : public IConnectExecutor {
public:
    FakeExecutor(FakeWorld& world, IProjectorEventListener* listener, int index)
        : m_world(world), m_listener(listener), m_index(index) {}
    // The answer threads capture this, so they are joined before the object goes away.
    ~FakeExecutor() override { JoinAnswers(); }

    bool Initiate(IProjector* projector, CResult& result) override;
    bool StartRequest(CResult& result) override;
    bool PauseRequest(CResult& result) override;
    bool ResumeRequest(CResult& result) override;
    bool StopRequest(CResult& result) override;
    // Joining here waits for every scheduled capability answer to have reached the listener.
    bool Terminate() override {
        JoinAnswers();
        return true;
    }
    // Counted apart from the call log, which the connection tests compare whole.
    void CancelConnection() override { ++cancels; }
    void ResetCancel() override { ++cancelResets; }
    // Set by StartRequest and cleared by StopRequest; atomic because answer and engine threads
    // both run.
    bool IsProjecting() override { return m_projecting; }
    void SetEventListener(IModelEventListener*) override {}
    void ResetEventListener(IModelEventListener*) override {}

    std::atomic<int> cancels{0};
    std::atomic<int> cancelResets{0};

    // Empty until an Initiate succeeds.
    std::string Name() const {
        std::lock_guard lock(m_mutex);
        return m_name;
    }

private:
    // Moves the threads out under the lock, then joins them without it. Holding m_mutex while an
    // answer waits at the gate would otherwise block Name and StartRequest on other threads.
    void JoinAnswers() {
        std::vector<std::thread> answers;
        {
            std::lock_guard lock(m_mutex);
            answers.swap(m_answers);
        }
        for (std::thread& answer : answers) {
            answer.join();
        }
    }

    FakeWorld& m_world;
    IProjectorEventListener* m_listener;
    int m_index;
    mutable std::mutex m_mutex;
    std::string m_name;
    // A private copy made in Initiate, so the caller's projector list can change or be freed
    // without affecting it.
    std::unique_ptr<IProjector> m_projector;
    std::atomic<bool> m_projecting{false};
    // One thread per StartRequest; they are joined by Terminate or the destructor.
    std::vector<std::thread> m_answers;
};

// Writes every call to the world's log and keeps the capture parameters and running flag in the
// world, where tests read them.
class FakeCaptureBridge : public IConnectCaptureBridge {
public:
    explicit FakeCaptureBridge(FakeWorld& world) : m_world(world) {}
    bool Initiate(CResult&) override;
    void AddListener(IConnectExecutor* executor) override;
    void RemoveListener(IConnectExecutor* executor) override;
    bool StartCapture(int width, int height, bool highResolution, bool sound, int modelType,
                      CResult& result) override;
    bool StopCapture(CResult& result) override;
    void StopQualityBalancer() override;
    bool Finalize(CResult& result) override;

private:
    FakeWorld& m_world;
};

// Logs changes as "ChangeDisplay WxH", e.g. "ChangeDisplay 1024x768", and always succeeds.
class FakeDisplay : public IConnectDisplay {
public:
    explicit FakeDisplay(FakeWorld& world) : m_world(world) {}
    bool ChangeSystemCapability(const DisplayResolution& target, CResult& result) override;
    bool RestoreSystemCapability(CResult& result) override;

private:
    FakeWorld& m_world;
};

struct CaptureParameters {
    int width = 0;
    int height = 0;
    bool highResolution = false;
    bool sound = false;
    // Stays -1 until StartCapture stores the engine's value.
    int modelType = -1;
};

// Everything the fakes share: the scripts, the call log and the capture state.
class FakeWorld {
public:
    CallLog log;
    Gate answerGate;
    // Read through Script, whose operator[] inserts a default script for an unknown name. A
    // projector nobody scripted therefore succeeds at every step.
    std::map<std::string, ProjectorScript> scripts;
    // Atomic so a test can flip them while the engine's thread is inside StartCapture or
    // StopCapture.
    std::atomic<bool> startCaptureOk{true};
    std::atomic<bool> stopCaptureOk{true};
    // Non-owning pointers to executors the engine owns. The index of each entry is the index its
    // executor was created with.
    std::vector<FakeExecutor*> executors;  // slot order

    ProjectorScript Script(const std::string& name) {
        std::lock_guard lock(m_mutex);
        return scripts[name];
    }
    void SetCapture(const CaptureParameters& parameters) {
        std::lock_guard lock(m_mutex);
        m_capture = parameters;
        m_captureRunning = true;
    }
    void StopCapture() {
        std::lock_guard lock(m_mutex);
        m_captureRunning = false;
    }
    CaptureParameters Capture() {
        std::lock_guard lock(m_mutex);
        return m_capture;
    }
    bool CaptureRunning() {
        std::lock_guard lock(m_mutex);
        return m_captureRunning;
    }
    std::vector<std::chrono::milliseconds> Sleeps() {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }
    void AddSleep(std::chrono::milliseconds duration) {
        std::lock_guard lock(m_mutex);
        m_sleeps.push_back(duration);
    }

    // The returned parts capture this, so the world must outlive the engine built from them.
    ConnectEngineParts MakeParts() {
        ConnectEngineParts parts;
        parts.executorFactory = [this](IProjectorEventListener* listener) {
            // The index is the count before insertion: the first executor gets 0 and the second
            // gets 1.
            auto executor =
                std::make_unique<FakeExecutor>(*this, listener, static_cast<int>(executors.size()));
            executors.push_back(executor.get());
            return executor;
        };
        parts.captureBridge = std::make_unique<FakeCaptureBridge>(*this);
        parts.display = std::make_unique<FakeDisplay>(*this);
        // Records each requested wait instead of sleeping, then runs onSleep when it is set. This
        // lets a test act at the exact moment the engine would wait.
        parts.sleeper = [this](std::chrono::milliseconds duration) {
            AddSleep(duration);
            if (onSleep) {
                onSleep();
            }
        };
        return parts;
    }

    std::function<void()> onSleep;

private:
    std::mutex m_mutex;
    CaptureParameters m_capture;
    bool m_captureRunning = false;
    std::vector<std::chrono::milliseconds> m_sleeps;
};

inline bool FakeExecutor::Initiate(IProjector* projector, CResult& result) {
    const std::wstring wide = projector->GetName();
    // Narrows each wide character on its own, which keeps ASCII names such as "P1" intact.
    const std::string name(wide.begin(), wide.end());
    const ProjectorScript script = m_world.Script(name);
    // Logged before the script is checked, so a failing Initiate still appears in the call log.
    m_world.log.Add("Initiate " + name);
    if (!script.initiateOk) {
        // A failing script with code 0 adds nothing to the result and just returns false.
        if (script.initiateCode != 0) {
            result.Add(script.initiateCode, projector);
        }
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_name = name;
    m_projector.reset(CProjector::CreateProjector());
    // Stores the name and copy under the lock that Name and StartRequest take.
    CProjector::CopyProjector(projector, m_projector.get());
    return true;
}

inline bool FakeExecutor::StartRequest(CResult&) {
    const std::string name = Name();
    m_world.log.Add("StartRequest " + name);
    const ProjectorScript script = m_world.Script(name);
    // As the real executor: running from here on, whether its capability read works or not.
    m_projecting = true;
    std::lock_guard lock(m_mutex);
    // The snapshot is taken under the lock and moved into the thread. The answer therefore never
    // touches m_projector, which Initiate may replace in the meantime.
    std::unique_ptr<IProjector> snapshot(CProjector::CreateProjector());
    CProjector::CopyProjector(m_projector.get(), snapshot.get());
    // Returns true at once. The answer reaches the listener later on this thread, after passing
    // the gate, as either the scripted capability or an error result carrying capabilityCode.
    m_answers.emplace_back([this, script, snapshot = std::move(snapshot)] {
        m_world.answerGate.Pass();
        if (script.capabilityOk) {
            m_listener->OnCapabilityResponse(script.capability);
        } else {
            CResult error;
            error.Add(script.capabilityCode, snapshot.get());
            m_listener->OnCapabilityErrorResponse(error);
        }
    });
    return true;
}

inline bool FakeExecutor::PauseRequest(CResult& result) {
    const std::string name = Name();
    m_world.log.Add("PauseRequest " + name);
    if (!m_world.Script(name).pauseOk) {
        // The scripted failure adds code 63 against the executor's projector copy.
        result.Add(63, m_projector.get());
        return false;
    }
    return true;
}

inline bool FakeExecutor::ResumeRequest(CResult& result) {
    const std::string name = Name();
    m_world.log.Add("ResumeRequest " + name);
    if (!m_world.Script(name).resumeOk) {
        // The scripted failure adds code 64, the same way PauseRequest adds 63.
        result.Add(64, m_projector.get());
        return false;
    }
    return true;
}

inline bool FakeExecutor::StopRequest(CResult&) {
    const std::string name = Name();
    m_world.log.Add("StopRequest " + name);
    // Cleared before the script is checked, so even a failing stop leaves the executor not
    // projecting.
    m_projecting = false;
    return m_world.Script(name).stopOk;
}

inline bool FakeCaptureBridge::Initiate(CResult&) {
    m_world.log.Add("Capture Initiate");
    return true;
}
inline std::string Describe(IConnectExecutor* executor) {
    // Uses the fake's name (empty before Initiate) and "executor" for any other kind, such as the
    // real executors of the loopback test.
    auto* fake = dynamic_cast<FakeExecutor*>(executor);
    return fake != nullptr ? fake->Name() : "executor";
}
inline void FakeCaptureBridge::AddListener(IConnectExecutor* executor) {
    m_world.log.Add("AddListener " + Describe(executor));
}
inline void FakeCaptureBridge::RemoveListener(IConnectExecutor* executor) {
    m_world.log.Add("RemoveListener " + Describe(executor));
}
inline bool FakeCaptureBridge::StartCapture(int width, int height, bool highResolution, bool sound,
                                            int modelType, CResult&) {
    // Logged even when scripted to fail. A failure leaves the stored capture unchanged and adds no
    // code.
    m_world.log.Add("StartCapture");
    if (!m_world.startCaptureOk) {
        return false;
    }
    m_world.SetCapture({width, height, highResolution, sound, modelType});
    return true;
}
inline bool FakeCaptureBridge::StopCapture(CResult&) {
    m_world.log.Add("StopCapture");
    // Marks the capture stopped before returning the scripted result, so CaptureRunning is false
    // even when stopCaptureOk is false.
    m_world.StopCapture();
    return m_world.stopCaptureOk;
}
inline void FakeCaptureBridge::StopQualityBalancer() {
    m_world.log.Add("StopQualityBalancer");
}
inline bool FakeCaptureBridge::Finalize(CResult&) {
    m_world.log.Add("Capture Finalize");
    return true;
}
inline bool FakeDisplay::ChangeSystemCapability(const DisplayResolution& target, CResult&) {
    // For example, a 1024 x 768 target is logged as "ChangeDisplay 1024x768".
    m_world.log.Add("ChangeDisplay " + std::to_string(target.width) + "x" +
                    std::to_string(target.height));
    return true;
}
inline bool FakeDisplay::RestoreSystemCapability(CResult&) {
    m_world.log.Add("RestoreDisplay");
    return true;
}

// Records the engine's notices as "connection 1", "result 62,71", ...
class RecordingListener : public IModelEventListener {
public:
    void OnUpdatedInfraProjectorList(ProjectorList&) override {}
    void OnUpdatedAdHocProjectorList(ProjectorList&) override {}
    void OnUpdatedDiscoveryStatus(int) override {}
    // Status notices read "kind status", e.g. "connection 1".
    void OnUpdatedConnectionStatus(int status) override { Add("connection", status); }
    void OnUpdatedDisconnectionStatus(int status) override { Add("disconnection", status); }
    void OnUpdatedResetConnectionStatus(int status) override { Add("reset", status); }
    void OnUpdatedPauseResumeStatus(int status) override { Add("pause", status); }
    void OnNotifiedProjectorList(ProjectorList) override {}
    void OnNotifiedProjectorListAux(ProjectorList) override {}
    void OnResult(int eventId, const CResult& result) override {
        // Event 5 with codes 62 and 71 becomes "result 5: 62 71", and an empty result becomes
        // "result 5:".
        std::string text = "result " + std::to_string(eventId) + ":";
        for (std::int32_t code : result.GetCodes()) {
            text += " " + std::to_string(code);
        }
        Push(text);
    }

    // Returns a copy of the notices, which stay recorded.
    Strings Notices() {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }
    // Empties the record, so later waits see only notices that arrive afterwards.
    Strings Take() {
        std::lock_guard lock(m_mutex);
        Strings notices;
        notices.swap(m_notices);
        return notices;
    }
    // Waits until the notice has arrived; false after 10 s.
    bool WaitFor(const std::string& notice) {
        std::unique_lock lock(m_mutex);
        // The predicate is checked under the lock before any waiting, so a notice that is already
        // present returns true at once. Push wakes the wait each time a notice arrives.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(m_notices.begin(), m_notices.end(), notice) != m_notices.end();
        });
    }

private:
    void Add(const char* kind, int status) {
        Push(std::string(kind) + " " + std::to_string(status));
    }
    void Push(std::string notice) {
        std::lock_guard lock(m_mutex);
        m_notices.push_back(std::move(notice));
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Strings m_notices;
};

// An owned projector list built from names ("P1", "P2", ...): "Pn" has address 127.0.0.n.
inline ProjectorList MakeProjectors(std::initializer_list<const char*> names) {
    // The list holds raw pointers from CreateProjector; the caller is left to release them.
    ProjectorList list;
    for (const char* name : names) {
        IProjector* projector = CProjector::CreateProjector();
        projector->SetName(std::wstring(name, name + std::strlen(name)));
        // atoi skips the first character: "P2" gives 2 and so 127.0.0.2. A name with no digits
        // after its first character gives 0, i.e. 127.0.0.0.
        projector->SetIPAddress(L"127.0.0." + std::to_wstring(std::atoi(name + 1)));
        list.push_back(projector);
    }
    return list;
}

// Runs `work` on another thread; false when it has not finished after `limit`, so a hang
// fails the test instead of blocking the suite.
template <typename Work>
bool FinishesWithin(std::chrono::seconds limit, Work&& work) {
    // launch::async forces a new thread, so the limit measures real running time, not deferred
    // work.
    auto done = std::async(std::launch::async, std::forward<Work>(work));
    if (done.wait_for(limit) != std::future_status::ready) {
        // The hung task is left running; its future's destructor would block, so leak it.
        new auto(std::move(done));
        return false;
    }
    // get rethrows any exception the work threw, so it fails the test here.
    done.get();
    return true;
}

}  // namespace engine_test
