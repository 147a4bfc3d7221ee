#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/fd/UniqueFd.h"

namespace tavex::platform::icmp {

struct EchoReply {
    in_addr source{};               // who answered
    std::uint32_t dataSize = 0;     // bytes of echo data in the reply
    std::uint32_t roundTripMs = 0;  // from sending to the reply
};

// One ICMP echo endpoint. Replies are matched by identifier, sequence number and source.
class IcmpEcho {
public:
    enum class Kind { Automatic, Datagram, Raw };

    // Opens a datagram ICMP socket, falling back to a raw one (Automatic); nullptr and an errno
    // code in error when neither could be opened.
    static std::unique_ptr<IcmpEcho> Open(int& error, Kind kind = Kind::Automatic);
    ~IcmpEcho();
    IcmpEcho(const IcmpEcho&) = delete;
    IcmpEcho& operator=(const IcmpEcho&) = delete;

    // Sends one echo request without payload to destination and waits up to timeout for its
    // reply. false and an errno code (ETIMEDOUT when nothing matching came back) otherwise.
    bool SendEcho(in_addr destination, std::chrono::milliseconds timeout, EchoReply& reply,
                  int& error);
    bool IsRaw() const { return m_raw; }

private:
    IcmpEcho(::platform::fd::UniqueFd socket, bool raw, std::uint16_t identifier);

    ::platform::fd::UniqueFd m_socket;
    bool m_raw;
    std::uint16_t m_identifier;
    std::uint16_t m_sequence = 0;
};

// Reads one received datagram, which starts with the IPv4 header on a raw socket: true and
// the size of its echo data when it is the echo reply to `sequence` (and, on a raw socket, to
// `identifier`; a datagram socket's kernel already filtered the identifier).
bool ParseEchoReply(const unsigned char* datagram, std::size_t size, bool raw,
                    std::uint16_t identifier, std::uint16_t sequence, std::uint32_t& dataSize);

// Resolves a host name or dotted address to its first IPv4 address.
bool ResolveIPv4(const std::string& host, in_addr& address);

}  // namespace tavex::platform::icmp
