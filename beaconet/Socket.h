#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>

#include "platform/fd/UniqueFd.h"

namespace beaconet {

// An IPv4 TCP socket owned by this object; closed when replaced or destroyed.
class Socket {
public:
    Socket() = default;
    ~Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // A fresh unconnected socket in place of the current one: 0, or a Winsock error number.
    int Create();
    // Resolves `host`, makes a fresh socket and connects it within `timeoutMs`: 0, or a
    // Winsock error number (the time-out one when the limit passed). On failure the object
    // holds no socket.
    int Connect(const char* host, int port, int timeoutMs);
    // 0 when a socket was closed, -1 when there was none.
    int Close();

    bool IsOpen() const { return m_fd.Valid(); }
    void SetReceiveTimeout(int milliseconds);
    // Sends all bytes; false on failure. A peer that has hung up never raises SIGPIPE.
    bool SendAll(const char* data, std::size_t size);
    // recv(): the byte count, 0 when the peer closed, -1 on an error or time-out.
    ssize_t Receive(char* buffer, std::size_t size);

private:
    int ConnectWithin(const sockaddr_in& address, int timeoutMs);

    platform::fd::UniqueFd m_fd;
};

}  // namespace beaconet
