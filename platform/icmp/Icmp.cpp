/*
 * Sends IPv4 ICMP echo requests, waits for the matching reply, and resolves host text to an
 * address. Open prefers a datagram ICMP socket, whose kernel picks and filters the echo
 * identifier, and can fall back to a raw socket, which gets an identifier made here and receives
 * the IPv4 header in front of each message. SendEcho sends an 8-byte request with a rising
 * sequence number, then polls until the deadline, skipping every datagram that fails
 * ParseEchoReply or comes from another host.
 */
#include "platform/icmp/Icmp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace tavex::platform::icmp {

namespace {

using ::platform::fd::UniqueFd;

// Internet checksum: big-endian 16-bit words are summed, carries are folded back in, and the
// result is inverted. For 08 00 00 00 00 01 00 01 the words sum to 0x0802, which gives 0xF7FD; an
// odd last byte counts as the high half of a word.
std::uint16_t Checksum(const unsigned char* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2)
        sum += (data[i] << 8) | data[i + 1];
    if (length % 2 != 0)
        sum += data[length - 1] << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Mixes the process id with a per-process counter, modulo 2^16, so that raw sockets opened one
// after another, here or in other processes, tend to get different identifiers.
std::uint16_t NextRawIdentifier() {
    static std::atomic<std::uint16_t> counter{0};
    return static_cast<std::uint16_t>(getpid() * 31 + counter.fetch_add(1) * 7919);
}

}  // namespace

bool ParseEchoReply(const unsigned char* datagram, std::size_t size, bool raw,
                    std::uint16_t identifier, std::uint16_t sequence, std::uint32_t& dataSize) {
    std::size_t offset = 0;
    if (raw) {
        if (size < 20)
            return false;
        // The low nibble of the first byte is the header length in 32-bit words: 0x45 gives 20
        // bytes, so the ICMP message starts at byte 20.
        offset = static_cast<std::size_t>(datagram[0] & 0x0f) * 4;
        if (offset < 20)
            return false;  // no IPv4 header is that short
    }
    if (size < offset + 8)
        return false;
    const unsigned char* icmp = datagram + offset;
    const std::uint16_t id = static_cast<std::uint16_t>((icmp[4] << 8) | icmp[5]);
    const std::uint16_t seq = static_cast<std::uint16_t>((icmp[6] << 8) | icmp[7]);
    // A datagram socket's identifier is rewritten by the kernel and already filtered.
    if (icmp[0] != ICMP_ECHOREPLY || seq != sequence || (raw && id != identifier))
        return false;
    // Everything after the 8-byte ICMP header is echo data, so a 28-byte raw datagram with a
    // 20-byte IP header has 0 data bytes.
    dataSize = static_cast<std::uint32_t>(size - offset - 8);
    return true;
}

bool ResolveIPv4(const std::string& host, in_addr& address) {
    if (host.empty())
        return false;
    // A dotted literal needs no lookup. Other text goes to getaddrinfo, limited to IPv4; the first
    // result is copied before the list is freed.
    if (inet_pton(AF_INET, host.c_str(), &address) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

IcmpEcho::IcmpEcho(UniqueFd socket, bool raw, std::uint16_t identifier)
    : m_socket(std::move(socket)), m_raw(raw), m_identifier(identifier) {}

IcmpEcho::~IcmpEcho() = default;

std::unique_ptr<IcmpEcho> IcmpEcho::Open(int& error, Kind kind) {
    error = 0;
    if (kind != Kind::Raw) {
        UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
        if (socket) {
            // The kernel uses the bound "port" as the echo identifier and delivers only
            // replies carrying it.
            sockaddr_in local{};
            // Port 0 leaves the choice to the kernel, and getsockname reads back the identifier it
            // picked, which is then converted to host order.
            local.sin_family = AF_INET;
            socklen_t size = sizeof local;
            if (bind(socket.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&local), &size) == 0) {
                return std::unique_ptr<IcmpEcho>(
                    new IcmpEcho(std::move(socket), false, ntohs(local.sin_port)));
            }
        }
        // Reached when socket, bind or getsockname failed. With Automatic, this code is replaced
        // by the result of the raw attempt below.
        error = errno;
        if (kind == Kind::Datagram)
            return nullptr;
    }
    UniqueFd socket(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!socket) {
        error = errno;
        return nullptr;
    }
    error = 0;
    return std::unique_ptr<IcmpEcho>(new IcmpEcho(std::move(socket), true, NextRawIdentifier()));
}

bool IcmpEcho::SendEcho(in_addr destination, std::chrono::milliseconds timeout, EchoReply& reply,
                        int& error) {
    error = 0;
    // Pre-increment: the first echo carries sequence 1, and after 65535 the sequence wraps to 0.
    const std::uint16_t sequence = ++m_sequence;
    unsigned char packet[8] = {ICMP_ECHO, 0, 0, 0};
    packet[4] = static_cast<unsigned char>(m_identifier >> 8);
    packet[5] = static_cast<unsigned char>(m_identifier);
    packet[6] = static_cast<unsigned char>(sequence >> 8);
    packet[7] = static_cast<unsigned char>(sequence);
    // The checksum is computed while bytes 2 and 3 are still zero, then stored big-endian in them.
    const std::uint16_t sum = Checksum(packet, sizeof packet);
    packet[2] = static_cast<unsigned char>(sum >> 8);
    packet[3] = static_cast<unsigned char>(sum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = destination;
    // The clock starts before sendto, so both the deadline and the round trip include the send.
    const auto start = std::chrono::steady_clock::now();
    if (sendto(m_socket.Get(), packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to) != static_cast<ssize_t>(sizeof packet)) {
        error = errno;
        return false;
    }
    const auto deadline = start + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Only a negative remainder ends the wait. Exactly 0 still polls once without blocking, so
        // a reply that is already queued is taken.
        if (left.count() < 0)
            break;
        pollfd fd{m_socket.Get(), POLLIN, 0};
        const int n = poll(&fd, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0)
            break;
        unsigned char buffer[1500];
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = recvfrom(m_socket.Get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            // A datagram socket reports ICMP errors for its echo this way; keep waiting for a
            // real reply until the time-out, as an unreachable answer is not an echo.
            if (errno == EHOSTUNREACH || errno == ENETUNREACH || errno == ECONNREFUSED)
                continue;
            error = errno;
            return false;
        }
        std::uint32_t dataSize = 0;
        // Replies to another sequence, another identifier on a raw socket, other ICMP types and
        // answers from another host are skipped, and the wait goes on.
        if (!ParseEchoReply(buffer, static_cast<std::size_t>(got), m_raw, m_identifier, sequence,
                            dataSize) ||
            from.sin_addr.s_addr != destination.s_addr) {
            continue;
        }
        reply.source = from.sin_addr;
        reply.dataSize = dataSize;
        // The round trip is counted in whole milliseconds and truncated, so a fast reply reports
        // 0.
        reply.roundTripMs =
            static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count());
        return true;
    }
    error = ETIMEDOUT;
    return false;
}

}  // namespace tavex::platform::icmp
