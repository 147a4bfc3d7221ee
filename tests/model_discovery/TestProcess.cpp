/*
 * Runs external programs for the tests through posix_spawnp, without a shell. ChildProcess starts
 * a long-lived child whose output goes to a log file, and then polls, stops and reaps it.
 * RunCommand runs a command to the end and collects its standard output and standard error through
 * two pipes. Both give the child /dev/null as standard input and pass on this process's
 * environment.
 */
#include "tests/model_discovery/TestProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Passed to posix_spawnp, so each child inherits the test process's environment variables.
extern char** environ;

namespace skv_test {

namespace {

// The pointers refer into the caller's strings, so they are valid only while `argv` is alive. The
// exec interface takes non-const char*, which is why const_cast is used, and the list ends with
// the null entry that exec needs.
std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& arg : argv)
        pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!logPath.empty()) {
        // The file actions run in the child in order: the log is opened as fd 1 (appended, and
        // created with mode 0644), and then fd 2 becomes a copy of fd 1 so both streams go to the
        // same file.
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> pointers = ArgvPointers(argv);
    pid_t pid = -1;
    // When the spawn fails, m_pid stays -1, so IsStarted reports false and Stop does nothing.
    if (posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) {
        m_pid = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::IsRunning() {
    // Once the child has been reaped its pid may be reused, so the flag stops any later waitpid or
    // kill on that pid.
    if (m_pid <= 0 || m_reaped)
        return false;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running, and returns the pid once
    // it has exited, which also reaps it.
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
    // Stop asks the child to end with SIGTERM and checks every 20 ms for up to two seconds. Only a
    // child still running after that gets SIGKILL and a blocking wait.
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

CommandOutput RunCommand(const std::vector<std::string>& argv) {
    CommandOutput result;
    int out[2];
    int err[2];
    // With O_CLOEXEC, the original pipe ends close in the child at exec. The child keeps only the
    // dup2 copies on fds 1 and 2.
    if (pipe2(out, O_CLOEXEC) != 0)
        return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> pointers = ArgvPointers(argv);
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends so that each read hits end-of-file once the child exits.
    // Otherwise the loop below would never end.
    close(out[1]);
    close(err[1]);
    if (spawned == 0) {
        // Both pipes are polled together so that a child filling one pipe cannot block while the
        // parent waits on the other.
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string* sinks[2] = {&result.output, &result.errors};
        int open = 2;
        while (open > 0) {
            if (poll(fds, 2, -1) < 0)
                break;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0)
                    continue;
                char buffer[4096];
                const ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(n));
                } else {
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // exitCode stays -1 when the child was killed by a signal or never spawned.
        if (WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
    }
    close(out[0]);
    close(err[0]);
    return result;
}

}  // namespace skv_test
