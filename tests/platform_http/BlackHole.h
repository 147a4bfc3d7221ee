#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "tests/support/LoopbackListener.h"

// A loopback listener that never accepts, its one-place queue already taken: a connection
// to it hangs in the handshake.
class BlackHole {
public:
    BlackHole() {
        const auto listener = skvtest::ListenOnLoopback(0);
        m_listen = listener.socket;
        m_port = listener.port;
        const sockaddr_in address = skvtest::LoopbackAddress(m_port);
        m_filler = socket(AF_INET, SOCK_STREAM, 0);
        connect(m_filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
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
