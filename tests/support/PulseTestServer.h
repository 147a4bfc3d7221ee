/*
 * Runs a private pulseaudio whose runtime folder, home and socket lie in a temporary folder. It
 * does this by setting this process's own environment before spawning, so the server, pactl,
 * paplay and any code under test all find the same socket. The constructor polls "pactl info"
 * until it answers or 15 seconds pass, and Ready reports the outcome. Play starts paplay processes
 * into the null sink. The destructor stops each player and then the server, with SIGTERM followed
 * by SIGKILL.
 */
#pragma once
// Starts a private pulseaudio with one null sink as the default output, for the test's
// process and the programs it starts; stops it at the end.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RunCommand.h"
#include "tests/support/TempFiles.h"

extern char** environ;

namespace skvtest {

class PulseTestServer {
public:
    explicit PulseTestServer(int rate = 48000) {
        // The runtime folder gets mode 0700, the mode XDG_RUNTIME_DIR is expected to have.
        chmod(m_dir.path().c_str(), 0700);
        const std::string dir = m_dir.path().string();
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        setenv("HOME", dir.c_str(), 1);
        // This is the default native socket path under XDG_RUNTIME_DIR, so clients connect to this
        // server and no other.
        setenv("PULSE_SERVER", ("unix:" + dir + "/pulse/native").c_str(), 1);
        // PULSE_SINK is unset so an inherited value cannot send clients' output away from the null
        // sink.
        unsetenv("PULSE_SINK");
        const std::vector<std::string> args = {
            "pulseaudio",
            "-n",
            "--daemonize=no",
            "--exit-idle-time=-1",
            "--disallow-exit",
            "--log-target=stderr",
            "-L",
            "module-null-sink sink_name=nullsink rate=" + std::to_string(rate),
            "-L",
            "module-native-protocol-unix"};
        // With --log-target=stderr and stderr dup'ed onto the log file, Log() returns the daemon's
        // messages.
        m_pid = Spawn(args, m_dir.File("pulseaudio.log"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (RunProgram({"pactl", "info"}).exitCode == 0) {
                m_ready = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    ~PulseTestServer() {
        for (pid_t pid : m_players) {
            // The players are reaped first because they are clients of the server.
            Reap(pid);
        }
        Reap(m_pid);
    }

    PulseTestServer(const PulseTestServer&) = delete;
    PulseTestServer& operator=(const PulseTestServer&) = delete;

    bool Ready() const { return m_ready; }
    std::string Log() const { return ReadText(m_dir.File("pulseaudio.log")); }
    const TempFolder& Dir() const { return m_dir; }

    // Plays a WAV file into the null sink in the background.
    void Play(const std::string& wav) {
        m_players.push_back(Spawn({"paplay", "-d", "nullsink", wav}, m_dir.File("paplay.log")));
    }

private:
    static pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            // A failed spawn yields -1, which Reap skips, so Play may store it safely.
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    static void Reap(pid_t pid) {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        int status = 0;
        // Fifty polls 100 ms apart give the process about 5 seconds to exit after SIGTERM before
        // SIGKILL.
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }

    TempFolder m_dir{"skv-sound"};
    pid_t m_pid = -1;
    bool m_ready = false;
    std::vector<pid_t> m_players;
};

}  // namespace skvtest
