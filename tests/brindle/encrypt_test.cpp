/*
 * Checks the AES-256-CBC encryptor against the openssl command line: whatever Encrypt and
 * EncryptFile produce must decrypt with openssl under kIvHex and the key as KeyHex shapes it. The
 * EncryptBytes helper calls Encrypt twice, first to learn the padded size and then to encrypt in
 * place. The tests pin down that size rule, how the key is truncated and zero-filled, and that
 * failures of the crypto backend leave the caller's data untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/brindle/Encrypt.h"
#include "platform/crypto/FakeCrypto.h"
#include "tests/support/HexText.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempFiles.h"

namespace tavex::brindle::encrypt {
namespace {

using skvtest::ReadText;
using skvtest::RunProgram;
using TempDir = skvtest::TempFolder;
using skvtest::ToHex;
using skvtest::WriteText;

// The IV handed to openssl; decryption only succeeds if the encryptor uses this same IV.
const char* kIvHex = "5c0e93a1d72f4b68e0179ac3b6f2584d";

// Writes each character as two bytes, low byte first; any bits above the lower sixteen are
// dropped.
std::string Utf16Le(const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
}

// The key as `openssl enc -K` takes it: the first 32 key bytes, zero-filled.
std::string KeyHex(std::string key) {
    // Longer keys are cut to 32 bytes and shorter ones padded, e.g. "short" becomes 5 letters and
    // 27 zero bytes, giving 64 hex digits.
    key.resize(32, '\0');
    return ToHex(key);
}

// The first call, with size 0, only reports the padded length and must return false. The buffer is
// then grown to that length, and the second call encrypts in place, still passing the plain
// length.
std::string EncryptBytes(const std::string& plain, const std::string& key) {
    CEncryptImpl encryptor;
    std::vector<std::uint8_t> buffer(plain.begin(), plain.end());
    std::uint32_t size = 0;
    EXPECT_FALSE(encryptor.Encrypt(buffer.data(), static_cast<std::uint32_t>(plain.size()), &size,
                                   reinterpret_cast<const std::uint8_t*>(key.data()),
                                   static_cast<std::uint32_t>(key.size())));
    // resize keeps the plain bytes at the front and zero-fills the room for padding.
    buffer.resize(size, 0);
    EXPECT_TRUE(encryptor.Encrypt(buffer.data(), static_cast<std::uint32_t>(plain.size()), &size,
                                  reinterpret_cast<const std::uint8_t*>(key.data()),
                                  static_cast<std::uint32_t>(key.size())));
    return std::string(buffer.begin(), buffer.end());
}

std::string OpensslDecrypt(const TempDir& dir, const std::string& cipher, const std::string& key) {
    WriteText(dir / "cipher.bin", cipher);
    const auto result = RunProgram({"openssl", "enc", "-d", "-aes-256-cbc", "-K", KeyHex(key),
                                    "-iv", kIvHex, "-in", (dir / "cipher.bin").string()});
    EXPECT_EQ(result.exitCode, 0);
    return result.output;
}

TEST(EncryptTest, OpensslDecryptsOurOutput) {
    TempDir dir;
    const std::string key = Utf16Le(L"Harbor Tinsel Wayfarer");
    // Lengths around one block show that padding always adds bytes: 0 and 15 become 16, while 16
    // and 17 become 32.
    for (std::size_t length : {0u, 15u, 16u, 17u}) {
        std::string plain;
        for (std::size_t i = 0; i < length; ++i)
            plain += static_cast<char>('a' + i);
        const std::string cipher = EncryptBytes(plain, key);
        // For 17 bytes, (17 / 16 + 1) * 16 = 32.
        EXPECT_EQ(cipher.size(), (length / 16 + 1) * 16) << length;
        EXPECT_EQ(OpensslDecrypt(dir, cipher, key), plain) << length;
    }
}

// An undersized call fails, stores the needed size and leaves the buffer as it was; no key is
// needed for this.
TEST(EncryptTest, SizeQueryReportsPaddedLengthAndLeavesBuffer) {
    const struct {
        std::uint32_t length;
        std::uint32_t needed;
    } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {31, 32}, {32, 48}};
    CEncryptImpl encryptor;
    for (const auto& c : cases) {
        std::vector<std::uint8_t> buffer(c.length, 0x5A);
        std::uint32_t size = 0;
        EXPECT_FALSE(encryptor.Encrypt(buffer.data(), c.length, &size, nullptr, 0));
        EXPECT_EQ(size, c.needed) << c.length;
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(c.length, 0x5A));
        // A buffer one byte short is refused the same way.
        buffer.resize(c.needed - 1);
        // One byte short, e.g. 31 for 16 input bytes, still fails and reports 32 again.
        size = c.needed - 1;
        EXPECT_FALSE(encryptor.Encrypt(buffer.data(), c.length, &size, nullptr, 0));
        EXPECT_EQ(size, c.needed);
    }
}

// Bytes past the 32nd are ignored, so changing byte 35 of a 40-byte key leaves the output alike. A
// short key matches the same key with a trailing zero, but changing a single letter changes the
// output.
TEST(EncryptTest, KeyIsFirst32BytesZeroFilled) {
    const std::string plain = "the same text";
    const std::string longKey(40, 'k');
    std::string sameFirst32 = longKey;
    sameFirst32[35] = 'x';
    EXPECT_EQ(EncryptBytes(plain, longKey), EncryptBytes(plain, sameFirst32));
    EXPECT_EQ(EncryptBytes(plain, "short"), EncryptBytes(plain, std::string("short") + '\0'));
    EXPECT_NE(EncryptBytes(plain, "short"), EncryptBytes(plain, "shorT"));
}

TEST(EncryptTest, PlatformFailuresGiveFalseAndKeepData) {
    platform::crypto::FakeCryptoBackend fake;
    CEncryptImpl encryptor(fake);
    std::vector<std::uint8_t> buffer(16, 7);
    std::uint32_t size = 16;
    // Acquiring the key fails first and encryption second. Each failure returns false without
    // touching size or the buffer, even though 16 bytes would hold 3 padded bytes.
    fake.failAcquire = true;
    EXPECT_FALSE(encryptor.Encrypt(buffer.data(), 3, &size, nullptr, 0));
    EXPECT_EQ(size, 16u);
    fake.failAcquire = false;
    fake.failEncrypt = true;
    EXPECT_FALSE(encryptor.Encrypt(buffer.data(), 3, &size, nullptr, 0));
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(16, 7));
}

TEST(EncryptTest, EncryptFileWritesWholeCiphertext) {
    TempDir dir;
    const std::string plain(1000, 'q');
    const std::string key = "0123456789abcdef0123456789abcdef";
    WriteText(dir / "plain.txt", plain);
    CEncryptImpl encryptor;
    const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
    const std::wstring source = (dir / "plain.txt").wstring();
    const std::wstring destination = (dir / "out.bin").wstring();
    ASSERT_TRUE(encryptor.EncryptFile(source.c_str(), k, 32, destination.c_str()));
    const std::string cipher = ReadText(dir / "out.bin");
    // 1000 bytes pad to 1008, the next multiple of 16 above 1000.
    EXPECT_EQ(cipher.size(), 1008u);
    EXPECT_EQ(OpensslDecrypt(dir, cipher, key), plain);

    const std::wstring missing = (dir / "missing").wstring();
    // A missing source, or a destination in a folder that does not exist, makes EncryptFile return
    // false.
    EXPECT_FALSE(encryptor.EncryptFile(missing.c_str(), k, 32, destination.c_str()));
    const std::wstring badDestination = (dir / "no" / "out.bin").wstring();
    EXPECT_FALSE(encryptor.EncryptFile(source.c_str(), k, 32, badDestination.c_str()));
}

}  // namespace
}  // namespace tavex::brindle::encrypt
