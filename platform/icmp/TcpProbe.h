#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>

namespace tavex::platform::icmp {

// Reachability without ICMP: a TCP connect to port, given up after timeout. true when the
// host answered, by accepting the connection or by refusing it; false and an errno code
// (ETIMEDOUT when nothing came back) otherwise. The connection is closed at once.
bool ProbeTcpPort(in_addr destination, std::uint16_t port, std::chrono::milliseconds timeout,
                  int& error);

}  // namespace tavex::platform::icmp
