// Socket failures reach callers as the Winsock error numbers they expect.
#include "beaconet/SocketError.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

namespace {

// Checks that the library's socket error translation gives callers Winsock numbers, first for
// errno values from socket calls and then for getaddrinfo failures. Each table entry is fed
// through the conversion function, and the failing input is printed with the mismatch.
TEST(BeaconetSocketErrors, ErrnoValuesMapToWinsockNumbers) {
    const struct {
        int error;
        int wsa;
    } cases[] = {
        {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},  {ENETUNREACH, 10051},
        {EHOSTUNREACH, 10065}, {ECONNRESET, 10054}, {EADDRNOTAVAIL, 10049},
        {EMFILE, 10024},       {ENOBUFS, 10055},    {EPROTO, 10107},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(beaconet::WsaErrorFromErrno(c.error), c.wsa) << c.error;
    }
}

TEST(BeaconetSocketErrors, ResolverFailuresMapToWinsockNumbers) {
    const struct {
        int eai;
        int savedErrno;
        int wsa;
    } cases[] = {
        {EAI_NONAME, 0, 11001}, {EAI_AGAIN, 0, 11002},          {EAI_FAIL, 0, 11003},
        {EAI_NODATA, 0, 11004}, {EAI_SYSTEM, ETIMEDOUT, 10060},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(beaconet::WsaErrorFromResolver(c.eai, c.savedErrno), c.wsa) << c.eai;
    }
}

}  // namespace
