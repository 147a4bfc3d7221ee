// The SNMP layer against snmpd agents on loopback.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "model/discovery/SimpleNetworkManagementProtocol.h"
#include "tests/model_discovery/SnmpdAgent.h"

namespace tavex::pathwick::model {
namespace {

using common::CResult;
using skvtest::AgentSpec;
using skvtest::SnmpdAgent;

// One probe case: the agent to start, whether FindProjectorForOrlune should report a projector,
// and the info it should fill in. When found is false the expected info is default-constructed, so
// the probe must also leave every field empty.
struct FamilyCase {
    AgentSpec agent;
    bool found;
    ProjectorMibInfo expected;
};

// The internal unique id is expected as the code followed by the name. So "1234" and "Room-A" give
// "1234Room-A", and an empty code leaves just "Hall".
TEST(SnmpLoopbackTest, ProbeGivesEachFamilyItsData) {
    const std::vector<FamilyCase> cases = {
        {{"orlune", "Room-A", "1234"}, true, {L"1234", L"Room-A", L"1234Room-A"}},
        {{"vintra", "Hall", ""}, true, {L"", L"Hall", L"Hall"}},
        {{"orlune", "Caf\xe9", "0042"}, true, {L"0042", L"Caf\u00e9", L"0042Caf\u00e9"}},
        {{"foreign", "Other", ""}, false, {}},
        {{"none", "", ""}, false, {}},
    };
    for (const FamilyCase& c : cases) {
        SCOPED_TRACE(c.agent.kind + " " + c.agent.name);
        // Each case builds its own agent inside the loop body, so it is destroyed before the next
        // case starts.
        SnmpdAgent agent(c.agent);
        ASSERT_TRUE(agent.IsReady()) << agent.Log();
        CSimpleNetworkManagementProtocol snmp(agent.Port());
        ProjectorMibInfo info;
        CResult result;
        EXPECT_EQ(snmp.FindProjectorForOrlune(L"127.0.0.1", info, result), c.found);
        // Finding no projector is not an error: for the agents of the other kinds the result must
        // still carry no code.
        EXPECT_TRUE(result.GetCodes().empty());
        EXPECT_EQ(info.code, c.expected.code);
        EXPECT_EQ(info.name, c.expected.name);
        EXPECT_EQ(info.internalUniqueId, c.expected.internalUniqueId);
    }
}

TEST(SnmpLoopbackTest, ClosedPortIsNoProjectorAfterBothTimeouts) {
    // A free loopback UDP port, so nothing answers the probe.
    CSimpleNetworkManagementProtocol snmp(skvtest::FreeLoopbackUdpPort());
    ProjectorMibInfo info;
    CResult result;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(snmp.FindProjectorForOrlune(L"127.0.0.1", info, result));
    // Both requests waited for their 3 s time-out (the port-unreachable reply is not an
    // answer).
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5500));
    EXPECT_TRUE(result.GetCodes().empty());
    EXPECT_TRUE(info.name.empty());
}

TEST(SnmpLoopbackTest, ConcurrentProbesEachGetTheirAnswer) {
    SnmpdAgent first({"orlune", "Room-A", "1234"});
    SnmpdAgent second({"vintra", "Hall", ""});
    ASSERT_TRUE(first.IsReady()) << first.Log();
    ASSERT_TRUE(second.IsReady()) << second.Log();
    CSimpleNetworkManagementProtocol toFirst(first.Port());
    CSimpleNetworkManagementProtocol toSecond(second.Port());
    constexpr int kThreads = 32;
    std::vector<ProjectorMibInfo> infos(kThreads);
    // Ints rather than bools: std::vector<bool> packs bits, so threads writing neighbouring
    // elements would race, while each int is its own object.
    std::vector<int> found(kThreads, 0);
    std::vector<std::size_t> codes(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            CResult result;
            // Even indices share toFirst and odd ones toSecond, so each protocol object serves 16
            // probes at the same time.
            CSimpleNetworkManagementProtocol& snmp = i % 2 == 0 ? toFirst : toSecond;
            // Each thread writes only index i of the shared vectors, so they need no lock. The
            // joins below make the writes visible to the checks.
            found[i] = snmp.FindProjectorForOrlune(L"127.0.0.1", infos[i], result) ? 1 : 0;
            codes[i] = result.GetCodes().size();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i], 1);
        EXPECT_EQ(codes[i], 0u);
        // The id shows which agent answered, so a reply handed to the wrong concurrent probe fails
        // here.
        EXPECT_EQ(infos[i].internalUniqueId, i % 2 == 0 ? L"1234Room-A" : L"Hall");
    }
}

TEST(SnmpLoopbackTest, ParameterErrorsAddCodes) {
    CSimpleNetworkManagementProtocol snmp;
    ProjectorMibInfo info;
    {
        CResult result;
        EXPECT_FALSE(snmp.FindProjectorForOrlune(L"", info, result));
        EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{1});
    }
    {
        CResult result;
        EXPECT_FALSE(snmp.SendBroadcastMessageForOrlune(L"", result));
        EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{1});
    }
    {
        // Not an address of this host: the socket cannot be bound, nothing is sent.
        CResult result;
        EXPECT_FALSE(snmp.SendBroadcastMessageForVintra(L"192.0.2.1", result));
        EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{27});
        // Closes the broadcast sessions before the next block reuses snmp.
        snmp.CloseBroadcastSessions();
    }
    {
        CResult result;
        snmp_pdu* pdu = nullptr;
        ASSERT_TRUE(snmp.CreatePduOfVintra(pdu, result));
        EXPECT_FALSE(snmp.SendBroadcast(nullptr, pdu, result));  // frees the request
        MibPairs pairs;
        std::wstring address;
        int status = 0;
        EXPECT_FALSE(CSimpleNetworkManagementProtocol::GetMibInfo(nullptr, nullptr, pairs, address,
                                                                  status, result));
        // The same result collects both failures, each adding code 1, so two entries are expected.
        EXPECT_EQ(result.GetCodes(), (std::vector<std::int32_t>{1, 1}));
    }
}

// Replies handed to GetMibInfo on a session that never sends anything.
class GetMibInfoTest : public ::testing::Test {
protected:
    // The session goes to the free port of m_snmp. If opening fails, the ASSERT ends SetUp and the
    // test body does not run.
    void SetUp() override {
        CResult result;
        ASSERT_TRUE(m_snmp.OpenUnicastSession(L"127.0.0.1", m_session, result));
        // An empty response PDU: each test adds the bindings and error status it needs, and
        // TearDown frees it.
        m_reply = snmp_pdu_create(SNMP_MSG_RESPONSE);
    }
    void TearDown() override {
        snmp_pdu* none = nullptr;
        // No request was ever sent, so a null pdu is passed.
        m_snmp.CloseUnicastSession(m_session, none);
        snmp_free_pdu(m_reply);
    }

    CSimpleNetworkManagementProtocol m_snmp{skvtest::FreeLoopbackUdpPort()};
    void* m_session = nullptr;
    netsnmp_pdu* m_reply = nullptr;
};

TEST_F(GetMibInfoTest, ErrorStatusYieldsNoPairsAndNoCode) {
    const oid name[] = {1, 3, 6, 1, 4, 1, 32473, 3, 2, 1, 10, 1};
    const long flag = 1;
    snmp_pdu_add_variable(m_reply, name, 12, ASN_INTEGER, &flag, sizeof(flag));
    m_reply->errstat = SNMP_ERR_NOSUCHNAME;
    MibPairs pairs;
    std::wstring address;
    // Starts at -1 so the test can see that GetMibInfo writes 0.
    int status = -1;
    CResult result;
    // An error-status reply counts as handled: the call returns true, but the binding it carries
    // is not turned into a pair.
    EXPECT_TRUE(CSimpleNetworkManagementProtocol::GetMibInfo(m_session, m_reply, pairs, address,
                                                             status, result));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(pairs.empty());
    EXPECT_TRUE(result.GetCodes().empty());
}

TEST_F(GetMibInfoTest, ReplyWithoutBindingsIsUnusable) {
    m_reply->errstat = SNMP_ERR_NOERROR;
    MibPairs pairs;
    std::wstring address;
    int status = 0;
    CResult result;
    EXPECT_FALSE(CSimpleNetworkManagementProtocol::GetMibInfo(m_session, m_reply, pairs, address,
                                                              status, result));
    // A reply without bindings is refused with a nonzero status and code 59, unlike the
    // error-status reply above, which adds no code.
    EXPECT_NE(status, 0);
    EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{59});
}

}  // namespace
}  // namespace tavex::pathwick::model
