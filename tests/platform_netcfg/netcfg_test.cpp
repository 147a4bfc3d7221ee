// Adapter identifiers, address checks, the route table and the argument vectors of address
// changes; the choice between nmcli and ip.
#include <gtest/gtest.h>

#include "platform/netcfg/AdapterGuid.h"
#include "platform/netcfg/AddressCommands.h"
#include "platform/netcfg/LinuxNetConfig.h"
#include "platform/process/FakeProcessRunner.h"

namespace {

using namespace platform::netcfg;
using namespace std::chrono_literals;

// The identifier comes from the adapter's MAC address alone. The assertions check its shape:
// braces, length, version and variant digits, and uppercase hex. They also check that equal
// addresses, however they are spelled, give equal text, while a change in the last byte does not.
TEST(AdapterGuid, NameBasedAndStable) {
    const MacAddress mac = {0x00, 0x1b, 0x21, 0x3c, 0x0a, 0xfe};
    const std::string guid = AdapterGuidText(mac);
    // 36 characters of a hyphenated UUID plus the two braces; index 15 is then the first digit of
    // the third group and index 20 the first digit of the fourth.
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    EXPECT_EQ(guid[15], '5');  // version 5: name-based, SHA-1
    EXPECT_NE(std::string("89AB").find(guid[20]), std::string::npos);  // RFC 4122 variant
    for (char c : guid) {
        EXPECT_FALSE(c >= 'a' && c <= 'z') << guid;
    }
    EXPECT_EQ(AdapterGuidText(mac), guid);
    // Parsing accepts uppercase hex, so this spelling must land on the same six bytes as the
    // literal above.
    EXPECT_EQ(AdapterGuidText(*ParseMacAddress("00:1B:21:3C:0A:FE")), guid);
    // Only the last byte differs, 0xfe against 0xff.
    EXPECT_NE(AdapterGuidText({0x00, 0x1b, 0x21, 0x3c, 0x0a, 0xff}), guid);
    // The same name always gives the same identifier, whatever machine it runs on.
    EXPECT_EQ(NameBasedGuidText("x"), NameBasedGuidText("x"));
}

TEST(AdapterGuid, MacAddressText) {
    // Mixed-case input comes back in lowercase, so the text is rebuilt from the parsed bytes
    // rather than copied.
    EXPECT_EQ(MacAddressText(*ParseMacAddress("02:00:00:00:0A:fe")), "02:00:00:00:0a:fe");
    // Refused: empty text, five groups, hyphen separators, a digit that is not hex and a trailing
    // colon.
    for (const char* bad :
         {"", "02:00:00:00:0a", "02-00-00-00-0a-fe", "02:00:00:00:0a:fg", "02:00:00:00:0a:fe:"}) {
        EXPECT_FALSE(ParseMacAddress(bad)) << bad;
    }
}

TEST(AddressText, MasksAndAddresses) {
    struct Row {
        const char* mask;
        int prefix;  // -1: refused
    };
    for (const Row& row :
         {Row{"255.255.0.0", 16}, Row{"255.255.255.0", 24}, Row{"0.0.0.0", 0},
          Row{"255.255.255.255", 32}, Row{"255.255.255.252", 30}, Row{"255.0.255.0", -1},
          Row{"0.255.255.255", -1}, Row{"255.255.0", -1}, Row{"", -1}, Row{"255.255.0.0 ", -1}}) {
        const auto prefix = MaskPrefixLength(row.mask);
        EXPECT_EQ(prefix ? *prefix : -1, row.prefix) << row.mask;
        // Every accepted mask must round-trip: the prefix turned back into dotted text gives the
        // same string, for example 30 gives 255.255.255.252.
        if (prefix) {
            EXPECT_EQ(PrefixMask(*prefix), row.mask);
        }
    }
    EXPECT_TRUE(IsIPv4Address("169.254.10.254"));
    // Refused inputs include an octet above 255, a CIDR suffix, a sign, leading whitespace and
    // trailing shell syntax, so an accepted address can go into an argument vector as it is.
    for (const char* bad : {"", "169.254.10", "169.254.10.256", "169.254.10.254/16", "-1.0.0.0",
                            "1.2.3.4;reboot", " 1.2.3.4"}) {
        EXPECT_FALSE(IsIPv4Address(bad)) << bad;
    }
    EXPECT_TRUE(IsInterfaceName("wlp2s0"));
    // Rejected: empty, a leading dash that a tool would read as an option, a blank, a slash, a
    // dot-only name and a 16-character name, one more than a Linux interface name may hold.
    for (const char* bad : {"", "-x", "a b", "a/b", "..", "sixteen-chars-xx"}) {
        EXPECT_FALSE(IsInterfaceName(bad)) << bad;
    }
}

// The rows follow the Linux /proc/net/route layout, where addresses are little-endian hex, so
// gateway 0101A8C0 read back to front gives the expected 192.168.1.1. Only a row of the named
// interface with destination 00000000 and the gateway bit 0x2 set in Flags should count.
TEST(RouteTable, DefaultGatewayOfTheAdapter) {
    const std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "wl0\t004DA8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "wl0\t00000000\t014DA8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "wl1\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
        "wl3\t00000000\tzz\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    EXPECT_EQ(DefaultGatewayFromRouteTable(table, "eth0"), "192.168.1.1");
    // The first wl0 row is a subnet route, not the default, so the answer must come from its
    // second row.
    EXPECT_EQ(DefaultGatewayFromRouteTable(table, "wl0"), "192.168.77.1");
    EXPECT_EQ(DefaultGatewayFromRouteTable(table, "wl1"), "");  // no gateway flag
    EXPECT_EQ(DefaultGatewayFromRouteTable(table, "wl2"), "");
    // A default row whose gateway field is not hex gives an empty result rather than a partial
    // address.
    EXPECT_EQ(DefaultGatewayFromRouteTable(table, "wl3"), "");  // not a number
    // An unknown interface and an empty table both give empty text.
    EXPECT_EQ(DefaultGatewayFromRouteTable("", "wl0"), "");
}

// Builds a fixed-address change; the leading false is the flag that AddressChange{true, ...} sets
// below to get ipv4.method auto.
AddressChange Static(std::string ip, std::string mask, std::string gateway) {
    return {false, std::move(ip), std::move(mask), std::move(gateway)};
}

TEST(AddressCommands, ArgumentVectors) {
    using V = std::vector<std::string>;
    struct Row {
        AddressTool tool;
        AddressChange change;
        CommandList commands;
    };
    const std::vector<Row> rows = {
        {AddressTool::kNmcli,
         Static("169.254.10.254", "255.255.0.0", ""),
         {V{"nmcli", "device", "modify", "wl0", "ipv4.method", "manual", "ipv4.addresses",
            "169.254.10.254/16", "ipv4.gateway", ""}}},
        {AddressTool::kNmcli,
         Static("192.168.1.20", "255.255.255.0", "192.168.1.1"),
         {V{"nmcli", "device", "modify", "wl0", "ipv4.method", "manual", "ipv4.addresses",
            "192.168.1.20/24", "ipv4.gateway", "192.168.1.1"}}},
        {AddressTool::kNmcli,
         AddressChange{true, "", "", ""},
         {V{"nmcli", "device", "modify", "wl0", "ipv4.method", "auto", "ipv4.addresses", "",
            "ipv4.gateway", ""}}},
        {AddressTool::kNmcli,
         Static("", "", ""),
         {V{"nmcli", "device", "modify", "wl0", "ipv4.method", "disabled", "ipv4.addresses", "",
            "ipv4.gateway", ""}}},
        {AddressTool::kIp,
         Static("169.254.10.254", "255.255.0.0", ""),
         {V{"ip", "-4", "address", "flush", "dev", "wl0"},
          V{"ip", "-4", "address", "add", "169.254.10.254/16", "dev", "wl0"}}},
        {AddressTool::kIp,
         Static("192.168.1.20", "255.255.255.0", "192.168.1.1"),
         {V{"ip", "-4", "address", "flush", "dev", "wl0"},
          V{"ip", "-4", "address", "add", "192.168.1.20/24", "dev", "wl0"},
          V{"ip", "-4", "route", "replace", "default", "via", "192.168.1.1", "dev", "wl0"}}},
        {AddressTool::kIp, Static("", "", ""), {V{"ip", "-4", "address", "flush", "dev", "wl0"}}},
    };
    for (const Row& row : rows) {
        const auto commands = MakeAddressCommands(row.tool, "wl0", row.change);
        ASSERT_TRUE(commands) << row.change.ipAddress;
        EXPECT_EQ(*commands, row.commands) << row.change.ipAddress;
    }
    // Each of these must be refused before any vector is built: shell text after the address, a
    // mask with a gap, a missing mask and a gateway that is not an address.
    for (const AddressChange& bad :
         {Static("169.254.10.254\" && reboot", "255.255.0.0", ""),
          Static("169.254.10.254", "255.255.0.1", ""), Static("169.254.10.254", "", ""),
          Static("169.254.10.254", "255.255.0.0", "gw")}) {
        EXPECT_FALSE(MakeAddressCommands(AddressTool::kIp, "wl0", bad))
            << bad.ipAddress << " " << bad.subnetMask << " " << bad.gateway;
    }
    // An interface name starting with a dash is refused even when nothing else is set.
    EXPECT_FALSE(MakeAddressCommands(AddressTool::kNmcli, "-h", Static("", "", "")));
}

// Answers every device query successfully with a fixed managed flag, so a test can choose which
// tool the configuration picks.
class FixedNm : public INmDeviceQuery {
public:
    explicit FixedNm(bool managed) : m_managed(managed) {}
    bool Query(const std::string&, NmDeviceState& state) override {
        state.managed = m_managed;
        return true;
    }

private:
    bool m_managed;
};

// A device reported as managed must be changed through nmcli and any other through ip; only the
// program of the first call is checked.
TEST(LinuxNetConfig, ManagedDevicesChangeThroughNmcliOthersThroughIp) {
    for (bool managed : {true, false}) {
        platform::process::FakeProcessRunner runner;
        LinuxNetConfig config(runner, std::make_shared<FixedNm>(managed));
        EXPECT_EQ(config.Apply("wl0", Static("169.254.10.254", "255.255.0.0", ""), 5s),
                  ApplyStatus::kApplied);
        const auto calls = runner.Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().front(), managed ? "nmcli" : "ip");
    }
}

TEST(LinuxNetConfig, ApplyStatusFromTheRunner) {
    struct Row {
        platform::process::RunResult run;
        ApplyStatus status;
        std::size_t calls;
    };
    // The fake runner returns the same result for every call of a row, so the row decides what
    // both the change and any later call see.
    platform::process::RunResult failedExit;
    failedExit.started = true;
    failedExit.exitCode = 2;  // not judged: the read-back tells
    platform::process::RunResult timedOut;
    timedOut.started = true;
    timedOut.timedOut = true;
    // A non-zero exit still leads to a second call and ends as applied. A time-out or a run that
    // never started stops after the first call and gets its own status.
    for (const Row& row :
         {Row{failedExit, ApplyStatus::kApplied, 2}, Row{timedOut, ApplyStatus::kTimedOut, 1},
          Row{platform::process::RunResult{}, ApplyStatus::kNotStarted, 1}}) {
        std::vector<std::chrono::milliseconds> limits;
        platform::process::FakeProcessRunner runner(
            [&](const std::vector<std::string>&, const platform::process::RunOptions& options) {
                limits.push_back(options.timeLimit);
                return row.run;
            });
        LinuxNetConfig config(runner, nullptr);
        EXPECT_EQ(config.Apply("wl0", Static("169.254.10.254", "255.255.0.0", ""), 5s), row.status);
        EXPECT_EQ(runner.Calls().size(), row.calls);
        // The first call's time limit must come out of the 5 s budget given to Apply: at most all
        // of it, and more than 4 s.
        ASSERT_FALSE(limits.empty());
        EXPECT_LE(limits.front(), 5000ms);
        EXPECT_GT(limits.front(), 4000ms);
    }
    platform::process::FakeProcessRunner runner;
    LinuxNetConfig config(runner, nullptr);
    // An address that fails validation gives kInvalid without running anything.
    EXPECT_EQ(config.Apply("wl0", Static("1.2.3", "255.255.0.0", ""), 5s), ApplyStatus::kInvalid);
    EXPECT_TRUE(runner.Calls().empty());
}

}  // namespace
