/*
 * Hashes the random number followed by the password with OpenSSL's EVP_Digest using MD5, and
 * returns the digest as lower-case hex, two characters per byte. If hashing fails, the length
 * stays 0 and an empty string is returned. The three-byte buffer holds one hex pair and its NUL.
 */
#include "beaconet/Digest.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

namespace beaconet {

std::string MakeDigest(std::string_view random, std::string_view password) {
    const std::string input = std::string(random) + std::string(password);
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), md.data(), &length, EVP_md5(), nullptr) != 1) {
        length = 0;
    }
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", md[i]);
        hex += pair;
    }
    return hex;
}

}  // namespace beaconet
