/*
 * Removes the suite's single-instance sockets that a killed run leaves in a shared folder. The
 * constructor records the current user's OSL_PIPE_<uid>_ sockets there. The destructor lists them
 * again, and it deletes a new name only when /proc/net/unix shows nothing bound to that path and a
 * connect to it is refused.
 */
#include "platform/office/OfficePipes.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/fd/UniqueFd.h"

namespace platform::office {

namespace fs = std::filesystem;
using platform::fd::UniqueFd;

namespace {

// The paths the sockets of the machine are bound to, as the kernel lists them.
std::set<std::string> BoundPaths() {
    std::set<std::string> paths;
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string field;
        std::string path;
        // The path is the eighth whitespace-separated column; lines with fewer columns leave it
        // empty, and abstract names, which the kernel shows starting with '@', fail the '/' test.
        for (int i = 0; i < 8 && fields >> field; ++i) {
            if (i == 7) {
                path = field;
            }
        }
        if (!path.empty() && path[0] == '/') {
            paths.insert(path);
        }
    }
    return paths;
}

// True unless a connect is refused: a path too long to try counts as live.
bool Listening(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) {
        return true;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        return true;
    }
    // Any error other than ECONNREFUSED, for example ENOENT when the path has vanished, also
    // counts as live, so only a refused connect leads to removal.
    return ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
               0 ||
           errno != ECONNREFUSED;
}

}  // namespace

OfficePipeSweep::OfficePipeSweep(fs::path folder)
    : m_folder(std::move(folder)), m_before(Sockets(m_folder)) {}

OfficePipeSweep::~OfficePipeSweep() {
    std::set<std::string> added;
    for (const auto& name : Sockets(m_folder)) {
        if (m_before.count(name) == 0) {
            added.insert(name);
        }
    }
    if (added.empty()) {
        return;
    }
    const auto bound = BoundPaths();
    for (const auto& name : added) {
        const fs::path path = m_folder / name;
        if (bound.count(path.string()) == 0 && !Listening(path)) {
            std::error_code ec;
            fs::remove(path, ec);
        }
    }
}

std::set<std::string> OfficePipeSweep::Sockets(const fs::path& folder) {
    std::set<std::string> names;
    const uid_t uid = ::getuid();
    const std::string prefix = "OSL_PIPE_" + std::to_string(uid) + "_";
    std::error_code ec;
    // A directory error ends the scan with the names found so far; lstat does not follow a
    // symlink, and only sockets owned by this uid are counted.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        struct stat info {};
        if (name.rfind(prefix, 0) == 0 && ::lstat(it->path().c_str(), &info) == 0 &&
            S_ISSOCK(info.st_mode) && info.st_uid == uid) {
            names.insert(name);
        }
    }
    return names;
}

}  // namespace platform::office
