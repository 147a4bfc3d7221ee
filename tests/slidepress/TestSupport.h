#pragma once
// Small helpers shared by the Slidepress tests.

#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempFiles.h"

namespace skvtest {

using TempDir = skvtest::TempFolder;

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A loopback TCP port that was free a moment ago.
inline int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

inline bool PortAccepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Moves the calling thread into a network namespace of its own with its loopback up, so that
// a server it starts on a port it picked cannot meet another test's server or client there.
// Threads and programs it starts afterwards share it. Needs root; returns why it could not.
inline std::string PrivateLoopback() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return std::string("unshare: ") + std::strerror(errno);
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::string("socket: ") + std::strerror(errno);
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string problem;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        problem = std::string("loopback flags: ") + std::strerror(errno);
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) {
            problem = std::string("loopback up: ") + std::strerror(errno);
        }
    }
    ::close(fd);
    return problem;
}

// A small tmpfs mounted over a folder in a mount namespace of the calling thread's own, so
// that nobody else sees it; needs root. Problem() says why it could not be mounted.
class SmallTmpfs {
public:
    SmallTmpfs(const std::filesystem::path& folder, const std::string& size) : m_folder(folder) {
        std::filesystem::create_directories(folder);
        if (::unshare(CLONE_NEWNS) != 0) {
            m_problem = std::string("unshare: ") + std::strerror(errno);
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_problem = std::string("private mounts: ") + std::strerror(errno);
        } else if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           ("size=" + size).c_str()) != 0) {
            m_problem = std::string("mount: ") + std::strerror(errno);
        }
    }
    ~SmallTmpfs() {
        if (m_problem.empty()) {
            ::umount2(m_folder.c_str(), MNT_DETACH);
        }
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    const std::string& Problem() const { return m_problem; }

private:
    std::filesystem::path m_folder;
    std::string m_problem;
};

// The names in a folder, sorted.
inline std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What a folder holds after a copy over an earlier one of the same names.
struct ReplacedFiles {
    int newer = 0;                    // files that hold the new bytes
    int older = 0;                    // files that still hold the earlier bytes
    std::vector<std::string> faults;  // missing, torn or unexpected files
};

// `expected` maps each name to its earlier and its new bytes. Every name must hold one of
// them whole, and no other file may be in the folder. Empty earlier bytes: the name was not
// there before, and may still be missing (counted as older).
inline ReplacedFiles CompareReplaced(
    const std::filesystem::path& folder,
    const std::map<std::string, std::pair<std::string, std::string>>& expected) {
    ReplacedFiles result;
    for (const auto& [name, bytes] : expected) {
        const auto path = folder / name;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path))) {
            if (bytes.first.empty()) {
                ++result.older;
            } else {
                result.faults.push_back(name + " is missing");
            }
            continue;
        }
        const std::string held = ReadAll(path);
        if (held == bytes.second) {
            ++result.newer;
        } else if (held == bytes.first) {
            ++result.older;
        } else {
            result.faults.push_back(name + " holds " + std::to_string(held.size()) +
                                    " bytes of neither");
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (expected.count(name) == 0) {
            result.faults.push_back("left over: " + name);
        }
    }
    return result;
}

// True when some file in the folder has exactly `size` bytes.
inline bool FolderHoldsFileOfSize(const std::filesystem::path& folder, std::uintmax_t size) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec) && entry.file_size(ec) == size) {
            return true;
        }
    }
    return false;
}

// Processes (zombies aside) whose command line names the folder.
inline std::vector<int> ProcessesUsing(const std::filesystem::path& folder) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string cmdline = ReadAll(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        const std::string stat = ReadAll(entry.path() / "stat");
        const auto close = stat.rfind(')');
        const bool zombie =
            close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
        if (!zombie && cmdline.find(folder.string()) != std::string::npos) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// The paths of the unix sockets the processes hold, as the kernel lists them.
inline std::set<std::string> UnixSocketPaths(const std::vector<int>& pids) {
    std::set<std::string> inodes;
    for (int pid : pids) {
        std::error_code ec;
        const auto fds = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
        for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code link;
            const std::string target = std::filesystem::read_symlink(it->path(), link).string();
            if (!link && target.rfind("socket:[", 0) == 0) {
                inodes.insert(target.substr(8, target.size() - 9));
            }
        }
    }
    std::set<std::string> paths;
    std::istringstream table(ReadAll("/proc/net/unix"));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        if (f.size() >= 8 && inodes.count(f[6]) != 0 && f[7][0] == '/') {
            paths.insert(f[7]);
        }
    }
    return paths;
}

}  // namespace skvtest
