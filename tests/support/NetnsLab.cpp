/*
 * Creates and removes a test's network namespaces through the ip tool. Before a lab marks itself,
 * it clears the namespaces of any lab whose owner lock file can be locked. It then creates and
 * flocks a new lock file whose random token becomes the prefix of the lab's namespace names.
 * Namespaces that the lab adds are recorded and deleted in reverse order on destruction; the lock
 * file is then unlinked and closed. Commands run or started inside a namespace go through "ip
 * netns exec", and failures are described in m_error.
 */
#include "tests/support/NetnsLab.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

namespace skvtest {

namespace {

constexpr char kNamePrefix[] = "skvns-";
constexpr char kOwnersFolder[] = "/run/skvns-owners";
constexpr char kHostsFolder[] = "/etc/netns";

std::vector<std::string> ListNamespaces() {
    std::vector<std::string> names;
    std::istringstream lines(RunProgram({"ip", "netns", "list"}).output);
    std::string line;
    while (std::getline(lines, line)) {
        // Each line of "ip netns list" starts with the name; any text after the first space is
        // dropped.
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
        // Entries of 0 or 1 are skipped: kill(0) would signal this process's own group and kill(1)
        // would signal init.
        if (pid > 1)
            kill(pid, SIGKILL);
    }
    RunProgram({"ip", "netns", "delete", name});
    std::error_code ignored;
    // Errors are ignored because the namespace may have no hosts folder.
    std::filesystem::remove_all(std::filesystem::path(kHostsFolder) / name, ignored);
}

// A lab's token: eight hexadecimal digits.
bool IsToken(const std::string& text) {
    // Only lower-case digits pass, which matches what "%08x" writes in MarkOwner.
    return text.size() == 8 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string OwnerFile(const std::string& token) {
    return std::string(kOwnersFolder) + "/" + token;
}

// Makes the lock file of a new lab, locked before it appears under its name, so that no other
// process ever finds it free while the lab lives. The file's name is the lab's token.
bool MarkOwner(std::string& token, int& lock, std::string& error) {
    // EEXIST is accepted because another lab may already have made the folder.
    if (mkdir(kOwnersFolder, 0755) != 0 && errno != EEXIST) {
        error = std::string("cannot make ") + kOwnersFolder + ": " + std::strerror(errno);
        return false;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // O_TMPFILE makes an unnamed file. It is locked before linkat gives it a name, so no
        // cleaner can open the named file and find it unlocked.
        const int fd = open(kOwnersFolder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) {
            error = std::string("cannot make a lock file in ") + kOwnersFolder + ": " +
                    std::strerror(errno);
            if (fd >= 0)
                close(fd);
            return false;
        }
        char name[16];
        // "%08x" pads the random 32-bit value to eight digits; for example, 0x3fa2 becomes
        // "00003fa2".
        std::snprintf(name, sizeof(name), "%08x", static_cast<unsigned>(random()));
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        // Linking through /proc/self/fd with AT_SYMLINK_FOLLOW names the open file. The link fails
        // with EEXIST rather than replacing another lab's file, so a collision retries with a new
        // token, up to 8 attempts.
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, OwnerFile(name).c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            token = name;
            lock = fd;
            return true;
        }
        const int linkError = errno;
        close(fd);
        if (linkError != EEXIST) {
            error =
                "cannot name the lock file " + OwnerFile(name) + ": " + std::strerror(linkError);
            return false;
        }
    }
    error = "no free lock file name";
    return false;
}

// Held while a lab clears what ended labs left: one cleaner at a time, so that none finds an
// ended lab's lock taken by another cleaner, takes it for a live lab and leaves its namespaces.
class CleanerLock {
public:
    CleanerLock() {
        mkdir(kOwnersFolder, 0755);
        // The lock is taken on the folder itself, apart from the locks on the owner files, and
        // retried on EINTR. If the folder cannot be opened, m_fd stays -1 and no lock is held.
        m_fd = open(kOwnersFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~CleanerLock() {
        if (m_fd >= 0)
            close(m_fd);
    }
    CleanerLock(const CleanerLock&) = delete;
    CleanerLock& operator=(const CleanerLock&) = delete;

private:
    int m_fd = -1;
};

// Removes the namespaces of every lab whose owner no longer holds its lock file, and the file.
void RemoveStaleNamespaces() {
    const CleanerLock cleaner;
    std::map<std::string, std::vector<std::string>> byOwner;
    for (const std::string& name : ListNamespaces()) {
        if (name.rfind(kNamePrefix, 0) != 0)
            continue;
        // sizeof counts the terminating null, so subtracting 1 gives the prefix length 6. For
        // example, "skvns-0a1b2c3d-icmp" gives rest "0a1b2c3d-icmp" and token "0a1b2c3d".
        const std::string rest = name.substr(sizeof(kNamePrefix) - 1);
        const std::string token = rest.substr(0, rest.find('-'));
        if (IsToken(token))
            byOwner[token].push_back(name);
    }
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(kOwnersFolder, ignored)) {
        if (IsToken(entry.path().filename().string()))
            byOwner[entry.path().filename().string()];
    }

    for (const auto& [token, names] : byOwner) {
        const std::string path = OwnerFile(token);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // ENOENT means no lock file exists, so the namespaces with that token have no owner and
        // are removed. Any other open error leaves them alone.
        if (fd < 0 && errno != ENOENT)
            continue;
        // LOCK_NB fails while the owning lab holds its lock. Getting the lock shows that every
        // descriptor holding it is closed, as happens when its process ended.
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);  // its lab still runs
            continue;
        }
        for (const std::string& name : names)
            RemoveNamespace(name);
        if (fd >= 0) {
            unlink(path.c_str());
            close(fd);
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
    RemoveStaleNamespaces();
    std::string token;
    if (MarkOwner(token, m_ownerLock, m_error)) {
        // For example, token "0a1b2c3d" gives prefix "skvns-0a1b2c3d-". If MarkOwner fails,
        // m_ownerLock stays -1 and AddNamespace refuses.
        m_prefix = kNamePrefix + token + "-";
        m_ownerFile = OwnerFile(token);
    }
}

NetnsLab::~NetnsLab() {
    // Namespaces are deleted in reverse order of creation, while the lock still marks them as
    // owned.
    for (auto it = m_namespaces.rbegin(); it != m_namespaces.rend(); ++it)
        RemoveNamespace(*it);
    if (m_ownerLock >= 0) {
        // The file is unlinked while still locked, so no cleaner can take its lock before it
        // disappears.
        unlink(m_ownerFile.c_str());
        close(m_ownerLock);
    }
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
    // m_error holds the full command line followed by ip's stderr and any failure text from
    // RunProgram.
    m_error += ": " + result.errors + result.failure;
    return false;
}

bool NetnsLab::AddNamespace(const std::string& suffix) {
    if (m_ownerLock < 0)
        return false;  // unmarked, it would look stale to every other lab; m_error says why
    const std::string name = Name(suffix);
    if (!Ip({"netns", "add", name}))
        return false;
    // The name is recorded as soon as the namespace exists, so the destructor deletes it even if
    // bringing lo up fails.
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
