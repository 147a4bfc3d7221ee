#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace skvtest {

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

}  // namespace skvtest
