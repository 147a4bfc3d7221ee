/*
 * Scrambles and unscrambles byte strings with a small reversible transform. Encoding writes 4 to
 * 15 random letters or digits, the marker byte and then the data, and maps every byte with
 * rotate-right then XOR. Decoding undoes the map byte by byte, takes the first byte that decodes
 * to the marker as the end of the filler, and keeps the rest. VellCryptWrapper sizes the buffers
 * for both core routines and trims them to the length written.
 */
#include "slidepress/VellCrypt.h"

#include <random>

#include "slidepress/DebugLog.h"

namespace slidepress {

namespace {

std::uint8_t RotateRight(std::uint8_t b, unsigned n) {
    // Rotation counts wrap modulo 8; 0 returns b unchanged.
    n &= 7;
    return n == 0 ? b : static_cast<std::uint8_t>((b >> n) | (b << (8 - n)));
}

std::uint8_t RotateLeft(std::uint8_t b, unsigned n) {
    n &= 7;
    return n == 0 ? b : static_cast<std::uint8_t>((b << n) | (b >> (8 - n)));
}

constexpr char kFillerAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

}  // namespace

bool vell_enc_scramble(const std::uint8_t* in, std::size_t inLen, std::uint8_t* out,
                       std::size_t outRoom, std::size_t* outLen, const ScrambleKey& key) {
    // At most 15 filler bytes plus the marker are added, so the room needed is inLen +
    // kVellAllowance: 10 input bytes need outRoom of at least 26. Empty input is allowed and
    // yields only filler and marker.
    if ((in == nullptr && inLen != 0) || out == nullptr || outLen == nullptr ||
        inLen + kVellAllowance > outRoom) {
        return false;
    }
    // One generator per thread, seeded once from random_device.
    static thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> length(kVellFillerMin, kVellFillerMax);
    // sizeof counts the terminating NUL: 63 - 2 = 61, the index of the last digit. The filler
    // never contains the marker, so the first marker found when decoding is this one, even if the
    // data holds more.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kFillerAlphabet - 2);
    std::size_t filler = length(random);
    std::size_t n = 0;
    for (std::size_t i = 0; i < filler; ++i) {
        out[n++] = static_cast<std::uint8_t>(kFillerAlphabet[pick(random)]);
    }
    out[n++] = kVellMarker;
    for (std::size_t i = 0; i < inLen; ++i) {
        out[n++] = in[i];
    }
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = RotateRight(out[i], key.rotate) ^ key.xorByte;
    }
    *outLen = n;
    return true;
}

bool vell_dec_scramble(const std::uint8_t* in, std::size_t inLen, std::uint8_t* out,
                       std::size_t outRoom, std::size_t* outLen, const ScrambleKey& key) {
    // ROL(y ^ k) undoes y = ROR(b) ^ k. If no byte decodes to the marker, start stays 0 and the
    // whole input comes back decoded.
    if (in == nullptr || inLen == 0 || out == nullptr || outLen == nullptr || outRoom < inLen) {
        return false;
    }
    std::size_t start = 0;
    bool marked = false;
    for (std::size_t i = 0; i < inLen && !marked; ++i) {
        if (RotateLeft(in[i] ^ key.xorByte, key.rotate) == kVellMarker) {
            start = i + 1;
            marked = true;
        }
    }
    std::size_t n = 0;
    for (std::size_t i = start; i < inLen; ++i) {
        out[n++] = RotateLeft(in[i] ^ key.xorByte, key.rotate);
    }
    *outLen = n;
    return true;
}

bool VellCryptWrapper::scramble(const std::string& in, std::string& out) const {
    std::string buffer(in.size() + kVellAllowance, '\0');
    std::size_t n = 0;
    if (!vell_enc_scramble(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(),
                           reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size(), &n,
                           m_key)) {
        LogError("VellCryptWrapper::scramble", "vell_enc_scramble() failed.");
        return false;
    }
    buffer.resize(n);
    out = std::move(buffer);
    return true;
}

bool VellCryptWrapper::descramble(const std::string& in, std::string& out) const {
    if (in.empty()) {
        LogError("VellCryptWrapper::descramble", "Invalid parameter : data_in.");
        return false;
    }
    // The decoded length never exceeds in.size(), so this buffer always passes the outRoom check.
    std::string buffer(in.size() + 2, '\0');
    std::size_t n = 0;
    if (!vell_dec_scramble(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(),
                           reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size(), &n,
                           m_key)) {
        LogError("VellCryptWrapper::descramble", "vell_dec_scramble() failed.");
        return false;
    }
    buffer.resize(n);
    out = std::move(buffer);
    return true;
}

}  // namespace slidepress
