#pragma once
// The byte scrambler of the destination profile file: random filler, a marker byte, the
// data, then every byte rotated right and XORed with the key. It keeps the file from being
// read at a glance; it is not encryption.

#include <cstddef>
#include <cstdint>
#include <string>

namespace slidepress {

struct ScrambleKey {
    std::uint8_t xorByte = 0xA5;
    unsigned rotate = 3;  // 0 to 7
};

constexpr std::uint8_t kVellMarker = '#';
constexpr std::size_t kVellFillerMin = 4;
constexpr std::size_t kVellFillerMax = 15;
constexpr std::size_t kVellAllowance = kVellFillerMax + 1;

// Core routines. outRoom is the size of out; *outLen receives the bytes written.
bool vell_enc_scramble(const std::uint8_t* in, std::size_t inLen, std::uint8_t* out,
                       std::size_t outRoom, std::size_t* outLen, const ScrambleKey& key);
bool vell_dec_scramble(const std::uint8_t* in, std::size_t inLen, std::uint8_t* out,
                       std::size_t outRoom, std::size_t* outLen, const ScrambleKey& key);

class VellCryptWrapper {
public:
    explicit VellCryptWrapper(ScrambleKey key = {}) : m_key(key) {}
    virtual ~VellCryptWrapper() = default;

    bool scramble(const std::string& in, std::string& out) const;
    bool descramble(const std::string& in, std::string& out) const;

private:
    ScrambleKey m_key;
};

}  // namespace slidepress
