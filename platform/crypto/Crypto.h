#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tavex::platform::crypto {

using Aes256Key = std::array<std::uint8_t, 32>;
using AesIv = std::array<std::uint8_t, 16>;
using Md5Digest = std::array<std::uint8_t, 16>;

// Ciphertext length of AES-CBC with PKCS#5 padding: always at least one byte of padding.
constexpr std::size_t PaddedCipherLength(std::size_t plainLength) {
    return (plainLength / 16 + 1) * 16;
}

// One acquired AES-256 context. Stateless between calls.
class IAesCipher {
public:
    virtual ~IAesCipher() = default;
    // AES-256-CBC with PKCS#5 padding in one final step; no header, salt or length is added.
    // On success `cipher` holds PaddedCipherLength(data.size()) bytes.
    virtual bool EncryptCbc(const Aes256Key& key, const AesIv& iv,
                            std::span<const std::uint8_t> data,
                            std::vector<std::uint8_t>& cipher) = 0;
    virtual bool DecryptCbc(const Aes256Key& key, const AesIv& iv,
                            std::span<const std::uint8_t> cipher,
                            std::vector<std::uint8_t>& plain) = 0;
};

class ICryptoBackend {
public:
    virtual ~ICryptoBackend() = default;
    // Null when AES-256-CBC is not available.
    virtual std::unique_ptr<IAesCipher> AcquireAes() = 0;
    // RFC 1321 digest; false when MD5 is not available.
    virtual bool Md5(std::span<const std::uint8_t> data, Md5Digest& digest) = 0;
};

// The process's backend (OpenSSL libcrypto).
ICryptoBackend& SystemCrypto();

}  // namespace tavex::platform::crypto
