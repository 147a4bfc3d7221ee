#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

// A network namespace of the test's own with a veth pair inside it: 10.77.0.1/24 on one end,
// the other end up without an address, so 10.77.0.2 never answers. Removed at the end.
class DeadPeerNamespace {
public:
    DeadPeerNamespace() : m_name("skv-icmp-" + std::to_string(getpid())) {
        std::system(("ip netns del " + m_name + " 2>/dev/null").c_str());
        const std::string ip = "ip -n " + m_name + " ";
        m_ok = std::system(("ip netns add " + m_name).c_str()) == 0 &&
               std::system((ip + "link set lo up").c_str()) == 0 &&
               std::system((ip + "link add v0 type veth peer name v1").c_str()) == 0 &&
               std::system((ip + "addr add 10.77.0.1/24 dev v0").c_str()) == 0 &&
               std::system((ip + "link set v0 up").c_str()) == 0 &&
               std::system((ip + "link set v1 up").c_str()) == 0;
    }
    ~DeadPeerNamespace() { std::system(("ip netns del " + m_name + " 2>/dev/null").c_str()); }
    bool Ok() const { return m_ok; }
    // Runs a command inside the namespace; its exit status.
    int Exec(const std::string& command) const {
        return std::system(("ip netns exec " + m_name + " " + command).c_str());
    }
    static const char* DeadAddress() { return "10.77.0.2"; }

    // Runs work on a thread that has entered the namespace; sockets it opens live there.
    template <typename Work>
    bool RunInside(Work&& work) const {
        bool entered = false;
        std::thread t([&] {
            const int fd = open(("/run/netns/" + m_name).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            entered = setns(fd, CLONE_NEWNET) == 0;
            close(fd);
            if (entered)
                work();
        });
        t.join();
        return entered;
    }

private:
    std::string m_name;
    bool m_ok = false;
};
