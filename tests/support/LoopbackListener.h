#pragma once

// A TCP socket listening on a free port of 127.0.0.1, for servers that tests and benchmarks
// run in-process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

namespace skvtest {

// The address of a port on 127.0.0.1.
inline sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

struct LoopbackListener {
    int socket = -1;  // owned by the caller
    std::uint16_t port = 0;
};

// Binds a new socket to a free loopback port and listens with the given backlog.
inline LoopbackListener ListenOnLoopback(int backlog) {
    LoopbackListener listener;
    listener.socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = LoopbackAddress(0);
    socklen_t size = sizeof address;
    ::bind(listener.socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener.socket, backlog);
    ::getsockname(listener.socket, reinterpret_cast<sockaddr*>(&address), &size);
    listener.port = ntohs(address.sin_port);
    return listener;
}

}  // namespace skvtest
