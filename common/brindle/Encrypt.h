#pragma once

#include <cstdint>
#include <memory>

#include "platform/crypto/Crypto.h"

namespace tavex::brindle::encrypt {

class IEncrypt {
public:
    virtual ~IEncrypt() = default;
    // Encrypts `dataLength` bytes of `data` in place with AES-256-CBC. When `*bufferSize` is
    // below the ciphertext length it receives that length and the buffer is left unchanged.
    virtual bool Encrypt(std::uint8_t* data, std::uint32_t dataLength, std::uint32_t* bufferSize,
                         const std::uint8_t* key, std::uint32_t keyLength) = 0;
    // Writes the encrypted bytes of the source file to the destination file.
    virtual bool EncryptFile(const wchar_t* sourcePath, const std::uint8_t* key,
                             std::uint32_t keyLength, const wchar_t* destinationPath) = 0;
};

// The initialisation vector used for every encryption.
constexpr platform::crypto::AesIv kInitialisationVector = {
    0x5c, 0x0e, 0x93, 0xa1, 0xd7, 0x2f, 0x4b, 0x68, 0xe0, 0x17, 0x9a, 0xc3, 0xb6, 0xf2, 0x58, 0x4d};

// The AES key: the first 32 key bytes, zero-filled when fewer are given.
platform::crypto::Aes256Key MakeAesKey(const std::uint8_t* key, std::uint32_t keyLength);

// Opens an AES-256 context of the backend; null when it is not available.
std::unique_ptr<platform::crypto::IAesCipher> AcquireAesProvider(
    platform::crypto::ICryptoBackend& backend);

class CEncryptImpl : public IEncrypt {
public:
    explicit CEncryptImpl(
        platform::crypto::ICryptoBackend& backend = platform::crypto::SystemCrypto());

    bool Encrypt(std::uint8_t* data, std::uint32_t dataLength, std::uint32_t* bufferSize,
                 const std::uint8_t* key, std::uint32_t keyLength) override;
    bool EncryptFile(const wchar_t* sourcePath, const std::uint8_t* key, std::uint32_t keyLength,
                     const wchar_t* destinationPath) override;

private:
    platform::crypto::ICryptoBackend& backend_;
};

}  // namespace tavex::brindle::encrypt
