// The kernel's IPv4 route table (/proc/net/route) read for an adapter's default gateway. The
// first byte picks the adapter asked about: one of a few usual names, or the first name of
// the table.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/netcfg/AddressCommands.h"

using skv_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string table(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string adapter;
    switch (data[0] % 4) {
        case 0:
            adapter = "eth0";
            break;
        case 1:
            adapter = "wlan0";
            break;
        case 2:
            adapter = "";
            break;
        default: {
            // The first field of the second line, as the kernel's first route names it.
            std::istringstream lines(table);
            std::string line;
            std::getline(lines, line);
            std::getline(lines, line);
            std::istringstream(line) >> adapter;
        }
    }
    const std::string gateway = platform::netcfg::DefaultGatewayFromRouteTable(table, adapter);
    if (!gateway.empty()) {
        in_addr address{};
        Check(inet_pton(AF_INET, gateway.c_str(), &address) == 1,
              "a gateway that is no dotted IPv4 address");
        Check(table.find(adapter) != std::string::npos, "a gateway of an adapter not in the table");
    }
    return 0;
}
