/*
 * Builds a disposable test network out of Linux network namespaces driven by the ip tool. One "pc"
 * namespace holds a bridge per adapter, and each agent gets its own host namespace joined to a
 * bridge by a veth pair, with an snmpd started inside. Names carry kNamePrefix, the process id and
 * a per-process counter, and the constructor first deletes namespaces left behind by processes
 * that no longer exist. The pc must be created before agents are added. Failing steps store a
 * description in m_error and return false or nullptr. The destructor drops agents, then deletes
 * namespaces newest first.
 */
#include "tests/model_discovery/NetnsLab.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace skvtest {

namespace {

constexpr char kNamePrefix[] = "skvsnmp";
constexpr char kHostsFolder[] = "/etc/netns";

std::vector<std::string> ListNamespaces() {
    std::vector<std::string> names;
    std::istringstream lines(RunProgram({"ip", "netns", "list"}).output);
    std::string line;
    while (std::getline(lines, line)) {
        // A listed line can carry extra text after the name, such as an id in parentheses, so only
        // the first word is kept.
        const std::string name = line.substr(0, line.find(' '));
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

// Ends the processes inside a namespace, deletes it and its hosts folder.
void RemoveNamespace(const std::string& name) {
    std::istringstream pids(RunProgram({"ip", "netns", "pids", name}).output);
    pid_t pid = 0;
    while (pids >> pid) {
        // Only pids above 1 are signalled, so init and the process-group meaning of pid 0 are
        // never hit.
        if (pid > 1)
            kill(pid, SIGKILL);
    }
    RunProgram({"ip", "netns", "delete", name});
    std::error_code ignored;
    // The hosts folder may not exist, so removal errors are ignored.
    std::filesystem::remove_all(std::filesystem::path(kHostsFolder) / name, ignored);
}

// Namespaces named by an earlier test process (kNamePrefix<pid>x...) that no longer runs.
void RemoveStaleNamespaces() {
    for (const std::string& name : ListNamespaces()) {
        if (name.rfind(kNamePrefix, 0) != 0)
            continue;
        // For "skvsnmp1234x0pc" the rest is "1234x0pc" and atol reads 1234 as the owning process.
        const std::string rest = name.substr(sizeof(kNamePrefix) - 1);
        const pid_t owner = static_cast<pid_t>(std::atol(rest.substr(0, rest.find('x')).c_str()));
        // kill with signal 0 only probes. ESRCH means no such process exists, while other errors
        // such as a permission failure leave the namespace alone.
        if (owner > 0 && owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH) {
            RemoveNamespace(name);
        }
    }
}

std::string HostSuffix(int adapter, int hostOctet) {
    // Adapter 0 keeps the bare octet ("5"), and other adapters get a prefix, so adapter 2, host 5
    // becomes "2x5".
    return adapter == 0 ? std::to_string(hostOctet)
                        : std::to_string(adapter) + "x" + std::to_string(hostOctet);
}

}  // namespace

// An empty string means namespaces can be used.
std::string NetnsLab::Unavailable() {
    if (geteuid() != 0)
        return "network namespaces need root";
    if (RunProgram({"ip", "netns", "list"}).exitCode != 0)
        return "ip netns is not available";
    return "";
}

NetnsLab::NetnsLab() {
    static std::atomic<int> counter{0};
    // The counter gives each lab in the same process a distinct prefix, such as "skvsnmp1234x0"
    // then "skvsnmp1234x1".
    m_prefix = kNamePrefix + std::to_string(getpid()) + "x" + std::to_string(counter++);
    RemoveStaleNamespaces();
}

NetnsLab::~NetnsLab() {
    // Agents are destroyed before any namespace is removed. The reverse walk deletes host
    // namespaces before the pc namespace they hang off.
    m_agents.clear();
    for (auto it = m_namespaces.rbegin(); it != m_namespaces.rend(); ++it)
        RemoveNamespace(*it);
}

bool NetnsLab::Ip(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    const CommandOutput result = RunProgram(argv);
    if (result.exitCode == 0)
        return true;
    // The message reads "ip <args>: <stderr of ip>".
    m_error = "ip";
    for (const std::string& arg : args)
        m_error += " " + arg;
    m_error += ": " + result.errors;
    return false;
}

bool NetnsLab::AddNamespace(const std::string& name) {
    if (!Ip({"netns", "add", name}))
        return false;
    // The name is recorded right after creation, so the destructor removes it even if bringing up
    // loopback fails.
    m_namespaces.push_back(name);
    return Ip({"-n", name, "link", "set", "lo", "up"});
}

bool NetnsLab::CreatePc() {
    // The first adapter gets index 0, so its bridge is br0.
    int adapter = 0;
    return CreateLoopbackOnlyPc() && AddPcAdapter(adapter);
}

bool NetnsLab::CreateLoopbackOnlyPc() {
    m_pc = m_prefix + "pc";
    return AddNamespace(m_pc);
}

bool NetnsLab::AddPcAdapter(int& adapter) {
    // The new index is the number of adapters added so far, and the count grows only after all
    // three steps succeed.
    adapter = m_adapters;
    const std::string bridge = "br" + std::to_string(adapter);
    // forward_delay 0 makes the bridge forward as soon as a port comes up, without waiting out the
    // usual delay.
    if (!Ip({"-n", m_pc, "link", "add", bridge, "type", "bridge", "forward_delay", "0"}) ||
        !Ip({"-n", m_pc, "addr", "add", PcAddress(adapter) + "/24", "dev", bridge}) ||
        !Ip({"-n", m_pc, "link", "set", bridge, "up"})) {
        return false;
    }
    ++m_adapters;
    return true;
}

std::string NetnsLab::HostNamespace(int adapter, int hostOctet) const {
    return m_prefix + "h" + HostSuffix(adapter, hostOctet);
}

bool NetnsLab::AddAgent(int adapter, int hostOctet, const AgentSpec& spec) {
    const std::string suffix = HostSuffix(adapter, hostOctet);
    const std::string host = HostNamespace(adapter, hostOctet);
    // The pc-side veth end is named "v" plus the suffix, and its peer is created directly in the
    // host namespace as eth0.
    const std::string port = "v" + suffix;
    if (!AddNamespace(host) ||
        !Ip({"-n", m_pc, "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns",
             host}) ||
        !Ip({"-n", m_pc, "link", "set", port, "master", "br" + std::to_string(adapter)}) ||
        !Ip({"-n", m_pc, "link", "set", port, "up"}) ||
        !Ip({"-n", host, "addr", "add", HostAddress(hostOctet, adapter) + "/24", "dev", "eth0"}) ||
        !Ip({"-n", host, "link", "set", "eth0", "up"})) {
        return false;
    }
    // The agent is kept under (adapter, hostOctet); StartInHost accepts only hosts recorded here.
    auto agent = std::make_unique<SnmpdAgent>(spec, host);
    if (!agent->IsReady()) {
        m_error = "snmpd in " + host + " did not start: " + agent->Log();
        return false;
    }
    m_agents[{adapter, hostOctet}] = std::move(agent);
    return true;
}

bool NetnsLab::SetPcHosts(const std::vector<std::string>& lines) {
    // ip netns exec overlays files in /etc/netns/<namespace> onto /etc, so these become the pc
    // namespace's hosts and resolv.conf.
    const std::filesystem::path folder = std::filesystem::path(kHostsFolder) / m_pc;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream hosts(folder / "hosts");
    hosts << "127.0.0.1 localhost\n";
    for (const std::string& line : lines)
        hosts << line << "\n";
    // Names not in the hosts file go to a name server on the namespace's own loopback,
    // where none listens.
    std::ofstream resolver(folder / "resolv.conf");
    resolver << "nameserver 127.0.0.1\n";
    // Only write failures are detected here; a failure to create the folder shows up as a failed
    // flush.
    if (!hosts.flush() || !resolver.flush()) {
        m_error = "cannot write the files of " + folder.string();
        return false;
    }
    return true;
}

CommandOutput NetnsLab::RunInPc(const std::vector<std::string>& argv) {
    // Commands run inside the pc namespace, so they see its bridges and the files written by
    // SetPcHosts.
    std::vector<std::string> full = {"ip", "netns", "exec", m_pc};
    full.insert(full.end(), argv.begin(), argv.end());
    return RunProgram(full);
}

std::unique_ptr<ChildProcess> NetnsLab::StartInHost(int hostOctet,
                                                    const std::vector<std::string>& argv,
                                                    const std::string& logPath, int adapter) {
    // The host must have been added by AddAgent on the same adapter.
    if (m_agents.count({adapter, hostOctet}) == 0) {
        m_error = "no host " + HostAddress(hostOctet, adapter);
        return nullptr;
    }
    std::vector<std::string> full = {"ip", "netns", "exec", HostNamespace(adapter, hostOctet)};
    full.insert(full.end(), argv.begin(), argv.end());
    auto process = std::make_unique<ChildProcess>(full, logPath);
    if (!process->IsStarted()) {
        m_error = "cannot start " + (argv.empty() ? std::string() : argv.front());
        return nullptr;
    }
    return process;
}

}  // namespace skvtest
