/*
 * Starts snmpd through a helper shell script, either on a free loopback UDP port or on port 161
 * inside a network namespace. The agent then polls snmpd's log until a start-up line appears. Each
 * agent keeps its files in its own temporary folder, with one subfolder per port tried. The
 * agent's ChildProcess stops snmpd when the agent is destroyed.
 */
#include "tests/model_discovery/SnmpdAgent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace skvtest {

namespace {

// snmpd writes this text to its log once it is running; until the log contains it, the agent is
// not ready.
constexpr char kReadyLine[] = "NET-SNMP version";

}  // namespace

// Binding to port 0 makes the kernel choose a free port, and getsockname reads that port back. The
// socket is closed before returning, so the port is free but not reserved. The function returns 0
// when any step fails.
std::uint16_t FreeLoopbackUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    std::uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

SnmpdAgent::SnmpdAgent(const AgentSpec& spec) {
    // Another process may take the port between the look-up and snmpd's bind: try again.
    for (int attempt = 0; attempt < 3 && !m_ready; ++attempt) {
        m_port = FreeLoopbackUdpPort();
        if (m_port == 0)
            continue;
        m_ready = Launch(spec, {}, "127.0.0.1:" + std::to_string(m_port));
    }
}

// Each namespace has its own port space, so the fixed port 161 is used here with no retry.
SnmpdAgent::SnmpdAgent(const AgentSpec& spec, const std::string& netns) : m_port(161) {
    m_ready = Launch(spec, {"ip", "netns", "exec", netns}, "0.0.0.0:161");
}

bool SnmpdAgent::Launch(const AgentSpec& spec, const std::vector<std::string>& prefix,
                        const std::string& listen) {
    if (m_folder.path().string().empty())
        return false;
    // The data folder is named after the port, such as agent-161, so each retry on a new port gets
    // a fresh log that holds no ready line from an earlier attempt.
    const std::string dir = m_folder.path().string() + "/agent-" + std::to_string(m_port);
    // The argument vector is the prefix (empty, or "ip netns exec <ns>") followed by sh, the
    // script, the folder, the listen address, and the spec's kind, name and code.
    std::vector<std::string> argv = prefix;
    for (const std::string& arg : {std::string("sh"), std::string(SNMPD_AGENT_SCRIPT), dir, listen,
                                   spec.kind, spec.name, spec.code}) {
        argv.push_back(arg);
    }
    m_process = std::make_unique<ChildProcess>(argv, m_folder.path().string() + "/launch.log");
    if (!m_process->IsStarted())
        return false;
    // The loop waits up to 15 seconds, checking every 20 ms. It stops early once snmpd has exited,
    // since the ready line can no longer appear.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        if (skvtest::ReadText(dir + "/snmpd.log").find(kReadyLine) != std::string::npos)
            return true;
        if (!m_process->IsRunning())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On timeout or early exit the process is stopped, so a half-started snmpd does not outlive
    // the failed launch.
    m_process->Stop();
    return false;
}

// Uses the current m_port, so after a retry only the last attempt's snmpd log is shown, after the
// shared launch log.
std::string SnmpdAgent::Log() const {
    return skvtest::ReadText(m_folder.path().string() + "/launch.log") +
           skvtest::ReadText(m_folder.path().string() + "/agent-" + std::to_string(m_port) +
                             "/snmpd.log");
}

}  // namespace skvtest
