#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tavex::platform::shell {

// A child process started from an argument vector (posix_spawnp, never a shell).
// The destructor reaps the child when it has already ended; a child still running
// is left to run on its own.
class CChildProcess {
public:
    // Starts argv[0] found on PATH. When captureOutput is set, the child's standard
    // output is kept for ReadOutput; its standard input is /dev/null either way.
    static std::optional<CChildProcess> Start(const std::vector<std::string>& argv,
                                              bool captureOutput);

    CChildProcess(CChildProcess&& other) noexcept;
    CChildProcess& operator=(CChildProcess&&) = delete;
    CChildProcess(const CChildProcess&) = delete;
    ~CChildProcess();

    // Reads standard output until end of file or timeout, keeping at most maxBytes.
    std::string ReadOutput(size_t maxBytes, std::chrono::milliseconds timeout);
    // The exit status when the child ends within timeout (128 + the signal's number
    // when a signal ended it); nullopt when it is still running.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

private:
    CChildProcess(pid_t pid, int outputFd) : m_pid(pid), m_outputFd(outputFd) {}

    pid_t m_pid = -1;
    int m_outputFd = -1;
    bool m_reaped = false;
};

}  // namespace tavex::platform::shell
