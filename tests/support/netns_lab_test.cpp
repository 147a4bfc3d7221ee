// NetnsLab's owner marks: a lab's namespaces stay while it runs, seen from any PID namespace,
// and go once it has ended.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/NetnsLab.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempFiles.h"

namespace {

using namespace std::chrono_literals;

// Checks only that an entry of that name exists under /run/netns, where named network namespaces
// are bound.
bool NamespaceExists(const std::string& name) {
    return std::filesystem::exists("/run/netns/" + name);
}

// Adds a second check to the lab's own reason, because the first test runs the peer under unshare
// --pid; an empty result means both tests can run.
std::string NetnsLabUnavailable() {
    std::string why = skvtest::NetnsLab::Unavailable();
    if (why.empty() && skvtest::RunProgram({"unshare", "--pid", "--fork", "true"}).exitCode != 0)
        why = "unshare --pid does not work here";
    return why;
}

TEST(NetnsLab, ARunningLabKeepsItsNamespacesWhateverPidNamespaceTheNextLabRunsIn) {
    if (const std::string why = NetnsLabUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    struct Case {
        const char* what;
        std::vector<std::string> prefix;
    };
    // The second case starts the peer through unshare --pid --fork, so its scan looks at this
    // running lab from a PID namespace of its own, and the namespace must survive that scan too.
    const std::vector<Case> cases = {
        {"the same PID namespace", {}},
        {"a PID namespace of its own", {"unshare", "--pid", "--fork"}},
    };
    // Declared outside the block so the name can still be checked after the lab's destructor has
    // run.
    std::string name;
    {
        skvtest::NetnsLab lab;
        ASSERT_TRUE(lab.AddNamespace("live")) << lab.Error();
        name = lab.Name("live");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<std::string> argv = c.prefix;
            // In scan mode the peer only makes a lab and ends; making it removes the namespaces of
            // labs that have ended.
            argv.insert(argv.end(), {SKV_NETNS_PEER, "scan"});
            const skvtest::CommandOutput scan = skvtest::RunProgram(argv, {}, 60s);
            ASSERT_EQ(scan.exitCode, 0) << scan.failure << scan.errors;
            EXPECT_TRUE(NamespaceExists(name)) << name << " was removed while its lab ran";
        }
    }
    // Leaving the block destroyed the lab, and its end must take its namespace with it.
    EXPECT_FALSE(NamespaceExists(name)) << "the lab's end leaves " << name;
}

TEST(NetnsLab, TheNamespacesOfALabThatWasKilledGoWhenTheNextLabStarts) {
    if (const std::string why = NetnsLabUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    // The peer's output goes to this log; in hold mode the peer prints the namespace name as its
    // first line.
    skvtest::TempFolder folder("skv-netns");
    const std::string log = folder.File("peer.log");
    std::string name;
    {
        skvtest::ChildProcess peer({SKV_NETNS_PEER, "hold"}, log);
        ASSERT_TRUE(peer.IsStarted());
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // Polls every 20 ms until a whole first line is there, stopping early if the peer ends or
        // 30 s pass; text without its newline is not taken as the name.
        while (name.empty() && peer.IsRunning() && std::chrono::steady_clock::now() < deadline) {
            const std::string text = skvtest::ReadText(log);
            if (text.find('\n') != std::string::npos)
                name = text.substr(0, text.find('\n'));
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_FALSE(name.empty()) << skvtest::ReadText(log);
        ASSERT_TRUE(NamespaceExists(name));
        // Ended by a signal: no destructor removes what it made.
    }
    // The killed peer left its namespace behind, so this proves there is something for the next
    // lab to remove.
    ASSERT_TRUE(NamespaceExists(name));
    // Making a lab is enough to clear what ended labs left; no namespace is added to it.
    skvtest::NetnsLab next;
    EXPECT_FALSE(NamespaceExists(name)) << "the killed lab's " << name << " is still there";
}

}  // namespace
