#include "platform/shell/Opener.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/process/Process.h"

namespace tavex::platform::shell {

namespace {

using Clock = std::chrono::steady_clock;
using ::platform::process::ChildProcess;

// How often the reaper looks at its children.
constexpr auto kReapInterval = std::chrono::milliseconds(100);
constexpr int kSignalBase = 128;

// The program's one reaper: waits for every started opener and tells how each ended.
class CReaper {
public:
    static CReaper& Instance() {
        static CReaper reaper;
        return reaper;
    }

    ~CReaper() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        for (auto& child : m_children) {
            child.process->Release();
        }
    }
    CReaper(const CReaper&) = delete;
    CReaper& operator=(const CReaper&) = delete;

    void Add(std::unique_ptr<ChildProcess> process, COpener::OnEnded onEnded) {
        std::lock_guard lock(m_mutex);
        m_children.push_back({std::move(process), Clock::now(), std::move(onEnded)});
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                // Tried again with the next opener; the viewer opens all the same.
            }
        }
        m_wake.notify_all();
    }

private:
    CReaper() = default;

    struct Child {
        std::unique_ptr<ChildProcess> process;
        Clock::time_point started;
        COpener::OnEnded onEnded;
    };
    struct Ending {
        COpener::OnEnded onEnded;
        int status;
        std::chrono::milliseconds elapsed;
    };

    void Run() {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            std::vector<Ending> ended;
            for (auto it = m_children.begin(); it != m_children.end();) {
                if (!it->process->WaitFor(std::chrono::milliseconds(0))) {
                    ++it;
                    continue;
                }
                const int signal = it->process->TermSignal();
                ended.push_back({std::move(it->onEnded),
                                 signal != 0 ? kSignalBase + signal : it->process->ExitCode(),
                                 std::chrono::duration_cast<std::chrono::milliseconds>(
                                     Clock::now() - it->started)});
                it = m_children.erase(it);
            }
            // Told without the lock held: a callback may start the next opener.
            lock.unlock();
            for (auto& ending : ended) {
                if (ending.onEnded) {
                    ending.onEnded(ending.status, ending.elapsed);
                }
            }
            lock.lock();
            if (m_children.empty()) {
                m_wake.wait(lock, [this] { return m_stop || !m_children.empty(); });
            } else {
                m_wake.wait_for(lock, kReapInterval, [this] { return m_stop; });
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<Child> m_children;  // guarded by m_mutex
    bool m_stop = false;          // guarded by m_mutex
    std::thread m_thread;         // started with the first opener
};

}  // namespace

// Shared with the reaper's callbacks: they run only while the opener lives, and the
// opener's end waits for one that runs.
struct COpener::Liveness {
    std::mutex mutex;
    bool alive = true;
};

COpener::COpener() : m_liveness(std::make_shared<Liveness>()) {}

COpener::~COpener() {
    std::lock_guard lock(m_liveness->mutex);
    m_liveness->alive = false;
}

bool COpener::Start(const std::vector<std::string>& argv, OnEnded onEnded) {
    ::platform::process::SpawnOptions options;
    options.ownGroup = false;  // the viewer it starts outlives it
    auto process = ChildProcess::Spawn(argv, options);
    if (!process) {
        return false;
    }
    OnEnded told;
    if (onEnded) {
        told = [liveness = m_liveness, onEnded = std::move(onEnded)](
                   int status, std::chrono::milliseconds elapsed) {
            std::lock_guard lock(liveness->mutex);
            if (liveness->alive) {
                onEnded(status, elapsed);
            }
        };
    }
    CReaper::Instance().Add(std::move(process), std::move(told));
    return true;
}

bool COpener::Open(const std::string& target, OnEnded onEnded) {
    return Start({"xdg-open", target}, std::move(onEnded));
}

}  // namespace tavex::platform::shell
