// Quality balancer (inert) and the wireless signal reader over a statistics-table fixture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "model/projection/DynamicQualityBalancer.h"
#include "tests/support/TempFiles.h"
#include "tests/support/ThreadCount.h"

namespace tavex::pathwick::model {
namespace {

using tavex::fenwick::wlan::CWirelessLANFenwickImpl;

// The two heading lines that come before the rows. They name the columns: interface, status, link
// quality, level, noise, then the discarded and missed counts.
constexpr char kHeading[] =
    "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
    " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n";

class SignalReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = m_folder.path().string();
        // Nothing is written here. A test that never calls Write sees a missing file at m_path.
        m_path = m_dir + "/wireless";
    }
    // std::ofstream truncates, so each call replaces the whole table with the heading plus `rows`.
    void Write(const std::string& rows) { std::ofstream(m_path) << kHeading << rows; }

    skvtest::TempFolder m_folder{"skv-wireless"};
    std::string m_dir;
    std::string m_path;
};

TEST_F(SignalReaderTest, QualityFollowsTheLevelInDbm) {
    struct Case {
        const char* level;
        int quality;
    };
    // Quality rises linearly from 0 at -100 dBm to 100 at -50 dBm and is clamped outside that
    // range. For example, -75 gives 50 and -60 gives 80. 196 is read as 196 - 256 = -60, which
    // also gives 80.
    const Case cases[] = {
        {"-120.", 0},  {"-100.", 0},  {"-75.", 50}, {"-60.", 80},
        {"-50.", 100}, {"-40.", 100}, {"196.", 80},  // unsigned byte form of -60 dBm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Write(std::string("  wlan0: 0000   54.  ") + c.level +
              "  -256        0      0      0      0      0        0\n");
        CWirelessLANFenwickImpl reader(m_path);
        int quality = -1;
        ASSERT_TRUE(reader.GetSignalQuality(L"wlan0", quality));
        EXPECT_EQ(quality, c.quality);
    }
}

TEST_F(SignalReaderTest, UnknownOrUnusableAdapterLeavesQualityUnchanged) {
    // wlan0's row is valid but never asked for, wlp2s0's row is zero in every column, and bad has
    // text where the level should be. Each query must return false and leave the 42 in place.
    Write(
        "  wlan0: 0000   54.  -56.  -256  0 0 0 0 0 0\n"
        "  wlp2s0: 0000   0.  0.  0  0 0 0 0 0 0\n"
        "  bad: 0000   0.  junk.  0  0 0 0 0 0 0\n");
    CWirelessLANFenwickImpl reader(m_path);
    for (const wchar_t* name : {L"wlan1", L"", L"bad", L"wlan0\n", L"wlp2s0"}) {
        int quality = 42;
        EXPECT_FALSE(reader.GetSignalQuality(name, quality));
        EXPECT_EQ(quality, 42);
    }
}

TEST_F(SignalReaderTest, InterfaceListInTableOrder) {
    Write(
        "  wlp2s0: 0000   54.  -56.  -256  0 0 0 0 0 0\n"
        "  wlan1: 0000   40.  -70.  -256  0 0 0 0 0 0\n");
    CWirelessLANFenwickImpl reader(m_path);
    // GetInterfaceList appends in the table's order and keeps what the list already held.
    std::list<std::wstring> names{L"kept"};
    ASSERT_TRUE(reader.GetInterfaceList(names));
    EXPECT_EQ(names, (std::list<std::wstring>{L"kept", L"wlp2s0", L"wlan1"}));
}

TEST_F(SignalReaderTest, NoWirelessTableAnswersFalseAndAddsNothing) {
    // m_path was never written, so it is missing, and m_dir is a folder. Neither is readable as a
    // table.
    for (const std::string& path : {m_path, m_dir}) {  // missing file, then a folder
        CWirelessLANFenwickImpl reader(path);
        std::list<std::wstring> names;
        EXPECT_FALSE(reader.GetInterfaceList(names));
        EXPECT_TRUE(names.empty());
        int quality = 7;
        EXPECT_FALSE(reader.GetSignalQuality(L"wlan0", quality));
        EXPECT_EQ(quality, 7);
    }
}

using skvtest::ThreadCount;

class CountingListener : public IDynamicQualityBalancerEventListener {
public:
    int calls = 0;
    void OnQualityChanged(const CaptureQualityPreset*) override { ++calls; }
};

TEST(QualityBalancerTest, StaysInertFromConstructionToDestruction) {
    // Comparing thread counts before, during and after shows that the balancer starts no thread.
    // Stop only moves the state to eStopRequested, and the listener is never called.
    const int before = ThreadCount();
    CountingListener listener;
    {
        CDynamicQualityBalancer balancer;
        EXPECT_EQ(ThreadCount(), before);
        balancer.SetEventListener(&listener);
        EXPECT_EQ(balancer.GetState(), CDynamicQualityBalancer::eMade);
        balancer.SetEventListener(nullptr);
        balancer.Stop();
        EXPECT_EQ(balancer.GetState(), CDynamicQualityBalancer::eStopRequested);
    }
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(listener.calls, 0);
}

}  // namespace
}  // namespace tavex::pathwick::model
