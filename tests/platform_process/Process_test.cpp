/*
 * Runs real programs through ProcessRunner and ChildProcess and checks what comes back. For runs
 * to completion that means exit codes, captured output, standard input, added environment, time
 * limits, cancellation and the output cap. For spawned children it means line reading, signals,
 * process groups, release and the process list. Kills are judged by the fate of a background
 * helper in the child's group, polled through /proc for up to about a second, because a killed
 * process may take a moment to go. Cancels come from a second thread that sets the atomic flag
 * once the child shows it is running.
 */
#include "platform/process/Process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/TempFiles.h"

using namespace platform::process;
using namespace std::chrono_literals;

namespace {

// Runs to completion with stdout captured and a 10 s limit unless one is given.
RunResult RunCaptured(std::vector<std::string> argv, std::chrono::milliseconds limit = 10s,
                      std::vector<std::string> env = {}) {
    RunOptions options;
    options.timeLimit = limit;
    options.captureStdout = true;
    options.extraEnv = std::move(env);
    return ProcessRunner().Run(argv, options);
}

// Running, not merely a zombie waiting for a parent that never reaps it.
bool ProcessAlive(int pid) {
    // The third field of /proc/<pid>/stat is the state letter. It is found after the last ')'
    // because the command name in parentheses may itself hold blanks or parentheses. A missing
    // file, meaning the process is gone and reaped, counts as not alive.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// True when something listens on the unix socket at the path.
bool Accepts(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Any failure, including a socket file that does not exist, counts as not accepting.
    const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

}  // namespace

// The printf row shows each argument reaching the program verbatim, with no shell expanding $(id)
// or acting on the semicolon. The last row shows that extraEnv reaches the child's environment;
// there "ignored" becomes $0 of sh -c.
TEST(ProcessRunner, ReportsExitCodesAndOutput) {
    struct Case {
        std::vector<std::string> argv;
        int exitCode;
        std::string output;
    } cases[] = {
        {{"true"}, 0, ""},
        {{"sh", "-c", "exit 7"}, 7, ""},
        {{"printf", "%s|", "a b", "$(id)", ";rm -rf x"}, 0, "a b|$(id)|;rm -rf x|"},
        {{"sh", "-c", "printf \"$SP_X\"", "ignored"}, 0, "set"},
    };
    for (const auto& c : cases) {
        RunResult r = RunCaptured(c.argv, 10s, {"SP_X=set"});
        EXPECT_TRUE(r.started) << c.argv[0];
        EXPECT_FALSE(r.timedOut) << c.argv[0];
        EXPECT_EQ(r.exitCode, c.exitCode) << c.argv[0];
        EXPECT_EQ(r.output, c.output) << c.argv[0];
        EXPECT_EQ(r.Succeeded(), c.exitCode == 0) << c.argv[0];
    }
}

TEST(ProcessRunner, StandardInputIsGivenWholeOrNothingIsStarted) {
    RunOptions options;
    options.captureStdout = true;
    options.standardInput = "user\n\npass word\n";
    RunResult r = ProcessRunner().Run({"cat"}, options);
    EXPECT_TRUE(r.Succeeded());
    EXPECT_EQ(r.output, "user\n\npass word\n");
    options.standardInput.clear();
    EXPECT_EQ(ProcessRunner().Run({"cat"}, options).output, "");  // /dev/null
    // One byte past kMaxStandardInput refuses the run outright rather than feeding part of the
    // input.
    options.standardInput.assign(kMaxStandardInput + 1, 'x');
    EXPECT_FALSE(ProcessRunner().Run({"cat"}, options).started);
}

TEST(ProcessRunner, MissingProgramOrEmptyVectorIsNotStarted) {
    // An absolute path that does not exist, a name not on PATH and an empty vector all report not
    // started.
    EXPECT_FALSE(RunCaptured({"/nonexistent/program"}).started);
    EXPECT_FALSE(RunCaptured({"no-such-program-sp"}).started);
    EXPECT_FALSE(RunCaptured({}).started);
}

TEST(ProcessRunner, TimeLimitKillsTheWholeGroup) {
    // The child starts a helper in the background and prints its pid; both must go.
    RunOptions options;
    options.timeLimit = 300ms;
    options.captureStdout = true;
    // The shell prints the background sleep's pid and then becomes a second sleep through exec, so
    // the run times out with two processes in its group.
    RunResult r = ProcessRunner().Run({"sh", "-c", "sleep 30 & echo $!; exec sleep 30"}, options);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.Succeeded());
    // The pid was printed before the kill, so the captured output holds it.
    int helper = std::stoi(r.output);
    // Polls up to 100 times 10 ms, about a second, for the helper to go.
    for (int i = 0; i < 100 && ProcessAlive(helper); ++i) {
        usleep(10000);
    }
    EXPECT_FALSE(ProcessAlive(helper));
}

TEST(ProcessRunner, CancelFlagKillsAndReapsTheWholeGroup) {
    // With and without captured output: the flag is watched in both waits.
    for (const bool capture : {true, false}) {
        SCOPED_TRACE(capture ? "captured" : "not captured");
        char pidFile[] = "/tmp/process-cancel-XXXXXX";
        // mkstemp creates the file empty, so the canceller can wait until it gains content.
        const int fd = ::mkstemp(pidFile);
        ASSERT_GE(fd, 0);
        ::close(fd);
        std::atomic<bool> cancel{false};
        RunOptions options;
        options.timeLimit = 120s;  // the guard: a missed cancel fails as a time-out
        options.captureStdout = capture;
        options.cancel = &cancel;
        std::thread canceller([&cancel, &pidFile] {
            // Waits up to 2000 times 10 ms, about 20 s, for the script to write the helper's pid,
            // then cancels anyway, so a script that never writes still ends the run.
            for (int i = 0; i < 2000 && std::ifstream(pidFile).peek() == EOF; ++i) {
                usleep(10000);
            }
            cancel = true;
        });
        const std::string script =
            std::string("sleep 60 & echo $! > ") + pidFile + "; exec sleep 60";
        RunResult r = ProcessRunner().Run({"sh", "-c", script}, options);
        canceller.join();
        EXPECT_TRUE(r.started);
        EXPECT_TRUE(r.cancelled);
        EXPECT_FALSE(r.timedOut);
        EXPECT_FALSE(r.Succeeded());
        int helper = 0;
        // Read after the run ends; 0 means the script never wrote its pid.
        std::ifstream(pidFile) >> helper;
        ::unlink(pidFile);
        ASSERT_GT(helper, 0);
        for (int i = 0; i < 100 && ProcessAlive(helper); ++i) {
            usleep(10000);
        }
        EXPECT_FALSE(ProcessAlive(helper));
    }
}

TEST(ProcessRunner, WhatAKilledGroupHeldIsClosedWhenTheRunEnds) {
    // A process of the group, started in the background, holds a listening socket on a
    // thread that outlives its first one, and takes a while to end once killed.
    skvtest::TempFolder dir;
    // The socket lives in a fresh temp folder, so Accepts can only reach this helper.
    const std::string socket = (dir.path() / "held").string();
    std::atomic<bool> cancel{false};
    RunOptions options;
    options.timeLimit = 120s;  // the guard: a missed cancel fails as a time-out
    options.cancel = &cancel;
    std::thread canceller([&cancel, &socket] {
        // Cancels once the helper accepts connections, or after about 30 s if it never does.
        for (int i = 0; i < 3000 && !Accepts(socket); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        cancel = true;
    });
    // sh -c takes HELD_SOCKET_EXE as $0 and the socket path as $1, runs the helper in the
    // background and waits, so the socket holder is a group member other than the shell.
    RunResult r = ProcessRunner().Run(
        {"sh", "-c", "\"$0\" \"$1\" 256 & wait", HELD_SOCKET_EXE, socket}, options);
    canceller.join();
    EXPECT_TRUE(r.cancelled);
    // Checked right after Run returns, so Run must not return while a killed group member still
    // holds the socket.
    EXPECT_FALSE(Accepts(socket)) << "a process of the killed group still listens";
}

TEST(ProcessRunner, OutputBeyondTheLimitIsDropped) {
    RunOptions options;
    options.captureStdout = true;
    options.outputLimit = 10;
    // 100000 bytes against a limit of 10: only the first 10 are kept, and the run still counts as
    // succeeded.
    RunResult r = ProcessRunner().Run({"head", "-c", "100000", "/dev/zero"}, options);
    EXPECT_TRUE(r.Succeeded());
    EXPECT_EQ(r.output.size(), 10u);
}

TEST(ChildProcess, ReadsLinesAndIsKilledWhenDestroyed) {
    SpawnOptions options;
    options.captureStdout = true;
    int pid = 0;
    {
        auto child =
            ChildProcess::Spawn({"sh", "-c", "echo ready; echo two; exec sleep 30"}, options);
        ASSERT_TRUE(child);
        pid = child->Pid();
        std::string line;
        ASSERT_TRUE(child->ReadLine(line, 5s));
        EXPECT_EQ(line, "ready");
        ASSERT_TRUE(child->ReadLine(line, 5s));
        EXPECT_EQ(line, "two");
        // No third line arrives because the shell is now sleeping, so ReadLine gives up after its
        // 50 ms.
        EXPECT_FALSE(child->ReadLine(line, 50ms));
        // WaitFor reports false while the child is still running.
        EXPECT_FALSE(child->WaitFor(20ms));
    }
    // Leaving the scope destroyed the child object, which must have killed the sleep.
    EXPECT_FALSE(ProcessAlive(pid));
}

TEST(ChildProcess, ReportsTheSignalThatEndedIt) {
    auto child = ChildProcess::Spawn({"sh", "-c", "kill -TERM $$"});
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->WaitFor(5s));
    EXPECT_EQ(child->TermSignal(), SIGTERM);
    // A child ended by a signal reports -1 as its exit code.
    EXPECT_EQ(child->ExitCode(), -1);
}

// A helper the child leaves behind goes with its group; outside a group of its own (a
// desktop opener and the viewer it starts) the helper runs on.
TEST(ChildProcess, WhatItLeavesBehindGoesOnlyWithItsOwnGroup) {
    for (const bool ownGroup : {true, false}) {
        SCOPED_TRACE(ownGroup ? "own group" : "caller's group");
        SpawnOptions options;
        options.captureStdout = true;
        options.ownGroup = ownGroup;
        auto child =
            ChildProcess::Spawn({"sh", "-c", "sleep 30 </dev/null >/dev/null & echo $!"}, options);
        ASSERT_TRUE(child);
        // With ownGroup the child leads a new process group; otherwise it shares the test's group.
        EXPECT_EQ(::getpgid(child->Pid()) == ::getpgrp(), !ownGroup);
        std::string line;
        ASSERT_TRUE(child->ReadLine(line, 5s));
        const int helper = std::stoi(line);
        // The shell itself exits 0 right after printing, leaving only the helper behind.
        ASSERT_TRUE(child->WaitFor(5s));
        EXPECT_EQ(child->ExitCode(), 0);
        // Polls only in the own-group case, where the helper has to go with the group.
        for (int i = 0; i < 100 && ownGroup && ProcessAlive(helper); ++i) {
            usleep(10000);
        }
        EXPECT_EQ(ProcessAlive(helper), !ownGroup);
        // Only a helper that runs on is still this number's owner: a gone one's number may
        // already be another process's.
        if (!ownGroup) {
            ::kill(helper, SIGKILL);
        }
    }
}

TEST(ChildProcess, AReleasedChildIsNeitherKilledNorReaped) {
    int pid = 0;
    {
        auto child = ChildProcess::Spawn({"sleep", "30"});
        ASSERT_TRUE(child);
        pid = child->Pid();
        // After Release, destroying the object leaves the sleep running and unreaped, so the test
        // kills it and reaps it with waitpid.
        child->Release();
    }
    EXPECT_TRUE(ProcessAlive(pid));
    ::kill(pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid) << "still ours to reap";
}

TEST(ProcessRunner, ListsRunningProcessesByShortName) {
    auto child = ChildProcess::Spawn({"sleep", "30"});
    ASSERT_TRUE(child);
    bool found = false;
    // Polls for up to about a second until the list shows the child under its new name.
    for (int i = 0; i < 100 && !found; ++i) {
        for (const auto& p : ProcessRunner().ListProcesses()) {
            found = found || (p.pid == child->Pid() && p.name == "sleep");
        }
        if (!found) {
            usleep(10000);  // comm changes at exec
        }
    }
    EXPECT_TRUE(found);
}
