/*
 * Reads a profile document with libxml2 into a WlanProfile, accepting only a name, an SSID given
 * as text or hex, an IBSS or ESS connection type, open or shared authentication, and either no
 * encryption or WEP. Elements are found by local name inside the profile namespace, one direct
 * child at a time. A missing element reads as an empty optional, so each comparison with an
 * expected value rejects it. Any unreadable, oversized or unsupported document yields nothing,
 * never a partial profile.
 */
#include "platform/wlan/WlanProfile.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace platform::wlan {

namespace {

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

constexpr std::size_t kMaxProfileBytes = 64 * 1024;
constexpr std::size_t kMaxSsidBytes = 32;

// Only elements in the profile namespace match; an element with the right local name but no
// namespace, or another one, never does.
bool IsNamed(const xmlNode* node, const char* name) {
    return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node->ns->href), kProfileNamespace) == 0 &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Returns the first direct child with that name. A null parent yields null, so a chain of Child
// calls gives null when any step is missing.
const xmlNode* Child(const xmlNode* parent, const char* name) {
    if (parent == nullptr) {
        return nullptr;
    }
    for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
        if (IsNamed(child, name)) {
            return child;
        }
    }
    return nullptr;
}

// A null node gives nothing, while an element with no content gives an empty string; the content
// is all descendant text joined.
std::optional<std::string> Text(const xmlNode* node) {
    if (node == nullptr) {
        return std::nullopt;
    }
    xmlChar* content = xmlNodeGetContent(node);
    if (content == nullptr) {
        return std::string();
    }
    std::string text(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}

bool IsHex(const std::string& text) {
    for (char c : text) {
        // strchr also finds the string's terminating NUL, so a NUL character needs its own test.
        // An empty string counts as hex.
        if (std::strchr("0123456789abcdefABCDEF", c) == nullptr || c == '\0') {
            return false;
        }
    }
    return true;
}

// Keys of 5 or 13 characters are taken as they are; keys of 10 or 26 characters only when they are
// all hex digits.
bool IsWepKey(const std::string& key) {
    return key.size() == 5 || key.size() == 13 ||
           ((key.size() == 10 || key.size() == 26) && IsHex(key));
}

}  // namespace

std::optional<WlanProfile> ParseProfileXml(const std::string& xml) {
    static std::once_flag init;
    std::call_once(init, [] { xmlInitParser(); });
    // The size limit also keeps the cast to int for xmlReadMemory in range.
    if (xml.empty() || xml.size() > kMaxProfileBytes) {
        return std::nullopt;
    }
    // XML_PARSE_NONET stops the parser from fetching anything over the network; the other two
    // flags keep libxml2 from printing diagnostics.
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        return std::nullopt;
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!IsNamed(root, "WLANProfile")) {
        return std::nullopt;
    }
    WlanProfile profile;
    const auto name = Text(Child(root, "name"));
    const xmlNode* ssidNode = Child(Child(root, "SSIDConfig"), "SSID");
    auto ssidText = Text(Child(ssidNode, "name"));
    const auto ssidHex = Text(Child(ssidNode, "hex"));
    if (!name || name->empty()) {
        return std::nullopt;
    }
    profile.name = *name;
    // A text name wins over hex. Hex needs an even digit count and is decoded two digits per byte,
    // e.g. "4a0f" gives 0x4a, 0x0f; an SSID from neither stays empty and is rejected below.
    if (ssidText) {
        profile.ssid.assign(ssidText->begin(), ssidText->end());
    } else if (ssidHex && ssidHex->size() % 2 == 0 && IsHex(*ssidHex)) {
        for (std::size_t i = 0; i < ssidHex->size(); i += 2) {
            profile.ssid.push_back(
                static_cast<std::uint8_t>(std::stoul(ssidHex->substr(i, 2), nullptr, 16)));
        }
    }
    if (profile.ssid.empty() || profile.ssid.size() > kMaxSsidBytes) {
        return std::nullopt;
    }
    const auto type = Text(Child(root, "connectionType"));
    // A missing element equals neither string, so a profile without connectionType is rejected.
    if (type == "IBSS") {
        profile.bssType = BssType::kIndependent;
    } else if (type == "ESS") {
        profile.bssType = BssType::kInfrastructure;
    } else {
        return std::nullopt;
    }
    const auto mode = Text(Child(root, "connectionMode"));
    profile.autoConnect = mode == "auto";

    const xmlNode* security = Child(Child(root, "MSM"), "security");
    const xmlNode* authEncryption = Child(security, "authEncryption");
    const auto authentication = Text(Child(authEncryption, "authentication"));
    const auto encryption = Text(Child(authEncryption, "encryption"));
    if (authentication == "shared") {
        profile.sharedKeyAuthentication = true;
    } else if (authentication != "open") {
        return std::nullopt;
    }
    if (encryption == "WEP") {
        profile.wep = true;
    } else if (encryption != "none") {
        return std::nullopt;
    }
    // keyIndex may be absent and then stays 0; when present it must be a single digit from 0 to 3.
    if (profile.wep) {
        const xmlNode* sharedKey = Child(security, "sharedKey");
        const auto keyType = Text(Child(sharedKey, "keyType"));
        const auto key = Text(Child(sharedKey, "keyMaterial"));
        if (keyType != "networkKey" || !key || !IsWepKey(*key)) {
            return std::nullopt;
        }
        profile.wepKey = *key;
        const auto index = Text(Child(security, "keyIndex"));
        if (index) {
            if (index->size() != 1 || (*index)[0] < '0' || (*index)[0] > '3') {
                return std::nullopt;
            }
            profile.keyIndex = static_cast<unsigned>((*index)[0] - '0');
        }
    } else if (profile.sharedKeyAuthentication) {
        return std::nullopt;
    }
    return profile;
}

}  // namespace platform::wlan
