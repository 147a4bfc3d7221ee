#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Projector.h"
#include "model/discovery/IProjectorDiscovery.h"

namespace skvtest {

// A projector a scripted search reports.
struct ScriptedProjector {
    std::wstring ip;
    std::wstring code;
    std::wstring name;
};

// What a scripted search machine does, set by the test and watched by it. Every field is
// guarded by `lock`.
struct MachineScript {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<ScriptedProjector> found;  // reported when a search ends
    bool release = false;                  // a running search may end
    bool initiateFails = false;            // Initiate adds code 8 and fails
    bool holdInitiate = false;             // Initiate waits until this is cleared
    bool inInitiate = false;
    int finds = 0;
    int searchesStarted = 0;
    int searchesReported = 0;
    int abortedSearches = 0;
    std::wstring first;
    std::wstring last;
    std::size_t listSize = 0;

    // Waits (at most 20 s) until `done` holds; false when it never did.
    bool WaitFor(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), done);
    }
    template <typename Change>
    void Set(Change change) {
        std::lock_guard<std::mutex> guard(lock);
        change();
        changed.notify_all();
    }
};

// A search machine that behaves like the real one towards its worker: find requests queue
// a search for its own thread, the abort flag is lifted when a search is queued, and each
// search ends with a report. A search runs until the script releases it or an abort comes.
class ScriptedMachine : public tavex::pathwick::model::IProjectorDiscovery {
public:
    using CResult = tavex::pathwick::common::CResult;
    using ProjectorList = tavex::pathwick::common::ProjectorList;

    explicit ScriptedMachine(std::shared_ptr<MachineScript> script)
        : m_script(std::move(script)), m_thread([this] { Loop(); }) {}
    ~ScriptedMachine() override {
        Terminate();
        m_thread.join();
    }

    bool Initiate(CResult& result) override {
        std::unique_lock<std::mutex> guard(m_script->lock);
        m_script->inInitiate = true;
        m_script->changed.notify_all();
        m_script->changed.wait(guard, [&] { return !m_script->holdInitiate; });
        m_script->inInitiate = false;
        if (m_script->initiateFails) {
            result.AddWithText(8, L"", nullptr);
            return false;
        }
        m_initiated = true;
        return true;
    }
    bool FindInfraProjectors(ProjectorList&, ProjectorList addresses, CResult&) override {
        return Queue([&] { m_script->listSize = addresses.size(); });
    }
    bool FindInfraProjectors(ProjectorList&, std::wstring first, std::wstring last,
                             CResult&) override {
        return Queue([&] {
            m_script->first = first;
            m_script->last = last;
        });
    }
    bool FindInfraProjectors(ProjectorList&, CResult&) override {
        return Queue([] {});
    }
    bool FindAdHocProjectors(ProjectorList&, CResult&) override {
        return Queue([] {});
    }
    void Abort() override {
        std::lock_guard<std::mutex> guard(m_script->lock);
        m_abort = true;
        m_script->changed.notify_all();
    }
    void Terminate() override {
        std::lock_guard<std::mutex> guard(m_script->lock);
        m_terminate = true;
        m_script->changed.notify_all();
    }
    void AddListener(tavex::pathwick::model::IModelEventListener*) override {}
    void RemoveListener(tavex::pathwick::model::IModelEventListener*) override {}
    void AddEventListener(
        tavex::pathwick::model::IProjectorDiscoveryEventListener* listener) override {
        std::lock_guard<std::mutex> guard(m_listenerLock);
        m_listener = listener;
    }
    void RemoveEventListener(
        tavex::pathwick::model::IProjectorDiscoveryEventListener* listener) override {
        std::lock_guard<std::mutex> guard(m_listenerLock);
        if (m_listener == listener)
            m_listener = nullptr;
    }
    bool IsInitiated() override {
        std::lock_guard<std::mutex> guard(m_script->lock);
        return m_initiated;
    }

private:
    template <typename Store>
    bool Queue(Store store) {
        std::lock_guard<std::mutex> guard(m_script->lock);
        store();
        ++m_script->finds;
        m_abort = false;
        ++m_queued;
        m_script->changed.notify_all();
        return true;
    }

    void Loop() {
        std::unique_lock<std::mutex> guard(m_script->lock);
        for (;;) {
            m_script->changed.wait(guard, [&] { return m_queued > 0 || m_terminate; });
            if (m_queued == 0)
                return;
            --m_queued;
            ++m_script->searchesStarted;
            m_script->changed.notify_all();
            m_script->changed.wait(guard, [&] { return m_script->release || m_abort; });
            if (m_abort)
                ++m_script->abortedSearches;
            tavex::pathwick::common::CScopedProjectorList list;
            for (const ScriptedProjector& entry : m_script->found) {
                auto* projector = tavex::pathwick::common::CProjector::CreateProjector();
                list.get().push_back(projector);
                projector->SetIPAddress(entry.ip);
                projector->SetCode(entry.code);
                projector->SetName(entry.name);
            }
            guard.unlock();
            {
                std::lock_guard<std::mutex> reporting(m_listenerLock);
                if (m_listener != nullptr)
                    m_listener->OnDiscoveredProjectorsEvent(&list.get());
            }
            guard.lock();
            ++m_script->searchesReported;
            m_script->changed.notify_all();
        }
    }

    std::shared_ptr<MachineScript> m_script;
    // Guarded by the script's lock.
    bool m_initiated = false;
    bool m_abort = false;
    bool m_terminate = false;
    int m_queued = 0;
    std::mutex m_listenerLock;
    tavex::pathwick::model::IProjectorDiscoveryEventListener* m_listener = nullptr;
    std::thread m_thread;
};

}  // namespace skvtest
