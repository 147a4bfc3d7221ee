#include "beaconet/Socket.h"

#include "beaconet/SocketError.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace beaconet {

namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

}  // namespace

int Socket::Create() {
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return m_fd >= 0 ? 0 : WsaErrorFromErrno(errno);
}

int Socket::Connect(const char* host, int port) {
    Close();
    if (host == nullptr || *host == '\0') {
        return kWsaHostNotFound;
    }
    if (port < 0 || port > 65535) {
        return kWsaEInval;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    errno = 0;
    const int resolved = ::getaddrinfo(host, nullptr, &hints, &found);
    if (resolved != 0) {
        return WsaErrorFromResolver(resolved, errno);
    }
    std::unique_ptr<addrinfo, AddrInfoDeleter> addresses(found);
    sockaddr_in address{};
    std::memcpy(&address, addresses->ai_addr, sizeof address);
    address.sin_port = htons(static_cast<uint16_t>(port));

    const int created = Create();
    if (created != 0) {
        return created;
    }
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int failure = errno;
        if (failure == EINTR) {
            // A signal caught by the calling program ends the wait, not the connection,
            // which goes on by itself: wait for its outcome.
            failure = AwaitConnection();
        }
        if (failure == 0) {
            return 0;
        }
        const int error = WsaErrorFromErrno(failure);
        Close();
        return error;
    }
    return 0;
}

int Socket::AwaitConnection() {
    pollfd ready{m_fd, POLLOUT, 0};
    while (::poll(&ready, 1, -1) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return errno;
    }
    return error;
}

int Socket::Close() {
    if (m_fd < 0) {
        return -1;
    }
    const int result = ::close(m_fd);
    m_fd = -1;
    return result == 0 ? 0 : -1;
}

void Socket::SetReceiveTimeout(int milliseconds) {
    if (m_fd < 0) {
        return;
    }
    timeval timeout{};
    timeout.tv_sec = milliseconds / 1000;
    timeout.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

bool Socket::SendAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(m_fd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

ssize_t Socket::Receive(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t received = ::recv(m_fd, buffer, size, 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        return received < 0 ? -1 : received;
    }
}

}  // namespace beaconet
