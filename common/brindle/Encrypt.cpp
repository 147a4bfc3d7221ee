/*
 * Encrypts a buffer in place, or a whole file, with AES-256-CBC through an ICryptoBackend, using
 * MakeAesKey for the key and the fixed kInitialisationVector. EncryptFile reads the file, grows
 * the buffer to the padded length and relies on Encrypt for the cipher step.
 */
#include "common/brindle/Encrypt.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "common/util/TextUtility.h"

namespace tavex::brindle::encrypt {

platform::crypto::Aes256Key MakeAesKey(const std::uint8_t* key, std::uint32_t keyLength) {
    platform::crypto::Aes256Key aesKey{};
    if (key != nullptr) {
        // Bytes past the 32nd are ignored, and a null key copies nothing, which leaves the
        // value-initialised key.
        std::copy_n(key, std::min<std::size_t>(keyLength, aesKey.size()), aesKey.begin());
    }
    return aesKey;
}

std::unique_ptr<platform::crypto::IAesCipher> AcquireAesProvider(
    platform::crypto::ICryptoBackend& backend) {
    return backend.AcquireAes();
}

CEncryptImpl::CEncryptImpl(platform::crypto::ICryptoBackend& backend) : backend_(backend) {}

bool CEncryptImpl::Encrypt(std::uint8_t* data, std::uint32_t dataLength, std::uint32_t* bufferSize,
                           const std::uint8_t* key, std::uint32_t keyLength) {
    if (bufferSize == nullptr || (data == nullptr && dataLength > 0))
        return false;
    // The provider is acquired before the size check, so a missing provider fails even a call that
    // only asks for the needed size.
    auto aes = AcquireAesProvider(backend_);
    if (!aes)
        return false;
    const std::size_t needed = platform::crypto::PaddedCipherLength(dataLength);
    if (needed > std::numeric_limits<std::uint32_t>::max())
        return false;
    if (*bufferSize < needed) {
        *bufferSize = static_cast<std::uint32_t>(needed);
        return false;
    }
    std::vector<std::uint8_t> cipher;
    const std::span<const std::uint8_t> plain(data, dataLength);
    if (!aes->EncryptCbc(MakeAesKey(key, keyLength), kInitialisationVector, plain, cipher) ||
        cipher.size() != needed) {
        return false;
    }
    // The whole ciphertext is copied over the plaintext, so the caller must own at least `needed`
    // bytes at data, as *bufferSize declares.
    std::memcpy(data, cipher.data(), cipher.size());
    return true;
}

bool CEncryptImpl::EncryptFile(const wchar_t* sourcePath, const std::uint8_t* key,
                               std::uint32_t keyLength, const wchar_t* destinationPath) {
    if (sourcePath == nullptr || destinationPath == nullptr)
        return false;
    std::ifstream in(tavex::common::WideToAnsi(sourcePath), std::ios::binary);
    if (!in)
        return false;
    std::vector<std::uint8_t> buffer((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    // The source is closed before the destination opens with truncation, so both paths may name
    // the same file.
    in.close();
    const std::size_t length = buffer.size();
    const std::size_t padded = platform::crypto::PaddedCipherLength(length);
    if (padded > std::numeric_limits<std::uint32_t>::max())
        return false;
    // Growing the buffer to the padded length gives Encrypt room to write the ciphertext in place,
    // and size tells it that the room is there.
    buffer.resize(padded);
    auto size = static_cast<std::uint32_t>(padded);
    if (!Encrypt(buffer.data(), static_cast<std::uint32_t>(length), &size, key, keyLength)) {
        return false;
    }
    std::ofstream out(tavex::common::WideToAnsi(destinationPath),
                      std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(padded));
    out.close();
    // Checking after close also catches a failed write or a failed final flush.
    return !out.fail();
}

}  // namespace tavex::brindle::encrypt
