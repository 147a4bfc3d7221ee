#pragma once

#include <string>
#include <string_view>

namespace beaconet {

// The PJLink password digest: 32 lower-case hexadecimal characters of the MD5 of the random
// number followed directly by the password.
std::string MakeDigest(std::string_view random, std::string_view password);

}  // namespace beaconet
