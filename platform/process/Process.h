#pragma once
// Starting helper programs: an argument vector (never a shell), a time limit, kill and reap.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/fd/UniqueFd.h"

namespace platform::process {

struct SpawnOptions {
    bool captureStdout = false;         // the child's standard output goes to a pipe
    bool discardStderr = false;         // the child's standard error goes to /dev/null
    std::vector<std::string> extraEnv;  // "NAME=value", added to or replacing the environment
    // Given to the child as its standard input (at most kMaxStandardInput bytes); empty: the
    // child reads /dev/null. Secrets go here, never into the argument vector.
    std::string standardInput;
    // False: the child stays in the caller's process group, and only the child itself is
    // ever killed (a desktop opener whose viewer must outlive it).
    bool ownGroup = true;
};

inline constexpr std::size_t kMaxStandardInput = 4096;

// One started child. It runs in its own process group (unless SpawnOptions::ownGroup is
// false); destroying the object kills the group and reaps the child when that has not
// happened yet.
class ChildProcess {
public:
    // Returns null when the program cannot be started (argv empty, not found, ...).
    static std::unique_ptr<ChildProcess> Spawn(const std::vector<std::string>& argv,
                                               const SpawnOptions& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int Pid() const { return m_pid; }
    // Read end of the captured standard output, -1 without capture.
    int StdoutFd() const { return m_stdout.Get(); }
    // Reads up to and without the next line feed; false on end of output or time limit.
    bool ReadLine(std::string& line, std::chrono::milliseconds limit);
    // Waits up to the limit for the child to end; true when it has ended.
    bool WaitFor(std::chrono::milliseconds limit);
    // Kills the whole process group and reaps the child; returns once the group's other
    // processes have ended too (within a few seconds).
    void Kill();
    // Lets the child run on: this object neither kills nor reaps it any more.
    void Release() { m_released = true; }

    bool Exited() const { return m_reaped; }
    int ExitCode() const { return m_exitCode; }  // -1 unless it exited normally
    int TermSignal() const { return m_signal; }  // 0 unless a signal ended it

private:
    ChildProcess(int pid, platform::fd::UniqueFd stdoutEnd, bool ownGroup)
        : m_pid(pid), m_stdout(std::move(stdoutEnd)), m_ownGroup(ownGroup) {}
    bool Reap(bool block);

    int m_pid;
    platform::fd::UniqueFd m_stdout;
    bool m_ownGroup;
    bool m_reaped = false;
    bool m_released = false;
    int m_exitCode = -1;
    int m_signal = 0;
    std::string m_pending;
};

struct RunOptions {
    std::chrono::milliseconds timeLimit{std::chrono::seconds(60)};
    bool captureStdout = false;
    std::size_t outputLimit = 1 << 20;  // further output is read and dropped
    bool discardStderr = false;
    std::vector<std::string> extraEnv;
    std::string standardInput;  // as SpawnOptions::standardInput
    // When set, the run is watched: once it turns true the group is killed and reaped.
    const std::atomic<bool>* cancel = nullptr;
};

struct RunResult {
    bool started = false;
    bool timedOut = false;
    bool cancelled = false;  // killed because RunOptions::cancel was set
    int exitCode = -1;
    int signal = 0;
    std::string output;
    bool Succeeded() const {
        return started && !timedOut && !cancelled && signal == 0 && exitCode == 0;
    }
};

struct ProcessEntry {
    int pid = 0;
    std::string name;  // the kernel's short command name
};

class IProcessRunner {
public:
    virtual ~IProcessRunner() = default;
    // Runs the program to its end, the time limit or the cancel flag (then the group is
    // killed).
    virtual RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) = 0;
    virtual std::vector<ProcessEntry> ListProcesses() = 0;
};

class ProcessRunner : public IProcessRunner {
public:
    RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) override;
    std::vector<ProcessEntry> ListProcesses() override;
};

// The machine's runner.
IProcessRunner& DefaultProcessRunner();

}  // namespace platform::process
