/*
 * Builds a lab of network namespaces for the SNMP discovery tests: a PC namespace with one bridge
 * per adapter, and one host namespace per agent, each joined to a PC bridge by a veth pair. The
 * agents run snmpd inside their host namespace, and the lab keeps them in a map keyed by adapter
 * and host octet. A test first calls CreatePc or CreateLoopbackOnlyPc, because every later step
 * runs inside the PC namespace that these name. Each failing step returns false and leaves a
 * message, either in m_error or in the NetnsLab error.
 */
#include "tests/model_discovery/SnmpNetnsLab.h"

#include <filesystem>
#include <fstream>

namespace skvtest {

namespace {

// `ip netns exec` bind-mounts the files in /etc/netns/<namespace>/ over /etc, so files written
// here replace the PC namespace's hosts and resolver configuration.
constexpr char kHostsFolder[] = "/etc/netns";

}  // namespace

// Clearing the map stops each snmpd process while the namespaces it runs in still belong to m_lab.
SnmpNetnsLab::~SnmpNetnsLab() {
    m_agents.clear();
}

bool SnmpNetnsLab::CreatePc() {
    int adapter = 0;
    return CreateLoopbackOnlyPc() && AddPcAdapter(adapter);
}

bool SnmpNetnsLab::CreateLoopbackOnlyPc() {
    m_pc = m_lab.Name("pc");
    return m_lab.AddNamespace("pc");
}

// An adapter's number is the count of adapters added so far. The count grows only after all three
// ip steps succeed, so a failed attempt leaves the same number free for the next try.
bool SnmpNetnsLab::AddPcAdapter(int& adapter) {
    adapter = m_adapters;
    const std::string bridge = "br" + std::to_string(adapter);
    if (!m_lab.Ip({"-n", m_pc, "link", "add", bridge, "type", "bridge", "forward_delay", "0"}) ||
        !m_lab.Ip({"-n", m_pc, "addr", "add", PcAddress(adapter) + "/24", "dev", bridge}) ||
        !m_lab.Ip({"-n", m_pc, "link", "set", bridge, "up"})) {
        return false;
    }
    ++m_adapters;
    return true;
}

// For example, adapter 0 with octet 9 gives "h9", and adapter 2 with octet 9 gives "h2x9". The
// same suffix names both the namespace and its veth port.
std::string SnmpNetnsLab::HostSuffix(int adapter, int hostOctet) const {
    return "h" + (adapter == 0 ? std::to_string(hostOctet)
                               : std::to_string(adapter) + "x" + std::to_string(hostOctet));
}

bool SnmpNetnsLab::AddAgent(int adapter, int hostOctet, const AgentSpec& spec) {
    const std::string suffix = HostSuffix(adapter, hostOctet);
    const std::string host = m_lab.Name(suffix);
    // The PC-side veth port is the suffix with "v" in place of "h", such as "v9" or "v2x9". Its
    // peer is created as eth0 directly inside the host namespace.
    const std::string port = "v" + suffix.substr(1);
    if (!m_lab.AddNamespace(suffix) ||
        !m_lab.Ip({"-n", m_pc, "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns",
                   host}) ||
        !m_lab.Ip({"-n", m_pc, "link", "set", port, "master", "br" + std::to_string(adapter)}) ||
        !m_lab.Ip({"-n", m_pc, "link", "set", port, "up"}) ||
        !m_lab.Ip(
            {"-n", host, "addr", "add", HostAddress(hostOctet, adapter) + "/24", "dev", "eth0"}) ||
        !m_lab.Ip({"-n", host, "link", "set", "eth0", "up"})) {
        return false;
    }
    // snmpd starts inside the host namespace on port 161. When it does not come up, its own log
    // goes into the error so the test failure shows why.
    auto agent = std::make_unique<SnmpdAgent>(spec, host);
    if (!agent->IsReady()) {
        m_error = "snmpd in " + host + " did not start: " + agent->Log();
        return false;
    }
    // The map key (adapter, octet) is the one StartInHost checks before starting a process in that
    // host.
    m_agents[{adapter, hostOctet}] = std::move(agent);
    return true;
}

bool SnmpNetnsLab::SetPcHosts(const std::vector<std::string>& lines) {
    const std::filesystem::path folder = std::filesystem::path(kHostsFolder) / m_pc;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // localhost is always the first line, so names resolve on the PC's loopback no matter which
    // lines the test supplies.
    std::ofstream hosts(folder / "hosts");
    hosts << "127.0.0.1 localhost\n";
    for (const std::string& line : lines)
        hosts << line << "\n";
    // Names not in the hosts file go to a name server on the namespace's own loopback,
    // where none listens.
    std::ofstream resolver(folder / "resolv.conf");
    resolver << "nameserver 127.0.0.1\n";
    // The streams fail quietly when a file cannot be opened or written, so the flushes are where a
    // write failure is caught.
    if (!hosts.flush() || !resolver.flush()) {
        m_error = "cannot write the files of " + folder.string();
        return false;
    }
    return true;
}

CommandOutput SnmpNetnsLab::RunInPc(const std::vector<std::string>& argv) {
    return m_lab.RunIn(m_pc, argv);
}

std::unique_ptr<ChildProcess> SnmpNetnsLab::StartInHost(int hostOctet,
                                                        const std::vector<std::string>& argv,
                                                        const std::string& logPath, int adapter) {
    // Only hosts added through AddAgent count here, so asking for an unknown host fails without
    // calling into NetnsLab.
    if (m_agents.count({adapter, hostOctet}) == 0) {
        m_error = "no host " + HostAddress(hostOctet, adapter);
        return nullptr;
    }
    return m_lab.StartIn(m_lab.Name(HostSuffix(adapter, hostOctet)), argv, logPath);
}

}  // namespace skvtest
