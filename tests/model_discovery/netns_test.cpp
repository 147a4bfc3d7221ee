// Broadcast and unicast searches inside network namespaces: a PC namespace on a bridge with
// snmpd agents in their own namespaces. Nothing leaves those namespaces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/model_discovery/SnmpNetnsLab.h"
#include "tests/support/TempFiles.h"

namespace {

using skvtest::CommandOutput;
using NetnsLab = skvtest::SnmpNetnsLab;
using ::testing::UnorderedElementsAre;

// What one search printed: its projector lines (without the "projector" tag) and result.
struct SearchOutput {
    std::vector<std::string> projectors;
    std::string result;  // "<0|1>\t<codes>"
};

std::vector<SearchOutput> ParseSearches(const std::string& text) {
    std::vector<SearchOutput> searches(1);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("projector\t", 0) == 0) {
            searches.back().projectors.push_back(line.substr(10));
        } else if (line.rfind("result\t", 0) == 0) {
            searches.back().result = line.substr(7);
            searches.emplace_back();
        }
    }
    searches.pop_back();
    return searches;
}

// IP address, code and name of each projector line: the internal ID of a projector that
// answers both families depends on which reply came first.
std::vector<std::string> Identities(const std::vector<std::string>& projectors) {
    std::vector<std::string> identities;
    for (const std::string& line : projectors)
        identities.push_back(line.substr(0, line.rfind('\t')));
    std::sort(identities.begin(), identities.end());
    return identities;
}

CommandOutput RunProbe(NetnsLab& lab, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {SNMP_NETNS_PROBE, "161"};
    argv.insert(argv.end(), args.begin(), args.end());
    return lab.RunInPc(argv);
}

TEST(NetnsBroadcastMachineTest, TwoAdaptersGiveEachProjectorOnceFromOneSearch) {
    const std::string why = NetnsLab::Unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    NetnsLab lab;
    int second = 0;
    ASSERT_TRUE(lab.CreatePc()) << lab.Error();
    ASSERT_TRUE(lab.AddPcAdapter(second)) << lab.Error();
    // The first-family agent answers both requests of its adapter.
    ASSERT_TRUE(lab.AddAgent(0, 5, {"orlune", "Room-A", "1234"})) << lab.Error();
    ASSERT_TRUE(lab.AddAgent(second, 9, {"vintra", "Hall", ""})) << lab.Error();
    const CommandOutput out = RunProbe(lab, {"machine-broadcast"});
    ASSERT_EQ(out.exitCode, 0) << out.output << out.errors;
    const std::vector<SearchOutput> reports = ParseSearches(out.output);
    ASSERT_EQ(reports.size(), 1u) << out.output;
    EXPECT_EQ(reports[0].result, "1\t") << out.output;
    EXPECT_EQ(Identities(reports[0].projectors),
              (std::vector<std::string>{lab.HostAddress(5) + "\t1234\tRoom-A",
                                        lab.HostAddress(9, second) + "\t\tHall"}))
        << out.output;
}

// A peer that answers every 200 ms: listening stops at the search's limit while the replies
// keep coming (a limit of 1 s, below the quiet time, in place of 30 s), and with the default
// limit the quiet moments between replies end it; either way with what was found.
TEST(NetnsBroadcastMachineTest, RepeatingPeerCannotHoldTheSearchOpen) {
    const std::string why = NetnsLab::Unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    struct Case {
        std::vector<std::string> limit;  // the probe's argument, none for the default
        bool endedByTheLimit;
    };
    for (const Case& c : {Case{{"1000"}, true}, Case{{}, false}}) {
        SCOPED_TRACE(c.limit.empty() ? "default limit" : "limit " + c.limit[0] + " ms");
        NetnsLab lab;
        ASSERT_TRUE(lab.CreatePc()) << lab.Error();
        ASSERT_TRUE(lab.AddAgent(5, {"orlune", "Room-A", "1234"})) << lab.Error();
        skvtest::TempFolder folder;
        const std::string peerLog = folder.path().string() + "/peer.log";
        const auto peer = lab.StartInHost(5,
                                          {"/usr/bin/python3", SNMP_REPEATING_PEER, "1161",
                                           lab.HostAddress(5), "161", "200", "120"},
                                          peerLog);
        ASSERT_TRUE(peer) << lab.Error();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (skvtest::ReadText(peerLog).find("ready") == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the peer did not start";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The probe gives up waiting for the report after 30 s; `timeout` guards the rest.
        std::vector<std::string> argv = {"timeout", "90", SNMP_NETNS_PROBE, "1161",
                                         "machine-broadcast"};
        argv.insert(argv.end(), c.limit.begin(), c.limit.end());
        const CommandOutput out = lab.RunInPc(argv);
        ASSERT_EQ(out.exitCode, 0) << out.output << out.errors;
        const std::vector<SearchOutput> reports = ParseSearches(out.output);
        ASSERT_EQ(reports.size(), 1u) << out.output;
        EXPECT_EQ(reports[0].result, "1\t") << out.output;
        EXPECT_EQ(Identities(reports[0].projectors),
                  std::vector<std::string>{lab.HostAddress(5) + "\t1234\tRoom-A"})
            << out.output;
        EXPECT_NE(skvtest::ReadText(peerLog).find("answering"), std::string::npos);
        EXPECT_EQ(out.output.find("Listening for broadcast replies ends at its limit of 1000 ms") !=
                      std::string::npos,
                  c.endedByTheLimit)
            << out.output;
    }
}

TEST(NetnsBroadcastMachineTest, LoopbackOnlyGivesAnEmptyListAndNoError) {
    const std::string why = NetnsLab::Unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    NetnsLab lab;
    ASSERT_TRUE(lab.CreateLoopbackOnlyPc()) << lab.Error();
    const CommandOutput out = RunProbe(lab, {"machine-broadcast"});
    ASSERT_EQ(out.exitCode, 0) << out.output << out.errors;
    const std::vector<SearchOutput> reports = ParseSearches(out.output);
    ASSERT_EQ(reports.size(), 1u) << out.output;
    EXPECT_TRUE(reports[0].projectors.empty()) << out.output;
    EXPECT_EQ(reports[0].result, "1\t") << "no error reaches the listener: " << out.output;
    EXPECT_NE(out.output.find("LAN Adapter is not found."), std::string::npos) << out.output;
}

class NetnsSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = NetnsLab::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(m_lab.CreatePc()) << m_lab.Error();
        ASSERT_TRUE(m_lab.AddAgent(5, {"orlune", "Room-A", "1234"})) << m_lab.Error();
        ASSERT_TRUE(m_lab.AddAgent(7, {"none", "", ""})) << m_lab.Error();
        ASSERT_TRUE(m_lab.AddAgent(9, {"vintra", "Hall", ""})) << m_lab.Error();
        ASSERT_TRUE(m_lab.SetPcHosts({m_lab.HostAddress(9) + " projector-nine"})) << m_lab.Error();
    }

    // Runs the probe tool in the PC namespace against port 161.
    std::vector<SearchOutput> Probe(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {SNMP_NETNS_PROBE, "161"};
        argv.insert(argv.end(), args.begin(), args.end());
        m_last = m_lab.RunInPc(argv);
        EXPECT_EQ(m_last.exitCode, 0) << m_last.errors;
        return ParseSearches(m_last.output);
    }

    std::string Five() const { return m_lab.HostAddress(5) + "\t1234\tRoom-A\t1234Room-A"; }
    std::string Nine() const { return m_lab.HostAddress(9) + "\t\tHall\tHall"; }

    NetnsLab m_lab;
    CommandOutput m_last;
};

TEST_F(NetnsSearchTest, BroadcastIsAnsweredByEveryProjector) {
    const std::vector<SearchOutput> searches = Probe({"broadcast", m_lab.PcAddress()});
    ASSERT_EQ(searches.size(), 1u) << m_last.output << m_last.errors;
    EXPECT_EQ(searches[0].result, "1\t");
    // The first-family agent answers both requests; the second family and the ordinary
    // agent reject the first request, and the ordinary agent the second one too.
    EXPECT_EQ(
        searches[0].projectors,
        (std::vector<std::string>{m_lab.HostAddress(5) + "\t\tRoom-A\tRoom-A", Five(), Nine()}))
        << m_last.output;
}

TEST_F(NetnsSearchTest, RangeReportsEachProjectorOnce) {
    const std::vector<SearchOutput> searches =
        Probe({"range", m_lab.HostAddress(1), m_lab.HostAddress(20)});
    ASSERT_EQ(searches.size(), 1u) << m_last.output << m_last.errors;
    EXPECT_EQ(searches[0].result, "1\t");
    EXPECT_THAT(searches[0].projectors, UnorderedElementsAre(Five(), Nine()));
}

TEST_F(NetnsSearchTest, ListResolvesNamesAndAsksEachAddressOnce) {
    const std::vector<SearchOutput> searches =
        Probe({"list", m_lab.HostAddress(5), "name=projector-nine", m_lab.HostAddress(9),
               "code=5555", "name=no-such-projector", m_lab.HostAddress(5)});
    ASSERT_EQ(searches.size(), 1u) << m_last.output << m_last.errors;
    EXPECT_EQ(searches[0].result, "1\t");
    EXPECT_THAT(searches[0].projectors, UnorderedElementsAre(Five(), Nine()));
}

TEST_F(NetnsSearchTest, ProbeErrorEndsOneThreadAndTheOthersGoOn) {
    // Not an address, yet probed (its octets pass the usability test): the session cannot
    // be opened, code 27.
    const std::vector<SearchOutput> searches =
        Probe({"list", "10.99.0.300", m_lab.HostAddress(5), m_lab.HostAddress(9)});
    ASSERT_EQ(searches.size(), 1u) << m_last.output << m_last.errors;
    EXPECT_EQ(searches[0].result, "0\t27");
    EXPECT_THAT(searches[0].projectors, UnorderedElementsAre(Five(), Nine()));
}

TEST_F(NetnsSearchTest, AbortDuringExpansionEndsAtOnceAndTheNextSearchRuns) {
    const std::vector<SearchOutput> searches =
        Probe({"abort", "10.99.0.0", "10.99.255.255", m_lab.HostAddress(5), m_lab.HostAddress(9)});
    ASSERT_EQ(searches.size(), 2u) << m_last.output << m_last.errors;
    // Cancelled before any probe: nothing found, no code, and no probe time-out waited for.
    EXPECT_TRUE(searches[0].projectors.empty()) << m_last.output;
    EXPECT_EQ(searches[0].result, "1\t");
    const std::size_t at = m_last.output.find("aborted\t");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(std::atol(m_last.output.c_str() + at + 8), 3000) << m_last.output;
    // The stale abort before and the abort of the first search leave the next one alone.
    EXPECT_THAT(searches[1].projectors, UnorderedElementsAre(Five(), Nine()));
    EXPECT_EQ(searches[1].result, "1\t");
}

TEST_F(NetnsSearchTest, EngineRangeSearchReportsOneMergedList) {
    // The range holds only the first projector; the broadcast adds the second.
    const std::vector<SearchOutput> reports =
        Probe({"engine-range", m_lab.HostAddress(1), m_lab.HostAddress(6)});
    ASSERT_EQ(reports.size(), 1u) << m_last.output << m_last.errors;
    EXPECT_EQ(reports[0].result, "1\t");
    EXPECT_EQ(Identities(reports[0].projectors),
              (std::vector<std::string>{m_lab.HostAddress(5) + "\t1234\tRoom-A",
                                        m_lab.HostAddress(9) + "\t\tHall"}))
        << m_last.output;
}

TEST_F(NetnsSearchTest, EngineListSearchReportsOneMergedList) {
    const std::vector<SearchOutput> reports =
        Probe({"engine-list", "name=projector-nine", "code=5555"});
    ASSERT_EQ(reports.size(), 1u) << m_last.output << m_last.errors;
    EXPECT_EQ(reports[0].result, "1\t");
    EXPECT_EQ(Identities(reports[0].projectors),
              (std::vector<std::string>{m_lab.HostAddress(5) + "\t1234\tRoom-A",
                                        m_lab.HostAddress(9) + "\t\tHall"}))
        << m_last.output;
}

TEST_F(NetnsSearchTest, CancelBetweenQueueingAndStartIsKept) {
    // One cancel, never repeated, that comes after the search was queued and before it
    // started: the search ends with nothing; queueing the next search lifts the cancel.
    const std::vector<SearchOutput> searches =
        Probe({"cancel-first", m_lab.HostAddress(1), m_lab.HostAddress(20)});
    ASSERT_EQ(searches.size(), 2u) << m_last.output << m_last.errors;
    EXPECT_TRUE(searches[0].projectors.empty()) << m_last.output;
    EXPECT_EQ(searches[0].result, "1\t");
    EXPECT_THAT(searches[1].projectors, UnorderedElementsAre(Five(), Nine()));
    EXPECT_EQ(searches[1].result, "1\t");
}

}  // namespace
