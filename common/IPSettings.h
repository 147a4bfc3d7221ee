#pragma once

#include <cstdint>
#include <string>

namespace tavex::pathwick::model {

// The IPv4 settings of a network adapter, copied by value. Empty texts mean "none".
struct IPSettings {
    std::wstring ipAddress;
    std::wstring subnetMask;
    std::wstring defaultGateway;
    std::int32_t dhcpEnabled = 0;  // used as a boolean
    std::wstring dhcpServer;
};

}  // namespace tavex::pathwick::model
