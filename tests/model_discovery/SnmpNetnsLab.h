#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/model_discovery/SnmpdAgent.h"
#include "tests/support/NetnsLab.h"

namespace skvtest {

// Network namespaces for the discovery tests, in a NetnsLab: a "PC" namespace whose bridge br0
// holds kSubnet.1/24, and one namespace per host on that bridge (a veth pair each) running an
// snmpd agent on port 161. Further adapters (bridges br1, br2...) hold 10.99.<n>.1/24.
class SnmpNetnsLab {
public:
    static constexpr char kSubnet[] = "10.99.0";

    // Empty when the namespace tests can run here; otherwise why not.
    static std::string Unavailable() { return NetnsLab::Unavailable(); }

    SnmpNetnsLab() = default;
    SnmpNetnsLab(const SnmpNetnsLab&) = delete;
    SnmpNetnsLab& operator=(const SnmpNetnsLab&) = delete;
    ~SnmpNetnsLab();

    // False, with Error() set, when a step fails.
    bool CreatePc();
    // A PC namespace with nothing but its loopback interface.
    bool CreateLoopbackOnlyPc();
    // Adds the PC's next adapter: bridge br<n> with 10.99.<n>.1/24; `adapter` receives n.
    bool AddPcAdapter(int& adapter);
    bool AddAgent(int hostOctet, const AgentSpec& spec) { return AddAgent(0, hostOctet, spec); }
    // An agent behind the PC's adapter n.
    bool AddAgent(int adapter, int hostOctet, const AgentSpec& spec);
    // Lines of the PC namespace's hosts file ("10.99.0.9 projector-nine"); other names are
    // not resolved there.
    bool SetPcHosts(const std::vector<std::string>& lines);
    // Runs a command inside the PC namespace.
    CommandOutput RunInPc(const std::vector<std::string>& argv);
    // Starts a process inside the namespace of an agent's host (one added by AddAgent);
    // null when that host does not exist or the process cannot start.
    std::unique_ptr<ChildProcess> StartInHost(int hostOctet, const std::vector<std::string>& argv,
                                              const std::string& logPath, int adapter = 0);

    std::string PcAddress(int adapter = 0) const { return HostAddress(1, adapter); }
    std::string HostAddress(int octet, int adapter = 0) const {
        return adapter == 0 ? std::string(kSubnet) + "." + std::to_string(octet)
                            : "10.99." + std::to_string(adapter) + "." + std::to_string(octet);
    }
    const std::string& Error() const { return m_error.empty() ? m_lab.Error() : m_error; }

private:
    std::string HostSuffix(int adapter, int hostOctet) const;

    NetnsLab m_lab;
    std::string m_pc;
    std::map<std::pair<int, int>, std::unique_ptr<SnmpdAgent>> m_agents;
    int m_adapters = 0;
    std::string m_error;
};

}  // namespace skvtest
