/*
 * Starts a program with posix_spawnp, with stdin on /dev/null and, when a log path is given,
 * stdout and stderr appended to that file. It keeps the pid so that IsRunning can poll the child
 * without blocking and Stop can end it, reaping it only once.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/RunCommand.h"

extern char** environ;

namespace skvtest {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!logPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        // The dup2 comes after the open, so stderr shares stdout's open log file and both append
        // to it.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> pointers = ArgumentPointers(argv);
    pid_t pid = -1;
    if (posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) {
        // When the spawn fails, m_pid stays -1, so IsStarted is false and IsRunning and Stop do
        // nothing.
        m_pid = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::IsRunning() {
    if (m_pid <= 0 || m_reaped)
        return false;
    int status = 0;
    // Once a child is reaped, its pid may be reused. m_reaped stops later calls from waiting on it
    // or signalling it.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_reaped = true;
        return false;
    }
    return true;
}

void ChildProcess::Stop() {
    if (!IsRunning())
        return;
    kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (IsRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (IsRunning()) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_reaped = true;
    }
}

}  // namespace skvtest
