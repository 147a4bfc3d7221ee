// One datagram read from the ICMP echo socket. The first byte picks a raw or a datagram
// socket; the identifier and sequence asked for are those the datagram carries when the
// second byte is even, so that matching replies are reached, and other numbers otherwise.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "platform/icmp/Icmp.h"

using skv_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const bool raw = (data[0] & 1) != 0;
    const bool matching = (data[1] & 1) == 0;
    const unsigned char* datagram = data + 2;
    const std::size_t length = size - 2;

    std::uint16_t identifier = 0x1234;
    std::uint16_t sequence = 7;
    const std::size_t offset = raw && length > 0 ? (datagram[0] & 0x0f) * 4u : 0;
    if (matching && length >= offset + 8) {
        identifier = static_cast<std::uint16_t>((datagram[offset + 4] << 8) | datagram[offset + 5]);
        sequence = static_cast<std::uint16_t>((datagram[offset + 6] << 8) | datagram[offset + 7]);
    }
    std::uint32_t dataSize = 0xffffffff;
    if (tavex::platform::icmp::ParseEchoReply(datagram, length, raw, identifier, sequence,
                                              dataSize)) {
        Check(dataSize <= length - 8, "more echo data than the datagram holds");
        Check(!raw || dataSize <= length - 28, "a raw reply without room for its IPv4 header");
        Check(datagram[raw ? offset : 0] == 0, "a reply that is not of the echo reply type");
    } else {
        Check(dataSize == 0xffffffff, "the data size changed for a datagram that is no reply");
    }
    return 0;
}
