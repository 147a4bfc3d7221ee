#pragma once

#include <string>
#include <utility>

#include "tests/support/NetnsLab.h"

namespace skvtest {

// A network namespace of the test's own with a veth pair inside it: 10.77.0.1/24 on one end,
// the other end up without an address, so 10.77.0.2 never answers. Removed at the end.
class DeadPeerNamespace {
public:
    DeadPeerNamespace() : m_name(m_lab.Name("icmp")) {
        m_ok =
            m_lab.AddNamespace("icmp") &&
            m_lab.Ip({"-n", m_name, "link", "add", "v0", "type", "veth", "peer", "name", "v1"}) &&
            m_lab.Ip({"-n", m_name, "addr", "add", "10.77.0.1/24", "dev", "v0"}) &&
            m_lab.Ip({"-n", m_name, "link", "set", "v0", "up"}) &&
            m_lab.Ip({"-n", m_name, "link", "set", "v1", "up"});
    }
    bool Ok() const { return m_ok; }
    // Runs a shell command inside the namespace; its exit status.
    int Exec(const std::string& command) const {
        return m_lab.RunIn(m_name, {"sh", "-c", command}).exitCode;
    }
    static const char* DeadAddress() { return "10.77.0.2"; }

    // Runs work on a thread that has entered the namespace; sockets it opens live there.
    template <typename Work>
    bool RunInside(Work&& work) const {
        return m_lab.RunInside(m_name, std::forward<Work>(work));
    }

private:
    NetnsLab m_lab;
    std::string m_name;
    bool m_ok = false;
};

}  // namespace skvtest
