// The opener with stub programs on PATH: it returns at once, reports a program that cannot be
// started, tells how a started one ended, and reaps every child, also after it is gone.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/shell/Opener.h"
#include "tests/support/TempFiles.h"

namespace tavex::platform::shell {
namespace {

using namespace std::chrono_literals;
using ::skvtest::ReadText;
using ::skvtest::ScopedEnv;
using ::skvtest::TempFolder;
using ::skvtest::WriteText;

// The children of this process that have ended and wait to be reaped.
int ZombieChildren() {
    int zombies = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // pid (comm) state ppid ...; comm may hold spaces.
        const auto close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && state == 'Z' &&
            parent == ::getpid()) {
            ++zombies;
        }
    }
    return zombies;
}

// Waits for the callback of one opener.
class EndRecord {
public:
    COpener::OnEnded Callback() {
        return [this](int status, std::chrono::milliseconds elapsed) {
            std::lock_guard lock(m_mutex);
            m_status = status;
            m_elapsed = elapsed;
            m_told.notify_all();
        };
    }
    std::optional<int> Status(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        m_told.wait_for(lock, limit, [this] { return m_status.has_value(); });
        return m_status;
    }
    std::chrono::milliseconds Elapsed() {
        std::lock_guard lock(m_mutex);
        return m_elapsed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_told;
    std::optional<int> m_status;
    std::chrono::milliseconds m_elapsed{0};
};

class OpenerTest : public ::testing::Test {
protected:
    OpenerTest()
        : m_stubs(temp.path() / "stubs"),
          m_pathEnv("PATH", m_stubs.native() + ":" + std::getenv("PATH")) {
        std::filesystem::create_directories(m_stubs);
    }

    void AddOpenerStub(const std::string& script) {
        const auto file = m_stubs / "xdg-open";
        WriteText(file, "#!/bin/sh\n" + script);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }

    std::string Gate() const { return (temp.path() / "gate").native(); }
    // A stub line that waits (at most 20 s) until the test opens the gate.
    std::string WaitForGate() const {
        return "i=0; while [ ! -e '" + Gate() +
               "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n";
    }

    TempFolder temp;
    std::filesystem::path m_stubs;

private:
    ScopedEnv m_pathEnv;
};

TEST_F(OpenerTest, TellsHowTheOpenerEndedWithoutWaitingForIt) {
    struct Case {
        const char* name;
        std::string script;
        int status;
    };
    const Case cases[] = {
        {"success", "exit 0\n", 0},
        {"own failure", "exit 4\n", 4},
        {"signal", "kill -TERM $$\n", 128 + 15},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(Gate());
        AddOpenerStub(WaitForGate() + c.script);
        COpener opener;
        EndRecord record;
        ASSERT_TRUE(opener.Open("/tmp/page.html", record.Callback())) << c.name;
        EXPECT_FALSE(record.Status(0ms).has_value()) << c.name << ": returned before the end";
        WriteText(Gate(), "");
        EXPECT_EQ(record.Status(10s), c.status) << c.name;
        EXPECT_GE(record.Elapsed(), 0ms) << c.name;
    }
    EXPECT_EQ(ZombieChildren(), 0);
}

TEST_F(OpenerTest, PassesTheTargetAsOneArgument) {
    const auto record = temp.path() / "opened";
    AddOpenerStub("for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.native() + "'; done\n");
    const std::string target = (temp.path() / "a b; touch $(echo pwned) 'q'.html").native();
    COpener opener;
    EndRecord ended;
    ASSERT_TRUE(opener.Open(target, ended.Callback()));
    ASSERT_EQ(ended.Status(10s), 0);
    EXPECT_EQ(ReadText(record), target + "\n");
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "pwned"));
}

TEST_F(OpenerTest, AProgramThatCannotStartIsReportedAtOnce) {
    COpener opener;
    EXPECT_FALSE(opener.Start({"skyvane-no-such-opener", "x"}));
    EXPECT_FALSE(opener.Start({}));
    ScopedEnv emptyPath("PATH", m_stubs.native());
    EXPECT_FALSE(opener.Open("/tmp/page.html"));
}

// An opener gone before its child ends hears nothing of it, and the child is reaped all the
// same.
TEST_F(OpenerTest, AChildThatOutlivesItsOpenerIsReapedWithoutACallback) {
    // The stub names its process once it is about to end.
    const auto done = temp.path() / "done";
    AddOpenerStub(WaitForGate() + "echo $$ > '" + done.native() + ".part'\nmv '" + done.native() +
                  ".part' '" + done.native() + "'\nexit 3\n");
    std::atomic<bool> told{false};
    {
        COpener opener;
        ASSERT_TRUE(opener.Open("/tmp/page.html", [&told](int, std::chrono::milliseconds) {
            told = true;  // must not run: its opener is gone
        }));
    }
    WriteText(Gate(), "");
    for (int i = 0; i < 600 && !std::filesystem::exists(done); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(std::filesystem::exists(done));
    const std::filesystem::path child = "/proc/" + std::to_string(std::stoi(ReadText(done)));
    // The reaper looks every 100 ms: the child is gone from the process table within a few
    // seconds, or stays there as a zombie.
    for (int i = 0; i < 600 && std::filesystem::exists(child); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(std::filesystem::exists(child)) << "the child was not reaped";
    EXPECT_EQ(ZombieChildren(), 0);
    EXPECT_FALSE(told);
}

}  // namespace
}  // namespace tavex::platform::shell
