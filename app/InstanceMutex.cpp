#include "app/InstanceMutex.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace tavex::pathwick {

CInstanceMutex::~CInstanceMutex() {
    Close();
}

CInstanceMutex::Outcome CInstanceMutex::Create(const std::string& name) {
    Close();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Outcome::eFailed;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the name lives in the abstract namespace, not in a folder.
    const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
        m_fd = fd;
        return Outcome::eCreated;
    }
    const int error = errno;
    ::close(fd);
    return error == EADDRINUSE ? Outcome::eAlreadyExists : Outcome::eFailed;
}

void CInstanceMutex::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace tavex::pathwick
