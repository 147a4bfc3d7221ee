// RunProgram: what it reports for each way a program can end, and for the ways a run can go
// wrong around it (a time limit, a signal, a child that cannot be waited for).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RunCommand.h"
#include "tests/support/TempFiles.h"

namespace {

using namespace std::chrono_literals;
using skvtest::CommandOutput;
using skvtest::RunProgram;
using testing::HasSubstr;

// Whether a process has ended: gone, or a zombie nobody reaps.
bool ProcessEnded(pid_t pid) {
    const std::string stat = skvtest::ReadText("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty())
        return true;
    const auto end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'Z';
}

bool WaitUntilEnded(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!ProcessEnded(pid)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Sets a signal's action for a scope; the handler counts what arrives.
std::atomic<int> g_signalsCaught{0};
void CountSignal(int) {
    ++g_signalsCaught;
}

class ScopedSignalAction {
public:
    ScopedSignalAction(int signal, void (*handler)(int)) : m_signal(signal) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: a blocked call returns EINTR
        sigaction(signal, &action, &m_old);
    }
    ~ScopedSignalAction() { sigaction(m_signal, &m_old, nullptr); }
    ScopedSignalAction(const ScopedSignalAction&) = delete;
    ScopedSignalAction& operator=(const ScopedSignalAction&) = delete;

private:
    int m_signal;
    struct sigaction m_old {};
};

TEST(RunProgram, ReportsTheExitCodeTheOutputTheErrorsOrWhyThereIsNone) {
    skvtest::TempFolder folder("skv-run");
    skvtest::WriteText(folder / "input.txt", "first\nsecond\n");
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::string input;
        int exitCode;
        std::string output;
        std::string errors;
        std::string failure;  // a part of it; empty when there is none
    };
    const std::vector<Case> cases = {
        {"an exit code and both streams",
         {"sh", "-c", "echo out; echo err >&2; exit 3"},
         "",
         3,
         "out\n",
         "err\n",
         ""},
        {"standard input from the file given",
         {"cat"},
         folder.File("input.txt"),
         0,
         "first\nsecond\n",
         "",
         ""},
        {"standard input empty by default", {"cat"}, "", 0, "", "", ""},
        {"a program that is not there",
         {"skv-no-such-program-here"},
         "",
         -1,
         "",
         "",
         "cannot start skv-no-such-program-here"},
        {"an input file that is not there",
         {"cat"},
         folder.File("missing.txt"),
         -1,
         "",
         "",
         "cannot start cat"},
        {"ended by a signal",
         {"sh", "-c", "echo before; kill -TERM $$"},
         "",
         -1,
         "before\n",
         "",
         "ended by signal 15"},
        {"no program at all", {}, "", -1, "", "", "no program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandOutput result = RunProgram(c.argv, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.failure;
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.errors, c.errors);
        if (c.failure.empty())
            EXPECT_EQ(result.failure, "");
        else
            EXPECT_THAT(result.failure, HasSubstr(c.failure));
    }
}

TEST(RunProgram, ReadsBothStreamsWhileTheyFill) {
    // More than a pipe holds on each stream: reading one to its end first would deadlock.
    const CommandOutput result = RunProgram(
        {"sh", "-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2; echo end"}, {}, 60s);
    EXPECT_EQ(result.exitCode, 0) << result.failure;
    EXPECT_EQ(result.output.size(), 300004u);
    EXPECT_EQ(result.errors.size(), 200000u);
}

TEST(RunProgram, TheTimeLimitEndsTheProgramAndWhatItStarted) {
    // Each program prints the process id of what keeps the run open on its first line.
    struct Case {
        const char* what;
        std::string script;
    };
    const std::vector<Case> cases = {
        {"a grandchild holds the output open after the program exited",
         "sleep 120 & echo $!; exit 0"},
        {"the program runs on", "echo $$; exec sleep 120"},
        {"the program closed its output and runs on", "echo $$; exec >&- 2>&-; exec sleep 120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        const CommandOutput result = RunProgram({"sh", "-c", c.script}, {}, 500ms);
        // A bound far above the limit, far below the program's own end.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
        EXPECT_EQ(result.exitCode, -1);
        EXPECT_THAT(result.failure, HasSubstr("time limit of 500 ms"));
        const pid_t holder = std::atoi(result.output.c_str());
        ASSERT_GT(holder, 1) << result.output;
        EXPECT_TRUE(WaitUntilEnded(holder)) << "process " << holder << " still runs";
    }
}

TEST(RunProgram, ASignalWhileWaitingForOutputIsNoEndOfIt) {
    ScopedSignalAction action(SIGUSR1, CountSignal);
    g_signalsCaught = 0;
    std::atomic<bool> done{false};
    const pthread_t runner = pthread_self();
    std::thread sender([&] {
        while (!done) {
            std::this_thread::sleep_for(20ms);
            pthread_kill(runner, SIGUSR1);
        }
    });
    const CommandOutput result = RunProgram(
        {"sh", "-c", "sleep 0.5; echo early; sleep 0.5; echo late; echo err >&2"}, {}, 60s);
    done = true;
    sender.join();
    EXPECT_GT(g_signalsCaught.load(), 5);  // the signals did arrive while it ran
    EXPECT_EQ(result.exitCode, 0) << result.failure;
    EXPECT_EQ(result.output, "early\nlate\n");
    EXPECT_EQ(result.errors, "err\n");
}

TEST(RunProgram, AChildThatCannotBeWaitedForIsAFailure) {
    // With SIGCHLD ignored the system reaps children itself, and waitpid finds none.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old {};
    sigaction(SIGCHLD, &ignore, &old);
    const CommandOutput result = RunProgram({"sh", "-c", "echo ran; exit 0"});
    sigaction(SIGCHLD, &old, nullptr);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_THAT(result.failure, HasSubstr("waitpid"));
    EXPECT_EQ(result.output, "ran\n");
}

}  // namespace
