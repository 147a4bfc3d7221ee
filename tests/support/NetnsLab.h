#pragma once
// Network namespaces made by a test. Each lab's names start "skvns-<token>-", and while it
// lives the lab holds a lock (flock) on the file /run/skvns-owners/<token>. Everything is removed
// on destruction; namespaces whose lock can be taken, left by test processes that ended, are
// removed first. A lock is seen the same from every PID namespace, unlike a process id.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/RunCommand.h"

namespace skvtest {

class NetnsLab {
public:
    // Empty when network namespaces can be made here; otherwise why not.
    static std::string Unavailable();

    NetnsLab();
    NetnsLab(const NetnsLab&) = delete;
    NetnsLab& operator=(const NetnsLab&) = delete;
    ~NetnsLab();

    // The full name of this lab's namespace `suffix`.
    std::string Name(const std::string& suffix) const { return m_prefix + suffix; }
    // Adds namespace Name(suffix) with its loopback up. False, with Error() set, on failure.
    bool AddNamespace(const std::string& suffix);
    // Runs ip with these arguments; false, with Error() set, when it fails.
    bool Ip(const std::vector<std::string>& args);
    // Runs a program inside a namespace (full name) to its end.
    CommandOutput RunIn(const std::string& name, const std::vector<std::string>& argv) const;
    // Starts a program inside a namespace (full name); null when it cannot start.
    std::unique_ptr<ChildProcess> StartIn(const std::string& name,
                                          const std::vector<std::string>& argv,
                                          const std::string& logPath);
    // Runs work on a thread that has entered the namespace; sockets it opens live there.
    template <typename Work>
    bool RunInside(const std::string& name, Work&& work) const {
        bool entered = false;
        std::thread t([&] {
            const int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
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
    const std::string& Error() const { return m_error; }

private:
    std::string m_prefix;
    std::string m_ownerFile;
    int m_ownerLock = -1;
    std::vector<std::string> m_namespaces;
    std::string m_error;
};

}  // namespace skvtest
