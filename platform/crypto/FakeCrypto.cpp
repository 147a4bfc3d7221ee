/*
 * Implements the test backend by wrapping each AES context from the system backend in a cipher
 * that counts encryptions and can be told to fail them. Decryption and MD5 pass straight through.
 * The wrapper holds a reference to the backend that made it and raises that backend's counters, so
 * the backend must outlive every cipher it hands out.
 */
#include "platform/crypto/FakeCrypto.h"

namespace tavex::platform::crypto {
namespace {

class FakeAesCipher final : public IAesCipher {
public:
    FakeAesCipher(FakeCryptoBackend& owner, std::unique_ptr<IAesCipher> real)
        : owner_(owner), real_(std::move(real)) {}

    bool EncryptCbc(const Aes256Key& key, const AesIv& iv, std::span<const std::uint8_t> data,
                    std::vector<std::uint8_t>& cipher) override {
        ++owner_.encryptCalls;
        if (owner_.failEncrypt)
            return false;
        return real_->EncryptCbc(key, iv, data, cipher);
    }
    bool DecryptCbc(const Aes256Key& key, const AesIv& iv, std::span<const std::uint8_t> cipher,
                    std::vector<std::uint8_t>& plain) override {
        return real_->DecryptCbc(key, iv, cipher, plain);
    }

private:
    FakeCryptoBackend& owner_;
    std::unique_ptr<IAesCipher> real_;
};

}  // namespace

std::unique_ptr<IAesCipher> FakeCryptoBackend::AcquireAes() {
    // The counter rises before the failure check, so a refused acquisition still counts.
    ++acquireCalls;
    if (failAcquire)
        return nullptr;
    auto real = SystemCrypto().AcquireAes();
    if (!real)
        return nullptr;
    return std::make_unique<FakeAesCipher>(*this, std::move(real));
}

bool FakeCryptoBackend::Md5(std::span<const std::uint8_t> data, Md5Digest& digest) {
    return SystemCrypto().Md5(data, digest);
}

}  // namespace tavex::platform::crypto
