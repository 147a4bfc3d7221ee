#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace skv_test {

// A child process started from an argument vector (no shell); ended and reaped on
// destruction.
class ChildProcess {
public:
    // Starts argv[0] (searched on PATH); stdout and stderr go to `logPath` when given.
    ChildProcess(const std::vector<std::string>& argv, const std::string& logPath = "");
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    bool IsStarted() const { return m_pid > 0; }
    bool IsRunning();
    pid_t Pid() const { return m_pid; }
    // SIGTERM, then SIGKILL after two seconds; reaps the child.
    void Stop();

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

struct CommandOutput {
    int exitCode = -1;   // -1 when it could not start or ended by a signal
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs a command to its end and collects what it prints.
CommandOutput RunCommand(const std::vector<std::string>& argv);

}  // namespace skv_test
