/*
 * Exercises ICMP echo, TCP reachability probing and IPv4 name resolution, both on loopback and
 * inside a private network namespace whose peer never answers. Tests that need a socket kind or a
 * namespace the environment forbids skip themselves instead of failing. Work inside the namespace
 * runs through RunInside, so its sockets are created on a thread that has joined that namespace.
 */
#include "platform/icmp/Icmp.h"
#include "platform/icmp/TcpProbe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/DeadPeerNamespace.h"

using namespace tavex::platform::icmp;

namespace {

using skvtest::DeadPeerNamespace;

in_addr Address(const char* text) {
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return address;
}

class IcmpKinds : public ::testing::TestWithParam<IcmpEcho::Kind> {};

TEST_P(IcmpKinds, LoopbackAnswersEveryEcho) {
    int error = 0;
    // Each socket kind is tried in turn; a kind the system refuses skips the test and reports the
    // errno from Open.
    auto echo = IcmpEcho::Open(error, GetParam());
    if (!echo)
        GTEST_SKIP() << "this kind of ICMP socket is not allowed here, errno " << error;
    for (int i = 0; i < 3; ++i) {
        EchoReply reply;
        ASSERT_TRUE(
            echo->SendEcho(Address("127.0.0.1"), std::chrono::milliseconds(1000), reply, error))
            << error;
        EXPECT_EQ(reply.source.s_addr, Address("127.0.0.1").s_addr);
        // The echo sent carries no data, so a matching reply reports zero data bytes.
        EXPECT_EQ(reply.dataSize, 0u);
        // The round trip must be shorter than the one-second wait allowed for it.
        EXPECT_LT(reply.roundTripMs, 1000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, IcmpKinds,
                         ::testing::Values(IcmpEcho::Kind::Automatic, IcmpEcho::Kind::Datagram,
                                           IcmpEcho::Kind::Raw));

TEST(Icmp, SilentAddressTimesOut) {
    DeadPeerNamespace ns;
    if (!ns.Ok())
        GTEST_SKIP() << "cannot create a network namespace here";
    bool sent = false;
    int error = 0;
    // RunInside returns false only when the thread could not join the namespace. A failed Open
    // leaves sent false with Open's error, which the ETIMEDOUT check below then catches.
    ASSERT_TRUE(ns.RunInside([&] {
        auto echo = IcmpEcho::Open(error);
        if (!echo)
            return;
        EchoReply reply;
        // The dead address sits on the namespace's own link, so the request goes out and nothing
        // answers within 300 ms.
        sent = echo->SendEcho(Address(DeadPeerNamespace::DeadAddress()),
                              std::chrono::milliseconds(300), reply, error);
    }));
    EXPECT_FALSE(sent);
    EXPECT_EQ(error, ETIMEDOUT);
}

TEST(Icmp, DatagramEchoWhereTheNamespaceAllowsIt) {
    DeadPeerNamespace ns;
    if (!ns.Ok())
        GTEST_SKIP() << "cannot create a network namespace here";
    // Widens the ping group range only inside the namespace, so datagram ICMP sockets become
    // allowed there without touching the host.
    ASSERT_EQ(ns.Exec("sysctl -q -w net.ipv4.ping_group_range='0 2147483647'"), 0);
    bool opened = false, answered = false;
    ASSERT_TRUE(ns.RunInside([&] {
        int error = 0;
        auto echo = IcmpEcho::Open(error, IcmpEcho::Kind::Datagram);
        if (!echo)
            return;
        // IsRaw being false proves a datagram socket was opened rather than a raw one.
        opened = !echo->IsRaw();
        EchoReply reply;
        answered =
            echo->SendEcho(Address("127.0.0.1"), std::chrono::milliseconds(1000), reply, error);
    }));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(answered);
}

// A listening TCP socket on a free loopback port; the port is closed again with Close.
class LoopbackListener {
public:
    LoopbackListener() : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr = Address("127.0.0.1");
        socklen_t length = sizeof address;
        // The port stays 0 if any of bind, listen or getsockname fails, which the test checks.
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(m_fd, 4) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~LoopbackListener() { Close(); }
    // Safe to call twice, because the descriptor is set to -1 after closing.
    void Close() {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }
    std::uint16_t Port() const { return m_port; }

private:
    int m_fd;
    std::uint16_t m_port = 0;
};

TEST(TcpProbe, AnAcceptingOrARefusingHostIsReachable) {
    LoopbackListener listener;
    ASSERT_NE(listener.Port(), 0);
    // Starting from -1 shows that the probe writes 0 on success.
    int error = -1;
    EXPECT_TRUE(
        ProbeTcpPort(Address("127.0.0.1"), listener.Port(), std::chrono::seconds(2), error));
    EXPECT_EQ(error, 0);
    // With the listener closed, loopback refuses the connect. That refusal still proves the host
    // is reachable, so the probe succeeds.
    listener.Close();
    error = -1;
    EXPECT_TRUE(
        ProbeTcpPort(Address("127.0.0.1"), listener.Port(), std::chrono::seconds(2), error));
    EXPECT_EQ(error, 0);
}

TEST(TcpProbe, SilentAddressTimesOut) {
    DeadPeerNamespace ns;
    if (!ns.Ok())
        GTEST_SKIP() << "cannot create a network namespace here";
    bool answered = true;
    int error = 0;
    ASSERT_TRUE(ns.RunInside([&] {
        // Port 80 on the silent peer gets no answer at all, so the probe must end at its 300 ms
        // limit.
        answered = ProbeTcpPort(Address(DeadPeerNamespace::DeadAddress()), 80,
                                std::chrono::milliseconds(300), error);
    }));
    EXPECT_FALSE(answered);
    EXPECT_EQ(error, ETIMEDOUT);
}

TEST(Icmp, ResolvesDottedAndNamedHosts) {
    in_addr address{};
    EXPECT_TRUE(ResolveIPv4("127.0.0.1", address));
    EXPECT_EQ(address.s_addr, Address("127.0.0.1").s_addr);
    EXPECT_TRUE(ResolveIPv4("localhost", address));
    // An empty name fails, and so does a name under the reserved .invalid domain.
    EXPECT_FALSE(ResolveIPv4("", address));
    EXPECT_FALSE(ResolveIPv4("no-such-host.invalid", address));
}

}  // namespace
