#include "tests/support/NetnsLab.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <sstream>

namespace skvtest {

namespace {

constexpr char kNamePrefix[] = "skvns";
constexpr char kHostsFolder[] = "/etc/netns";

std::vector<std::string> ListNamespaces() {
    std::vector<std::string> names;
    std::istringstream lines(RunProgram({"ip", "netns", "list"}).output);
    std::string line;
    while (std::getline(lines, line)) {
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
        if (pid > 1)
            kill(pid, SIGKILL);
    }
    RunProgram({"ip", "netns", "delete", name});
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(kHostsFolder) / name, ignored);
}

// Namespaces named by an earlier test process (kNamePrefix<pid>x...) that no longer runs.
void RemoveStaleNamespaces() {
    for (const std::string& name : ListNamespaces()) {
        if (name.rfind(kNamePrefix, 0) != 0)
            continue;
        const std::string rest = name.substr(sizeof(kNamePrefix) - 1);
        const pid_t owner = static_cast<pid_t>(std::atol(rest.substr(0, rest.find('x')).c_str()));
        if (owner > 0 && owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH) {
            RemoveNamespace(name);
        }
    }
}

}  // namespace

std::string NetnsLab::Unavailable() {
    if (geteuid() != 0)
        return "network namespaces need root";
    if (RunProgram({"ip", "netns", "list"}).exitCode != 0)
        return "ip netns is not available";
    return "";
}

NetnsLab::NetnsLab() {
    static std::atomic<int> counter{0};
    m_prefix = kNamePrefix + std::to_string(getpid()) + "x" + std::to_string(counter++);
    RemoveStaleNamespaces();
}

NetnsLab::~NetnsLab() {
    for (auto it = m_namespaces.rbegin(); it != m_namespaces.rend(); ++it)
        RemoveNamespace(*it);
}

bool NetnsLab::Ip(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    const CommandOutput result = RunProgram(argv);
    if (result.exitCode == 0)
        return true;
    m_error = "ip";
    for (const std::string& arg : args)
        m_error += " " + arg;
    m_error += ": " + result.errors;
    return false;
}

bool NetnsLab::AddNamespace(const std::string& suffix) {
    const std::string name = Name(suffix);
    if (!Ip({"netns", "add", name}))
        return false;
    m_namespaces.push_back(name);
    return Ip({"-n", name, "link", "set", "lo", "up"});
}

CommandOutput NetnsLab::RunIn(const std::string& name, const std::vector<std::string>& argv) const {
    std::vector<std::string> full = {"ip", "netns", "exec", name};
    full.insert(full.end(), argv.begin(), argv.end());
    return RunProgram(full);
}

std::unique_ptr<ChildProcess> NetnsLab::StartIn(const std::string& name,
                                                const std::vector<std::string>& argv,
                                                const std::string& logPath) {
    std::vector<std::string> full = {"ip", "netns", "exec", name};
    full.insert(full.end(), argv.begin(), argv.end());
    auto process = std::make_unique<ChildProcess>(full, logPath);
    if (!process->IsStarted()) {
        m_error = "cannot start " + (argv.empty() ? std::string() : argv.front());
        return nullptr;
    }
    return process;
}

}  // namespace skvtest
