/*
 * Runs a program to its end with posix_spawnp, collecting stdout and stderr through two pipes,
 * with stdin from a named file or /dev/null. One deadline covers both the reading and the waiting.
 * The child gets a process group of its own so that a time-out can SIGKILL everything it started.
 * The result holds output, errors, an exit code after a normal exit, or failure text for pipe,
 * spawn, poll, read or wait errors, a time-out or a killing signal.
 */
#include "tests/support/RunCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace skvtest {

namespace {

using Clock = std::chrono::steady_clock;

std::string SystemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Reads both pipes until each is closed; false when the deadline passes first or polling fails.
bool ReadUntilClosed(int outFd, int errFd, CommandOutput& result, Clock::time_point deadline) {
    // A closed pipe's slot gets fd -1, and poll ignores negative fds, so only the pipes still open
    // are watched.
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errors};
    int open = 2;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            result.failure = SystemError("poll", errno);
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            // A read of 0 means every write end is closed, including copies held by programs the
            // child started. Reading therefore lasts until they all close or the deadline passes.
            const ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                // continue moves to the other pipe; this one is polled again in the next round.
                continue;  // polled again
            } else {
                if (n < 0 && result.failure.empty())
                    result.failure = SystemError("read", errno);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

enum class Waited { Ended, TimedOut, Failed };

// Waits for the child to end, up to the deadline; Failed, with result.failure set, when it
// cannot be waited for.
Waited WaitFor(pid_t pid, int& status, CommandOutput& result, Clock::time_point deadline) {
    // The pause doubles 1, 2, 4, 8, 16, 32 ms, then stays at 50 ms.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited == pid)
            return Waited::Ended;
        // EINTR retries; a return of 0 means the child is still running.
        if (waited < 0 && errno != EINTR) {
            result.failure = SystemError("waitpid", errno);
            return Waited::Failed;
        }
        if (Clock::now() >= deadline)
            return Waited::TimedOut;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

}  // namespace

std::vector<char*> ArgumentPointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& arg : argv)
        pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

CommandOutput RunProgram(const std::vector<std::string>& argv, const std::string& input,
                         std::chrono::milliseconds timeLimit) {
    CommandOutput result;
    if (argv.empty()) {
        result.failure = "no program to run";
        return result;
    }
    const Clock::time_point deadline = Clock::now() + timeLimit;
    int out[2];
    int err[2];
    // O_CLOEXEC keeps these ends out of other programs spawned meanwhile. The dup2 copies the
    // child gets as 1 and 2 do not carry the flag.
    if (pipe2(out, O_CLOEXEC) != 0) {
        result.failure = SystemError("pipe", errno);
        return result;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        result.failure = SystemError("pipe", errno);
        close(out[0]);
        close(out[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // input names a file to open as stdin; it is not data to feed the program.
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                     O_RDONLY, 0);
    // A group of its own, so that the time limit ends whatever the program started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the group id equal to the child's pid, which is why kill(-pid) reaches it.
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> pointers = ArgumentPointers(argv);
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends; otherwise read would never see end of file and every run
    // would time out.
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        result.failure = SystemError("cannot start " + argv.front(), spawned);
        close(out[0]);
        close(err[0]);
        return result;
    }

    const bool closed = ReadUntilClosed(out[0], err[0], result, deadline);
    close(out[0]);
    close(err[0]);
    int status = 0;
    // When reading ran out of time, the wait is skipped and the group is killed at once.
    const Waited waited = closed ? WaitFor(pid, status, result, deadline) : Waited::TimedOut;
    if (waited == Waited::Failed)
        return result;
    if (waited == Waited::TimedOut) {
        // The group outlives the child until it is reaped, so this reaches what it started.
        kill(-pid, SIGKILL);
        if (result.failure.empty())
            result.failure = argv.front() + " ran past its time limit of " +
                             std::to_string(timeLimit.count()) + " ms";
        // The blocking wait reaps the killed child and retries on EINTR.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return result;
    }
    // A read error recorded earlier is returned without an exit code.
    if (!result.failure.empty())
        return result;
    // For example, exit(3) gives exitCode 3, and death by SIGKILL gives the failure text "...
    // ended by signal 9".
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.failure = argv.front() + " ended by signal " + std::to_string(WTERMSIG(status));
    return result;
}

}  // namespace skvtest
