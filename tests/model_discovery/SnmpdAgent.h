#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempFiles.h"

namespace skvtest {

// snmpd playing one agent kind of tests/peers/snmpd_agent.sh: "orlune", "vintra", "foreign"
// or "none".
struct AgentSpec {
    std::string kind;
    std::string name = "Projector";
    std::string code = "1234";
};

// snmpd on a free loopback UDP port, or on port 161 of every address inside a network
// namespace. Stopped on destruction.
class SnmpdAgent {
public:
    // On loopback.
    explicit SnmpdAgent(const AgentSpec& spec);
    // Inside the namespace `netns`, listening on 0.0.0.0:161.
    SnmpdAgent(const AgentSpec& spec, const std::string& netns);
    SnmpdAgent(const SnmpdAgent&) = delete;
    SnmpdAgent& operator=(const SnmpdAgent&) = delete;
    ~SnmpdAgent() = default;

    bool IsReady() const { return m_ready; }
    std::uint16_t Port() const { return m_port; }
    // What snmpd wrote, for failure messages.
    std::string Log() const;

private:
    bool Launch(const AgentSpec& spec, const std::vector<std::string>& prefix,
                const std::string& listen);

    skvtest::TempFolder m_folder{"skv-snmp"};
    std::unique_ptr<ChildProcess> m_process;
    std::uint16_t m_port = 0;
    bool m_ready = false;
};

// A UDP port on 127.0.0.1 that nothing listens on at this moment.
std::uint16_t FreeLoopbackUdpPort();

}  // namespace skvtest
