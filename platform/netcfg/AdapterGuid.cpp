/*
 * Derives stable GUID text from a hardware address by hashing its lower-case colon text with SHA-1
 * in a fixed namespace, and converts MAC addresses to and from that text.
 */
#include "platform/netcfg/AdapterGuid.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace platform::netcfg {

namespace {

// Our namespace for name-based identifiers.
constexpr std::array<std::uint8_t, 16> kNamespace = {
    0x8f, 0x3c, 0x51, 0x2e, 0x9a, 0x47, 0x4d, 0x1b, 0xb6, 0x02, 0x7e, 0x55, 0xc9, 0x18, 0xa4, 0x3d};

struct ChecksumFree {
    void operator()(GChecksum* c) const { g_checksum_free(c); }
};

// 38 characters plus the terminator fit text[39]; the bytes print in array order as upper-case
// hex.
std::string FormatGuid(const std::array<std::uint8_t, 16>& b) {
    char text[39];
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

}  // namespace

std::string NameBasedGuidText(const std::string& name) {
    // The namespace bytes are hashed before the name, and only the first 16 of the 20 digest bytes
    // are kept.
    std::unique_ptr<GChecksum, ChecksumFree> sha(g_checksum_new(G_CHECKSUM_SHA1));
    g_checksum_update(sha.get(), kNamespace.data(), kNamespace.size());
    g_checksum_update(sha.get(), reinterpret_cast<const guchar*>(name.data()),
                      static_cast<gssize>(name.size()));
    std::array<std::uint8_t, 20> digest{};
    gsize length = digest.size();
    g_checksum_get_digest(sha.get(), digest.data(), &length);
    std::array<std::uint8_t, 16> uuid{};
    std::copy_n(digest.begin(), uuid.size(), uuid.begin());
    // For example, uuid[6] 0xAB becomes 0x5B, and uuid[8] 0xFF becomes 0xBF.
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x50);  // version 5
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return FormatGuid(uuid);
}

std::string AdapterGuidText(const MacAddress& permanentAddress) {
    // MacAddressText always gives lower case, so "AA:..." and "aa:..." parse to the same
    // MacAddress and give the same GUID.
    return NameBasedGuidText(MacAddressText(permanentAddress));
}

std::optional<MacAddress> ParseMacAddress(const std::string& text) {
    // 17 characters are six hex pairs and five colons. Pair i starts at i*3 with its colon just
    // before it at i*3-1; for example, "0a" gives 10.
    if (text.size() != 17) {
        return std::nullopt;
    }
    MacAddress mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i > 0 && text[i * 3 - 1] != ':') {
            return std::nullopt;
        }
        unsigned value = 0;
        for (std::size_t k = 0; k < 2; ++k) {
            const char c = text[i * 3 + k];
            const int digit = g_ascii_xdigit_value(c);
            if (digit < 0) {
                return std::nullopt;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        mac[i] = static_cast<std::uint8_t>(value);
    }
    return mac;
}

std::string MacAddressText(const MacAddress& mac) {
    // 17 characters plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

bool IsZeroMac(const MacAddress& mac) {
    for (auto b : mac) {
        if (b != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace platform::netcfg
