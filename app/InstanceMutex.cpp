/*
 * Claims a machine-wide name by binding a UNIX socket to an abstract address. The bound socket is
 * kept in m_socket while the name is held, and Close or a new Create releases it.
 */
#include "app/InstanceMutex.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace tavex::pathwick {

CInstanceMutex::~CInstanceMutex() = default;

CInstanceMutex::Outcome CInstanceMutex::Create(const std::string& name) {
    Close();
    ::platform::fd::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        return Outcome::eFailed;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the name lives in the abstract namespace, not in a folder.
    const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), size) == 0) {
        m_socket = std::move(socket);
        return Outcome::eCreated;
    }
    return errno == EADDRINUSE ? Outcome::eAlreadyExists : Outcome::eFailed;
}

void CInstanceMutex::Close() {
    m_socket.Reset();
}

}  // namespace tavex::pathwick
