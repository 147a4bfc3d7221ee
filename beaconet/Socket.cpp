/*
 * Wraps a POSIX IPv4 TCP socket and reports failures as Windows-style socket error numbers through
 * the SocketError helpers. Connect resolves the host, recreates the socket and runs a non-blocking
 * connect bounded by a time limit, then switches back to blocking mode. A failed connect closes
 * the socket again. Sends and receives retry when a signal interrupts them, and SendAll uses
 * MSG_NOSIGNAL so a peer that hung up yields an error instead of SIGPIPE.
 */
#include "beaconet/Socket.h"

#include "beaconet/SocketError.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace beaconet {

namespace {

// Lets unique_ptr call freeaddrinfo on every return path.
struct AddrInfoDeleter {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

}  // namespace

int Socket::Create() {
    Close();
    // SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
    m_fd.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    return m_fd ? 0 : WsaErrorFromErrno(errno);
}

int Socket::Connect(const char* host, int port, int timeoutMs) {
    Close();
    if (host == nullptr || *host == '\0') {
        return kWsaHostNotFound;
    }
    // Ports outside 0..65535 would not fit the 16-bit sin_port.
    if (port < 0 || port > 65535) {
        return kWsaEInval;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    // errno is cleared so WsaErrorFromResolver sees only an errno set by this lookup.
    errno = 0;
    const int resolved = ::getaddrinfo(host, nullptr, &hints, &found);
    if (resolved != 0) {
        return WsaErrorFromResolver(resolved, errno);
    }
    std::unique_ptr<addrinfo, AddrInfoDeleter> addresses(found);
    sockaddr_in address{};
    // Only the first address found is used; the AF_INET hint makes it a sockaddr_in.
    std::memcpy(&address, addresses->ai_addr, sizeof address);
    // Set here because getaddrinfo was given no service.
    address.sin_port = htons(static_cast<uint16_t>(port));

    // Created only after the lookup, so a resolve failure leaves no socket open.
    const int created = Create();
    if (created != 0) {
        return created;
    }
    const int error = ConnectWithin(address, timeoutMs);
    if (error != 0) {
        Close();
    }
    return error;
}

int Socket::ConnectWithin(const sockaddr_in& address, int timeoutMs) {
    // Without blocking, so an address that drops packets costs at most the time limit.
    const int flags = ::fcntl(m_fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(m_fd.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return WsaErrorFromErrno(errno);
    }
    if (::connect(m_fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect; poll then waits for the
        // result.
        if (errno != EINPROGRESS) {
            return WsaErrorFromErrno(errno);
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The remaining time is recomputed on each pass, so an EINTR wake-up cannot extend the
            // limit. A timeoutMs of 0 or less times out at once.
            if (left.count() <= 0) {
                return kWsaETimedOut;
            }
            // Writable means the connect finished, successfully or not; SO_ERROR tells which.
            pollfd entry{m_fd.Get(), POLLOUT, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR) {
                return WsaErrorFromErrno(errno);
            }
            if (ready > 0) {
                break;
            }
        }
        int code = 0;
        socklen_t length = sizeof code;
        if (::getsockopt(m_fd.Get(), SOL_SOCKET, SO_ERROR, &code, &length) != 0) {
            code = errno;
        }
        if (code != 0) {
            return WsaErrorFromErrno(code);
        }
    }
    // Sends and receives block again, bounded by the receive time-out.
    return ::fcntl(m_fd.Get(), F_SETFL, flags) == 0 ? 0 : WsaErrorFromErrno(errno);
}

// -1 both when no socket is open and when closing fails.
int Socket::Close() {
    if (!m_fd) {
        return -1;
    }
    return m_fd.Close() == 0 ? 0 : -1;
}

void Socket::SetReceiveTimeout(int milliseconds) {
    if (!m_fd) {
        return;
    }
    timeval timeout{};
    timeout.tv_sec = milliseconds / 1000;
    // e.g. 2500 ms gives 2 s and 500000 µs.
    timeout.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    ::setsockopt(m_fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

bool Socket::SendAll(const char* data, std::size_t size) {
    while (size > 0) {
        // send may write only part of the buffer; the loop advances by what was sent.
        const ssize_t sent = ::send(m_fd.Get(), data, size, MSG_NOSIGNAL);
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
        const ssize_t received = ::recv(m_fd.Get(), buffer, size, 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        // 0 means the peer hung up; a time-out from SO_RCVTIMEO shows as -1.
        return received < 0 ? -1 : received;
    }
}

}  // namespace beaconet
