/*
 * Supplies the process's crypto backend through OpenSSL's EVP interface. AcquireAes fetches the
 * AES-256-CBC algorithm once for each cipher object. Each encrypt or decrypt then builds a fresh
 * context from it, so a cipher keeps no state between calls. Md5 fetches and frees its algorithm
 * on every call. The backend is a single function-local static, built on first use.
 */
#include <openssl/evp.h>

#include <climits>

#include "platform/crypto/Crypto.h"

namespace tavex::platform::crypto {
namespace {

struct CipherFree {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER, CipherFree>;
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

class OpenSslAesCipher final : public IAesCipher {
public:
    explicit OpenSslAesCipher(CipherPtr cipher) : cipher_(std::move(cipher)) {}

    bool EncryptCbc(const Aes256Key& key, const AesIv& iv, std::span<const std::uint8_t> data,
                    std::vector<std::uint8_t>& cipher) override {
        return Run(true, key, iv, data, cipher);
    }
    bool DecryptCbc(const Aes256Key& key, const AesIv& iv, std::span<const std::uint8_t> cipher,
                    std::vector<std::uint8_t>& plain) override {
        return Run(false, key, iv, cipher, plain);
    }

private:
    bool Run(bool encrypt, const Aes256Key& key, const AesIv& iv, std::span<const std::uint8_t> in,
             std::vector<std::uint8_t>& out) {
        // EVP lengths are int and the output buffer is the input plus 32 bytes, so input that
        // would not fit an int after that slack is refused.
        if (in.size() > static_cast<std::size_t>(INT_MAX) - 32)
            return false;
        CtxPtr ctx(EVP_CIPHER_CTX_new());
        if (!ctx)
            return false;
        if (EVP_CipherInit_ex2(ctx.get(), cipher_.get(), key.data(), iv.data(), encrypt ? 1 : 0,
                               nullptr) != 1) {
            return false;
        }
        // Two blocks of slack: update can emit up to one block more than it was given, and the
        // final step adds up to one block of padding when encrypting; for example, 20 bytes of
        // plain text become 32 bytes of cipher text.
        std::vector<std::uint8_t> buffer(in.size() + 32);
        int produced = 0;
        // Update is skipped on empty input, but Final still runs, so encrypting nothing yields one
        // full 16-byte block of padding.
        if (!in.empty() && EVP_CipherUpdate(ctx.get(), buffer.data(), &produced, in.data(),
                                            static_cast<int>(in.size())) != 1) {
            return false;
        }
        int tail = 0;
        // When decrypting, Final checks and strips the padding and fails on a wrong key or damaged
        // cipher text; out is assigned only after every step succeeds, so a failure leaves it as
        // it was.
        if (EVP_CipherFinal_ex(ctx.get(), buffer.data() + produced, &tail) != 1)
            return false;
        buffer.resize(static_cast<std::size_t>(produced + tail));
        out = std::move(buffer);
        return true;
    }

    CipherPtr cipher_;
};

class OpenSslBackend final : public ICryptoBackend {
public:
    std::unique_ptr<IAesCipher> AcquireAes() override {
        CipherPtr cipher(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr));
        if (!cipher)
            return nullptr;
        return std::make_unique<OpenSslAesCipher>(std::move(cipher));
    }

    bool Md5(std::span<const std::uint8_t> data, Md5Digest& digest) override {
        EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
        if (md == nullptr)
            return false;
        unsigned int length = 0;
        // Success also requires the reported length to equal the 16-byte digest array.
        const bool ok =
            EVP_Digest(data.data(), data.size(), digest.data(), &length, md, nullptr) == 1 &&
            length == digest.size();
        EVP_MD_free(md);
        return ok;
    }
};

}  // namespace

ICryptoBackend& SystemCrypto() {
    static OpenSslBackend backend;
    return backend;
}

}  // namespace tavex::platform::crypto
