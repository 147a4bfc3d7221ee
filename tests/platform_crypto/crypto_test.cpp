/*
 * Checks the crypto layer against known answers. The system backend's MD5 and AES-256-CBC are run
 * over fixed inputs, their output is turned into lowercase hex, and the result is compared with
 * reference strings. The fake backend is then shown to fail on request and to count its calls.
 * Each AES test takes a fresh cipher object from SystemCrypto().AcquireAes() before it encrypts or
 * decrypts.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/crypto/Crypto.h"
#include "platform/crypto/FakeCrypto.h"

namespace tavex::platform::crypto {
namespace {

// Views the string's own characters as unsigned bytes without copying, so the span is valid only
// while the string lives and stays unchanged.
std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Writes two lowercase digits per byte, high nibble first, so the byte 0x3d becomes "3d" and an
// empty span gives an empty string.
std::string Hex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

TEST(Md5Test, MatchesReferenceDigests) {
    const struct {
        std::string data;
        std::string digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // A failed Md5 call stops the test at once; a wrong digest is reported together with the input
    // that produced it.
    for (const auto& c : cases) {
        Md5Digest digest{};
        ASSERT_TRUE(SystemCrypto().Md5(Bytes(c.data), digest));
        EXPECT_EQ(Hex(digest), c.digest) << c.data;
    }
}

TEST(AesTest, KnownBlockAndPaddedLength) {
    // First block of the AES-256-CBC example vectors of NIST SP 800-38A.
    Aes256Key key{};
    const std::uint8_t k[] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                              0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                              0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};
    std::copy(std::begin(k), std::end(k), key.begin());
    AesIv iv{};
    for (std::size_t i = 0; i < iv.size(); ++i)
        iv[i] = static_cast<std::uint8_t>(i);
    const std::uint8_t plain[] = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                                  0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
    auto aes = SystemCrypto().AcquireAes();
    ASSERT_NE(aes, nullptr);
    std::vector<std::uint8_t> cipher;
    ASSERT_TRUE(aes->EncryptCbc(key, iv, plain, cipher));
    ASSERT_EQ(cipher.size(), 32u);  // a whole block of padding follows 16 bytes
    // Only the first ciphertext block is compared with the vector, because the second block holds
    // only the encrypted padding.
    EXPECT_EQ(Hex(std::span(cipher).first(16)), "f58c4c04d6e5f1ba779eabfb5f7bfbd6");

    std::vector<std::uint8_t> back;
    // With the same key and IV, decryption must strip the padding and give back exactly the 16
    // input bytes.
    ASSERT_TRUE(aes->DecryptCbc(key, iv, cipher, back));
    EXPECT_EQ(back, std::vector<std::uint8_t>(std::begin(plain), std::end(plain)));
}

TEST(AesTest, CipherLengthFollowsPadding) {
    auto aes = SystemCrypto().AcquireAes();
    ASSERT_NE(aes, nullptr);
    // The lengths are empty input, values on both sides of each 16-byte block edge, and one long
    // input. The bytes themselves do not matter here, only the resulting ciphertext length.
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 1000u}) {
        std::vector<std::uint8_t> data(n, 0x41), cipher;
        ASSERT_TRUE(aes->EncryptCbc({}, {}, data, cipher));
        EXPECT_EQ(cipher.size(), PaddedCipherLength(n)) << n;
    }
}

TEST(AesTest, DecryptRejectsBadPadding) {
    auto aes = SystemCrypto().AcquireAes();
    std::vector<std::uint8_t> cipher, plain;
    ASSERT_TRUE(aes->EncryptCbc({}, {}, Bytes("secret"), cipher));
    Aes256Key otherKey{};
    otherKey[0] = 1;
    // A wrong key almost always leaves invalid padding; this key/plaintext pair does.
    EXPECT_FALSE(aes->DecryptCbc(otherKey, {}, cipher, plain));
    // A ciphertext cut to 15 bytes is not a whole number of blocks and must be refused.
    EXPECT_FALSE(aes->DecryptCbc({}, {}, std::span(cipher).first(15), plain));
}

TEST(FakeCryptoTest, FailsOnRequest) {
    FakeCryptoBackend fake;
    fake.failAcquire = true;
    EXPECT_EQ(fake.AcquireAes(), nullptr);
    fake.failAcquire = false;
    auto aes = fake.AcquireAes();
    ASSERT_NE(aes, nullptr);
    std::vector<std::uint8_t> cipher;
    fake.failEncrypt = true;
    EXPECT_FALSE(aes->EncryptCbc({}, {}, Bytes("x"), cipher));
    // Both acquisitions count, including the one failed on request, and the refused encryption
    // still counts as one call.
    EXPECT_EQ(fake.acquireCalls, 2);
    EXPECT_EQ(fake.encryptCalls, 1);
}

}  // namespace
}  // namespace tavex::platform::crypto
