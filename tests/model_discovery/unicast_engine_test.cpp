// Unicast searches that send nothing: refused ranges, and addresses that are never probed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Projector.h"
#include "model/discovery/UnicastEngine.h"

namespace tavex::pathwick::model {
namespace {

using common::CResult;
using common::CScopedProjectorList;

// The fixture gives every test its own protocol object and an engine built on it. m_snmp is
// declared before m_engine, so it is constructed first and still exists when the engine receives
// its address.
class UnicastEngineTest : public ::testing::Test {
protected:
    CSimpleNetworkManagementProtocol m_snmp;
    CUnicastEngine m_engine{&m_snmp};
};

TEST_F(UnicastEngineTest, RefusedRangesEndWithCodeOne) {
    const std::vector<std::pair<std::wstring, std::wstring>> ranges = {
        {L"192.168.0.9", L"192.168.0.1"},
        {L"10.0.0.0", L"10.1.0.0"},
        {L"192.168.0.1", L"192.168.0.1x"},
    };
    for (const auto& [first, last] : ranges) {
        // The wide ends are narrowed one character at a time. This is enough for the ASCII
        // addresses used here, and it names the failing range in the output.
        SCOPED_TRACE(std::string(first.begin(), first.end()) + " - " +
                     std::string(last.begin(), last.end()));
        CScopedProjectorList found;
        // The entry placed in the list beforehand must be gone after the refusal, so a refused
        // search also empties the caller's list.
        found.get().push_back(common::CProjector::CreateProjector());  // replaced by the result
        CResult result;
        EXPECT_FALSE(m_engine.SearchRange(found.get(), first, last, result));
        EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{1});
        EXPECT_TRUE(found.get().empty());
    }
}

// Each of these searches has no address worth probing, yet each must succeed with no codes and
// leave the list empty. This includes a range whose two ends are both empty.
TEST_F(UnicastEngineTest, SearchesWithNothingToProbeSucceedEmpty) {
    struct Case {
        const char* label;
        std::wstring first;
        std::wstring last;
    };
    const std::vector<Case> cases = {
        {"both ends empty", L"", L""},
        {"loopback, network and broadcast addresses only", L"127.0.0.1", L"127.0.0.3"},
        {"network and broadcast addresses", L"192.168.0.255", L"192.168.1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CScopedProjectorList found;
        CResult result;
        EXPECT_TRUE(m_engine.SearchRange(found.get(), c.first, c.last, result));
        EXPECT_TRUE(result.GetCodes().empty());
        EXPECT_TRUE(found.get().empty());
    }
}

// The list holds one entry with an ID code set and no address. SearchList must succeed without
// finding anything.
TEST_F(UnicastEngineTest, ListOfIdCodesProbesNothing) {
    CScopedProjectorList list;
    list.get().push_back(common::CProjector::CreateProjector());
    list.get().back()->SetCode(L"1234");
    CScopedProjectorList found;
    CResult result;
    EXPECT_TRUE(m_engine.SearchList(found.get(), list.get(), result));
    EXPECT_TRUE(found.get().empty());
}

TEST_F(UnicastEngineTest, OutcomeIsJudgedByTheCodesThisSearchAdds) {
    CResult result;
    // Code 8 stands for a result that already holds a failure before the search begins.
    result.AddWithText(8, L"", nullptr);  // from an earlier step of the caller
    CScopedProjectorList found;
    // This search succeeds even though the result already holds code 8. Success is therefore
    // judged by the codes the search itself adds.
    EXPECT_TRUE(m_engine.SearchRange(found.get(), L"127.0.0.1", L"127.0.0.2", result));
    EXPECT_FALSE(m_engine.SearchRange(found.get(), L"127.0.0.2", L"127.0.0.1", result));
    // The reversed range adds exactly one code after the earlier 8, and the successful search
    // added none.
    EXPECT_EQ(result.GetCodes(), (std::vector<std::int32_t>{8, 1}));
}

}  // namespace
}  // namespace tavex::pathwick::model
