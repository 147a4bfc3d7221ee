/*
 * Checks ParseEchoReply on hand-built packets. Helpers build an echo message and can prefix an
 * IPv4 header, and a table of cases states whether the parser should accept each packet and what
 * data size it reports. Raw packets carry the IPv4 header and are matched by identifier. Packets
 * for datagram sockets start directly at the ICMP header.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/icmp/Icmp.h"

using tavex::platform::icmp::ParseEchoReply;

namespace {

// An echo reply (type 0) with identifier 0x1234, sequence 7 and the given data bytes.
std::vector<unsigned char> Echo(unsigned char type = 0, std::uint16_t sequence = 7,
                                std::size_t data = 4) {
    // Builds the 8-byte header: type, a zero code, a zero checksum, the identifier bytes, then the
    // sequence high byte first.
    std::vector<unsigned char> packet = {type,
                                         0,
                                         0,
                                         0,
                                         0x12,
                                         0x34,
                                         static_cast<unsigned char>(sequence >> 8),
                                         static_cast<unsigned char>(sequence)};
    // Appends the data bytes after the 8-byte header; data 4 gives a 12-byte packet.
    packet.resize(8 + data, 'x');
    return packet;
}

// The echo behind an IPv4 header of `words` 32-bit words.
std::vector<unsigned char> WithHeader(unsigned words, std::vector<unsigned char> echo) {
    // A header length of zero gives no header at all.
    std::vector<unsigned char> datagram(words * 4u, 0);
    if (!datagram.empty())
        datagram[0] = static_cast<unsigned char>(0x40 | words);
    datagram.insert(datagram.end(), echo.begin(), echo.end());
    return datagram;
}

TEST(EchoReply, ParsesOnlyTheReplyAskedFor) {
    struct Case {
        const char* what;
        std::vector<unsigned char> datagram;
        bool raw;
        std::uint16_t identifier;
        bool reply;
        std::uint32_t dataSize;
    };
    const Case cases[] = {
        {"datagram socket reply", Echo(), false, 0, true, 4},
        {"datagram socket, identifier left to the kernel", Echo(0, 7, 0), false, 0x9999, true, 0},
        {"raw reply", WithHeader(5, Echo()), true, 0x1234, true, 4},
        {"raw reply with header options", WithHeader(7, Echo(0, 7, 1)), true, 0x1234, true, 1},
        {"raw reply to another identifier", WithHeader(5, Echo()), true, 0x4321, false, 0},
        {"another sequence", Echo(0, 8), false, 0, false, 0},
        {"an echo request", Echo(8), false, 0, false, 0},
        {"shorter than an ICMP header", {0, 0, 0, 0, 0x12, 0x34, 0}, false, 0, false, 0},
        {"header longer than the datagram", WithHeader(15, {}), true, 0x1234, false, 0},
        {"header length below an IPv4 header's",
         [] {
             auto d = WithHeader(5, Echo());
             d[0] = 0x00;  // read as an echo reply, the IPv4 header itself would match
             d[4] = 0x12, d[5] = 0x34, d[6] = 0, d[7] = 7;
             return d;
         }(),
         true, 0x1234, false, 0},
    };
    for (const Case& c : cases) {
        // 99 is a marker: a rejected packet must leave the size untouched.
        std::uint32_t size = 99;
        EXPECT_EQ(
            ParseEchoReply(c.datagram.data(), c.datagram.size(), c.raw, c.identifier, 7, size),
            c.reply)
            << c.what;
        EXPECT_EQ(size, c.reply ? c.dataSize : 99u) << c.what;
    }
}

}  // namespace
