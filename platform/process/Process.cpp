/*
 * Starts and supervises external programs. ChildProcess::Spawn launches one through posix_spawnp
 * with these settings: the environment extended by extraEnv, stdin fed from a buffer or /dev/null,
 * stdout optionally piped back, stderr optionally discarded, every other descriptor closed, and
 * optionally a process group of its own. The ChildProcess then reads lines and waits with a bound.
 * On reaping, it kills and waits out the rest of its group, which GroupAlive judges from /proc.
 * ProcessRunner::Run drives one child to the end: it collects stdout, then waits in 50 ms slices,
 * killing the child on a cancel or when the time limit passes, and reports how it ended.
 */
#include "platform/process/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>

extern char** environ;

namespace platform::process {

namespace {

using platform::fd::UniqueFd;

using Clock = std::chrono::steady_clock;

// How long the rest of a killed group may take to end.
constexpr std::chrono::seconds kGroupEndLimit{5};

// Frees the file actions only when init succeeded, and Spawn gives up when it did not; SpawnAttr
// below does the same for the attributes.
class SpawnActions {
public:
    SpawnActions() { m_ok = posix_spawn_file_actions_init(&m_actions) == 0; }
    ~SpawnActions() {
        if (m_ok) {
            posix_spawn_file_actions_destroy(&m_actions);
        }
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return m_ok; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
    bool m_ok = false;
};

class SpawnAttr {
public:
    SpawnAttr() { m_ok = posix_spawnattr_init(&m_attr) == 0; }
    ~SpawnAttr() {
        if (m_ok) {
            posix_spawnattr_destroy(&m_attr);
        }
    }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    bool ok() const { return m_ok; }
    posix_spawnattr_t* get() { return &m_attr; }

private:
    posix_spawnattr_t m_attr{};
    bool m_ok = false;
};

// Inherited variables whose name matches an extra entry are dropped and the extras appended. With
// TMPDIR=/tmp inherited and extra {"TMPDIR=/w/tmp"}, the child sees only TMPDIR=/w/tmp, placed
// last.
std::vector<std::string> BuildEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : extra) {
            if (x.substr(0, x.find('=')) == name) {
                replaced = true;
            }
        }
        if (!replaced) {
            env.push_back(std::move(entry));
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers point into `strings`, so that vector must stay alive and unchanged until the spawn;
// the trailing null ends the list as exec expects.
std::vector<char*> PointerVector(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Clamped to 0..2^30 so the result fits poll's int timeout; a passed deadline gives 0, which makes
// poll return at once.
int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

// The state letter and the process group of /proc/<pid>[/task/<tid>]/stat; false when gone.
bool ReadStat(const std::string& path, char& state, int& group) {
    std::ifstream in(path);
    std::string stat;
    std::getline(in, stat);
    // pid (comm) state ppid pgrp ...
    const auto close = stat.rfind(')');
    int parent = 0;
    // The last ')' is taken because the command name may itself hold spaces or ')': for "12 (a) b)
    // S 1 12" the scan reads " S 1 12", giving state S and group 12.
    return close != std::string::npos &&
           std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &group) == 3;
}

// True while a thread of a process of the group has not ended. A process whose first thread
// has ended shows as a zombie while its other threads still run and hold its files open.
bool GroupAlive(int group) {
    // When nothing in the group can be signalled, it has ended; when /proc cannot be listed, the
    // group counts as alive, leaving the caller's time bound to end the wait.
    if (::kill(-group, 0) != 0) {
        return false;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
    if (!dir) {
        return true;
    }
    const auto ended = [](char state) { return state == 'Z' || state == 'X'; };
    while (dirent* e = ::readdir(dir.get())) {
        const char* name = e->d_name;
        if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name)) {
            continue;
        }
        const std::string process = std::string("/proc/") + name;
        char state = 0;
        int pgrp = 0;
        if (!ReadStat(process + "/stat", state, pgrp) || pgrp != group) {
            continue;
        }
        if (!ended(state)) {
            return true;
        }
        // Only a zombie or dead member is searched thread by thread; entries starting with '.' are
        // skipped.
        std::unique_ptr<DIR, int (*)(DIR*)> tasks(::opendir((process + "/task").c_str()),
                                                  ::closedir);
        while (tasks) {
            dirent* t = ::readdir(tasks.get());
            if (t == nullptr) {
                break;
            }
            if (t->d_name[0] != '.' &&
                ReadStat(process + "/task/" + t->d_name + "/stat", state, pgrp) && !ended(state)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// Null when argv or its program name is empty, when a pipe or the spawn fails, or when the input
// is over kMaxStandardInput or is not written whole.
std::unique_ptr<ChildProcess> ChildProcess::Spawn(const std::vector<std::string>& argv,
                                                  const SpawnOptions& options) {
    if (argv.empty() || argv[0].empty()) {
        return nullptr;
    }
    SpawnActions actions;
    SpawnAttr attr;
    if (!actions.ok() || !attr.ok()) {
        return nullptr;
    }
    UniqueFd readEnd;
    UniqueFd writeEnd;
    if (options.captureStdout) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return nullptr;
        }
        readEnd.Reset(fds[0]);
        writeEnd.Reset(fds[1]);
        // dup2 leaves close-on-exec off on the copy, so the child keeps the pipe only as its
        // stdout.
        posix_spawn_file_actions_adddup2(actions.get(), writeEnd.Get(), STDOUT_FILENO);
    }
    UniqueFd inputEnd;
    if (!options.standardInput.empty()) {
        // Small enough for the pipe's buffer: written whole before the child starts.
        int fds[2];
        if (options.standardInput.size() > kMaxStandardInput || pipe2(fds, O_CLOEXEC) != 0) {
            return nullptr;
        }
        inputEnd.Reset(fds[0]);
        // The write end closes when this block ends, before the spawn, so the child reads the
        // input and then end of file.
        const UniqueFd feed(fds[1]);
        const ssize_t written =
            ::write(feed.Get(), options.standardInput.data(), options.standardInput.size());
        if (written != static_cast<ssize_t>(options.standardInput.size())) {
            return nullptr;
        }
        posix_spawn_file_actions_adddup2(actions.get(), inputEnd.Get(), STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (options.discardStderr) {
        posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // Every descriptor from 3 up is closed in the child, the pipe ends included, after the
    // duplications above.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    // The child starts with nothing blocked and these four signals at their default action, so a
    // mask or an ignored disposition in this process does not carry over.
    posix_spawnattr_setsigmask(attr.get(), &noSignals);
    posix_spawnattr_setsigdefault(attr.get(), &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.ownGroup) {
        // Group 0 makes the child's pid its group id, which Reap and Kill address as -pid.
        posix_spawnattr_setpgroup(attr.get(), 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(attr.get(), flags);

    std::vector<std::string> args(argv);
    std::vector<char*> argp = PointerVector(args);
    std::vector<std::string> env = BuildEnvironment(options.extraEnv);
    std::vector<char*> envp = PointerVector(env);

    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0].c_str(), actions.get(), attr.get(), argp.data(), envp.data()) !=
        0) {
        return nullptr;
    }
    // The parent's copy of the write end is closed, so reads see end of file once the child and
    // its descendants close stdout.
    writeEnd.Reset();
    return std::unique_ptr<ChildProcess>(
        new ChildProcess(pid, std::move(readEnd), options.ownGroup));
}

// A child that is neither reaped nor released is killed with its group and waited for.
ChildProcess::~ChildProcess() {
    if (!m_reaped && !m_released) {
        Kill();
    }
}

// Returns buffered complete lines first; otherwise it reads more until a newline arrives. It gives
// false on timeout, poll error or end of file. At end of file the descriptor is closed, and
// trailing text without a newline is never returned.
bool ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        auto nl = m_pending.find('\n');
        if (nl != std::string::npos) {
            line = m_pending.substr(0, nl);
            m_pending.erase(0, nl + 1);
            return true;
        }
        if (!m_stdout) {
            return false;
        }
        pollfd p{m_stdout.Get(), POLLIN, 0};
        int r = ::poll(&p, 1, MillisecondsLeft(deadline));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        char buf[4096];
        ssize_t n = ::read(m_stdout.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            m_stdout.Reset();
            return false;
        }
        m_pending.append(buf, static_cast<std::size_t>(n));
    }
}

bool ChildProcess::Reap(bool block) {
    if (m_reaped) {
        return true;
    }
    int status = 0;
    pid_t r;
    do {
        // WNOHANG yields 0 while the child runs. Any other result, errors included, marks it
        // reaped; exit code or signal are recorded only when this pid was reported.
        r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
        return false;
    }
    m_reaped = true;
    if (r == m_pid) {
        if (WIFEXITED(status)) {
            m_exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            m_signal = WTERMSIG(status);
        }
    }
    // Helpers the child left behind in its group go with it, and are waited for (within a
    // bound): what they hold open, such as a bound socket, is closed when this returns.
    if (m_ownGroup) {
        ::kill(-m_pid, SIGKILL);
        const auto until = Clock::now() + kGroupEndLimit;
        while (GroupAlive(m_pid) && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return true;
}

bool ChildProcess::WaitFor(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // Polls with pauses of 1, 2, 4, 8, 16 and then 20 ms, each cut to the time left plus 1 ms.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (Reap(false)) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
            pause, std::chrono::milliseconds(MillisecondsLeft(deadline) + 1)));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void ChildProcess::Kill() {
    if (m_reaped) {
        return;
    }
    // The pid is signalled as well, so a child without its own group dies too; the blocking reap
    // then waits for the rest of the group.
    if (m_ownGroup) {
        ::kill(-m_pid, SIGKILL);
    }
    ::kill(m_pid, SIGKILL);
    Reap(true);
}

// When the spawn fails the result comes back with started false; the time limit and the cancel
// flag cover both the stdout reading and the wait.
RunResult ProcessRunner::Run(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    SpawnOptions spawn;
    spawn.captureStdout = options.captureStdout;
    spawn.discardStderr = options.discardStderr;
    spawn.extraEnv = options.extraEnv;
    spawn.standardInput = options.standardInput;
    auto child = ChildProcess::Spawn(argv, spawn);
    if (!child) {
        return result;
    }
    result.started = true;
    const auto deadline = Clock::now() + options.timeLimit;
    // Waits are cut into slices so that a cancel is seen within one slice.
    constexpr int kSliceMs = 50;
    const auto cancelled = [&options] {
        return options.cancel != nullptr && options.cancel->load();
    };
    const auto slice = [&deadline, kSliceMs] {
        return std::min(MillisecondsLeft(deadline), kSliceMs);
    };
    if (options.captureStdout) {
        int fd = child->StdoutFd();
        char buf[8192];
        // Output is drained to end of file, a read error, a cancel or the deadline before any
        // wait, so a child filling the pipe is not left blocked.
        while (!cancelled() && Clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, slice());
            if (r == 0 || (r < 0 && errno == EINTR)) {
                continue;
            }
            if (r < 0) {
                break;
            }
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            // Bytes beyond outputLimit are read and dropped: with a limit of 10, 8 bytes kept and
            // 5 read, room is 2 and 2 bytes are appended.
            std::size_t room =
                options.outputLimit - std::min(options.outputLimit, result.output.size());
            result.output.append(buf, std::min(room, static_cast<std::size_t>(n)));
        }
    }
    for (;;) {
        if (cancelled()) {
            child->Kill();
            result.cancelled = true;
            break;
        }
        // The cancel flag is checked before each slice, so a cancel is noticed within about 50 ms;
        // a finished child ends the loop with neither timedOut nor cancelled set.
        if (child->WaitFor(std::chrono::milliseconds(slice()))) {
            break;
        }
        if (Clock::now() >= deadline) {
            child->Kill();
            result.timedOut = true;
            break;
        }
    }
    result.exitCode = child->ExitCode();
    result.signal = child->TermSignal();
    return result;
}

// Each all-digit /proc entry gives its pid and the first line of its comm file.
std::vector<ProcessEntry> ProcessRunner::ListProcesses() {
    std::vector<ProcessEntry> list;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
    if (!dir) {
        return list;
    }
    while (dirent* e = ::readdir(dir.get())) {
        const char* name = e->d_name;
        if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name)) {
            continue;
        }
        std::ifstream comm(std::string("/proc/") + name + "/comm");
        std::string command;
        if (!std::getline(comm, command)) {
            continue;  // ended meanwhile
        }
        list.push_back({std::atoi(name), command});
    }
    return list;
}

// One runner serves the whole program and is made on first use; C++ makes that initialisation
// thread-safe.
IProcessRunner& DefaultProcessRunner() {
    static ProcessRunner runner;
    return runner;
}

}  // namespace platform::process
