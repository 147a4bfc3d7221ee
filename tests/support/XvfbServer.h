#pragma once
// A private Xvfb for one test or benchmark: it picks a free display number itself
// (-displayfd) and is stopped when the object goes. A test made its client by UseInThisProcess
// gets no session bus: a bus library with no address starts a bus of its own for the display
// (dbus-launch), and that bus outlives the test.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace skvtest {

// The session bus address that opens nothing and starts nothing.
inline constexpr const char* kNoSessionBus = "disabled:";

class XvfbServer {
public:
    // extraArguments go to Xvfb after the usual ones (for instance "-dpi", "192").
    explicit XvfbServer(const std::string& geometry = "1366x768x24",
                        const std::vector<std::string>& extraArguments = {}) {
        int fds[2];
        if (pipe(fds) != 0) {
            throw std::runtime_error("pipe failed");
        }
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb",   "-displayfd", fd,    "-screen", "0",
                                         geometry, "-nolisten",  "tcp", "-noreset"};
        args.insert(args.end(), extraArguments.begin(), extraArguments.end());
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            throw std::runtime_error("cannot start Xvfb");
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            Stop();
            throw std::runtime_error("Xvfb did not start");
        }
        m_display = ":" + number;
    }
    ~XvfbServer() { Stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& Display() const { return m_display; }
    pid_t Pid() const { return m_pid; }

    // Makes this process a client of the display, with no session bus; before any thread or
    // Qt application starts.
    void UseInThisProcess() const {
        ::setenv("DISPLAY", m_display.c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
    }

    // Ends the server now.
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

}  // namespace skvtest
