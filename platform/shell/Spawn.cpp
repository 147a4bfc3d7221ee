/*
 * Starts child processes with `posix_spawnp`, never through a shell. Standard input is
 * `/dev/null`, and standard output optionally goes into a pipe. A caller reads that output with
 * ReadOutput and then collects the status with WaitForExit; reading first keeps a child that fills
 * the pipe from stalling. The destructor closes the pipe and reaps only a child that has already
 * ended, and a moved-from object is marked reaped so its destructor does nothing.
 */
#include "platform/shell/Spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

// Passed to `posix_spawnp` so the child inherits this process's environment.
extern char** environ;

namespace tavex::platform::shell {

namespace {

// Owns one file-actions object; it is destroyed only when its initialisation succeeded.
class CSpawnActions {
public:
    CSpawnActions() { m_ok = posix_spawn_file_actions_init(&m_actions) == 0; }
    ~CSpawnActions() {
        if (m_ok) {
            posix_spawn_file_actions_destroy(&m_actions);
        }
    }
    CSpawnActions(const CSpawnActions&) = delete;
    CSpawnActions& operator=(const CSpawnActions&) = delete;

    bool ok() const { return m_ok; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
    bool m_ok = false;
};

// Setting -1 makes a second call a no-op.
void CloseFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

std::optional<CChildProcess> CChildProcess::Start(const std::vector<std::string>& argv,
                                                  bool captureOutput) {
    if (argv.empty() || argv[0].empty()) {
        return std::nullopt;
    }
    int pipeFds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of other children; `dup2` in the child gives standard
    // output a copy without that flag.
    if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    CSpawnActions actions;
    bool ok = actions.ok() && posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO,
                                                               "/dev/null", O_RDONLY, 0) == 0;
    if (ok && captureOutput) {
        ok = posix_spawn_file_actions_adddup2(actions.get(), pipeFds[1], STDOUT_FILENO) == 0;
    }
    std::vector<char*> args;
    for (const auto& arg : argv) {
        // `posix_spawnp` takes non-const pointers but does not modify them; they stay valid while
        // argv lives.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    if (ok) {
        ok = posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ) == 0;
    }
    // The parent always drops the write end, so ReadOutput sees end of file once the child exits.
    // On failure the read end goes too.
    CloseFd(pipeFds[1]);
    if (!ok) {
        CloseFd(pipeFds[0]);
        return std::nullopt;
    }
    // Without capture the read end is -1, so ReadOutput returns an empty string at once.
    return CChildProcess(pid, pipeFds[0]);
}

CChildProcess::CChildProcess(CChildProcess&& other) noexcept
    : m_pid(other.m_pid), m_outputFd(other.m_outputFd), m_reaped(other.m_reaped) {
    other.m_pid = -1;
    other.m_outputFd = -1;
    other.m_reaped = true;
}

CChildProcess::~CChildProcess() {
    CloseFd(m_outputFd);
    if (m_pid > 0 && !m_reaped) {
        int status = 0;
        waitpid(m_pid, &status, WNOHANG);
    }
}

// Time is counted against one deadline for the whole read. Bytes past maxBytes are read and
// dropped, so the child never blocks on a full pipe. For example, with maxBytes 4096, 4000 kept
// and 200 read, only 96 are appended. The descriptor is closed at the end, so a second call
// returns empty.
std::string CChildProcess::ReadOutput(size_t maxBytes, std::chrono::milliseconds timeout) {
    std::string out;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_outputFd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd waiting{m_outputFd, POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        const ssize_t n = read(m_outputFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        const size_t room = maxBytes - std::min(maxBytes, out.size());
        out.append(buffer, std::min(room, static_cast<size_t>(n)));
    }
    CloseFd(m_outputFd);
    return out;
}

// Polls every 10 ms until the deadline; a zero timeout checks once. A signal ends as 128 plus its
// number (9 gives 137). A `waitpid` error other than EINTR returns 128 and marks the child reaped.
std::optional<int> CChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (m_pid <= 0 || m_reaped) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            if (WIFEXITED(status)) {
                return WEXITSTATUS(status);
            }
            return 128 + WTERMSIG(status);
        }
        if (done < 0 && errno != EINTR) {
            m_reaped = true;
            return 128;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace tavex::platform::shell
