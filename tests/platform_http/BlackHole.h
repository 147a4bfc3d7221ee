#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// A loopback listener that never accepts, its one-place queue already taken: a connection
// to it hangs in the handshake.
class BlackHole {
public:
    BlackHole() {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listen, 0);
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_filler = socket(AF_INET, SOCK_STREAM, 0);
        connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~BlackHole() {
        close(m_filler);
        close(m_listen);
    }
    std::uint16_t Port() const { return m_port; }

private:
    int m_listen;
    int m_filler;
    std::uint16_t m_port;
};
