// The wireless adapter's IP settings on real Linux adapters: a veth pair inside a network
// namespace that the test makes and removes, changed through ip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/netcfg/AdapterGuid.h"
#include "tests/support/NetnsLab.h"
#include "tests/support/TempFiles.h"

namespace {

// One namespace holding the veth pair wl0 (02:00:00:00:0a:fe, 192.168.77.20/24, default
// route through 192.168.77.1, or no address at all) and wlp0.
class VethNamespace {
public:
    // Each setup step is joined with &&, so the first failing ip call skips the rest and leaves
    // m_ok false. With withAddress false, the address and default route are never added, so wl0
    // comes up with no IPv4 address at all.
    explicit VethNamespace(bool withAddress = true) : m_name(m_lab.Name("wl")) {
        m_ok = m_lab.AddNamespace("wl") &&
               m_lab.Ip({"-n", m_name, "link", "add", "wl0", "address", "02:00:00:00:0a:fe", "type",
                         "veth", "peer", "name", "wlp0"}) &&
               m_lab.Ip({"-n", m_name, "link", "set", "wl0", "up"}) &&
               m_lab.Ip({"-n", m_name, "link", "set", "wlp0", "up"}) &&
               (!withAddress ||
                (m_lab.Ip({"-n", m_name, "address", "add", "192.168.77.20/24", "dev", "wl0"}) &&
                 m_lab.Ip({"-n", m_name, "route", "add", "default", "via", "192.168.77.1", "dev",
                           "wl0"})));
    }
    VethNamespace(const VethNamespace&) = delete;
    VethNamespace& operator=(const VethNamespace&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& Error() const { return m_lab.Error(); }

    // Runs the probe binary inside this namespace with the given arguments. Trailing newlines are
    // stripped so tests can compare against the probe's single output line exactly.
    std::string Probe(std::vector<std::string> args) {
        std::vector<std::string> argv = {WIRELESS_NETNS_PROBE};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto output = m_lab.RunIn(m_name, argv);
        std::string line = output.output;
        while (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        return line;
    }

private:
    // m_lab is declared before m_name, and members are initialized in declaration order, so m_lab
    // already exists when the constructor initializes m_name from m_lab.Name.
    skvtest::NetnsLab m_lab;
    std::string m_name;
    bool m_ok = false;
};

class WirelessNetnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty reason means namespaces can be used here. Any other text skips the test rather
        // than failing it.
        if (const std::string why = skvtest::NetnsLab::Unavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        // Each test starts from a fresh namespace with the default address and route.
        ns = std::make_unique<VethNamespace>();
        ASSERT_TRUE(ns->Ok()) << ns->Error();
    }

    // A veth has no permanent address: its identifier comes from the current one.
    const std::string guid =
        platform::netcfg::AdapterGuidText({0x02, 0x00, 0x00, 0x00, 0x0a, 0xfe});
    std::unique_ptr<VethNamespace> ns;
};

TEST_F(WirelessNetnsTest, AdapterReadsBackAsTheExactRecord) {
    EXPECT_EQ(ns->Probe({"get", guid}),
              "ok=1 codes= ip=192.168.77.20 mask=255.255.255.0 gw=192.168.77.1 dhcp=0 server= "
              "children=0");
}

TEST_F(WirelessNetnsTest, StaticAddressSetThroughIpReadsBack) {
    // The first set moves wl0 to a link-local address with no gateway. The second puts it back on
    // the original subnet with a new host address and the gateway, so replacing an address and
    // adding a gateway back are both checked.
    EXPECT_EQ(ns->Probe({"set", guid, "169.254.10.254", "255.255.0.0", "", "10000", "ip"}),
              "ok=1 codes= ip=169.254.10.254 mask=255.255.0.0 gw= dhcp=0 server= children=0");
    EXPECT_EQ(
        ns->Probe({"set", guid, "192.168.77.30", "255.255.255.0", "192.168.77.1", "10000", "ip"}),
        "ok=1 codes= ip=192.168.77.30 mask=255.255.255.0 gw=192.168.77.1 dhcp=0 server= "
        "children=0");
}

TEST_F(WirelessNetnsTest, LinkLocalAddressFromTheMacAddress) {
    EXPECT_EQ(ns->Probe({"adhoc", guid}),
              "ok=1 codes= ip=169.254.10.254 mask=255.255.0.0 gw= dhcp=0 server= children=0");
}

// With the "nothing" runner, the probe hands commands to FakeProcessRunner, so wl0 keeps its
// address. The set fails with 67, and the read-back still shows the original settings.
TEST_F(WirelessNetnsTest, ChangeThatNeverHappensGivesTheVerifyCode) {
    EXPECT_EQ(ns->Probe({"set", guid, "169.254.10.254", "255.255.0.0", "", "10000", "nothing"}),
              "ok=0 codes=67 ip=192.168.77.20 mask=255.255.255.0 gw=192.168.77.1 dhcp=0 server= "
              "children=0");
}

// The "sleep" runner turns every command into sleep 30 under a 1000 ms limit. children=0 shows the
// probe found no child left unreaped afterwards.
TEST_F(WirelessNetnsTest, CommandOverItsTimeLimitIsKilledAndReaped) {
    EXPECT_EQ(ns->Probe({"set", guid, "169.254.10.254", "255.255.0.0", "", "1000", "sleep"}),
              "ok=0 codes=66 ip=192.168.77.20 mask=255.255.255.0 gw=192.168.77.1 dhcp=0 server= "
              "children=0");
}

TEST_F(WirelessNetnsTest, AddressesAreValidatedBeforeAnythingRuns) {
    EXPECT_EQ(ns->Probe({"set", guid, "169.254.10.254;reboot", "255.255.0.0", "", "10000", "ip"}),
              "ok=0 codes=51 ip=192.168.77.20 mask=255.255.255.0 gw=192.168.77.1 dhcp=0 server= "
              "children=0");
    EXPECT_EQ(ns->Probe({"set", guid, "169.254.10.254", "255.0.255.0", "", "10000", "ip"}),
              "ok=0 codes=51 ip=192.168.77.20 mask=255.255.255.0 gw=192.168.77.1 dhcp=0 server= "
              "children=0");
}

// The state saved before an ad hoc projection is put back from the file: an adapter that had
// no address is left with none, one that had a fixed address gets it back.
TEST_F(WirelessNetnsTest, SavedStateIsRestoredFromTheFile) {
    const skvtest::TempFolder temp("skv-wl-restore");
    const std::string folder = temp.path().string();
    const std::string file = std::string(folder) + "/adhoc_settings.json";
    struct Case {
        bool withAddress;
        const char* expected;
    };
    // Without an address, the restore must leave every field empty. With an address, it must bring
    // back the constructor's address, mask and gateway.
    const Case cases[] = {
        {false, "ok=1 codes= ip= mask= gw= dhcp=0 server= children=0"},
        {true,
         "ok=1 codes= ip=192.168.77.20 mask=255.255.255.0 gw=192.168.77.1 dhcp=0 server= "
         "children=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.withAddress ? "with an address" : "without an address");
        // The previous namespace object is destroyed before the next one is built, so the two
        // never exist at the same time.
        ns.reset();
        ns = std::make_unique<VethNamespace>(c.withAddress);
        ASSERT_TRUE(ns->Ok()) << ns->Error();
        EXPECT_EQ(ns->Probe({"restore", guid, file}), c.expected);
        EXPECT_FALSE(std::filesystem::exists(file)) << "the file outlived the restore";
        // Clears any leftover file before the next case. A save never rewrites an existing file,
        // so a leftover would hand the next case the previous case's saved state.
        std::filesystem::remove(file);
    }
}

// No adapter in the namespace has this GUID, so the set fails with 49 and the read-back finds
// nothing, leaving every text field empty.
TEST_F(WirelessNetnsTest, UnknownAdapter) {
    EXPECT_EQ(ns->Probe({"set", "{00000000-0000-5000-8000-000000000000}", "169.254.10.254",
                         "255.255.0.0", "", "10000", "ip"}),
              "ok=0 codes=49 ip= mask= gw= dhcp=0 server= children=0");
}

}  // namespace
