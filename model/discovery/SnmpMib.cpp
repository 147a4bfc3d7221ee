/*
 * Turns SNMP variable bindings into text pairs and decides from them whether a reply came from a
 * projector. VariableToString prints each binding's OID with leading dots, and rewrites a textual
 * "iso" OID head to "1" so that a sysObjectID can be compared with kMakerEnterpriseOid.
 * CheckProjectorMib walks the pairs, rejects a foreign sysObjectID or a flag other than "1", and
 * decodes name and code through DecodeReplyText. DecodeReplyText reads UTF-8 when the bytes
 * validate and Latin-1 otherwise. The address helpers pull a dotted IPv4 address out of a
 * transport's printed form and check it, and ParseOidString turns OID text back into
 * sub-identifiers.
 */
#include "model/discovery/SnmpMib.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "common/util/TextUtility.h"

namespace tavex::pathwick::model {

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are not one.
std::size_t Utf8SequenceLength(const std::string& bytes, std::size_t i) {
    // Each byte is read as unsigned, because char may be signed and then a lead such as 0xC3 would
    // compare as negative.
    const auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byteAt(i);
    std::size_t length = 0;
    // These are the bounds for the second byte only. The branches below narrow them per lead byte
    // to reject overlong forms, surrogates and code points above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 the second byte must be at least A0, which excludes overlong three-byte forms.
        // After ED it must be at most 9F, which excludes surrogates, so ED A0 80 gives 0.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 the second byte must be at least 90, which excludes overlong four-byte forms.
        // After F4 it must be at most 8F, which stops at U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length is checked before any continuation byte is read, so a sequence cut off at the
    // end, such as a trailing C3, returns 0 without reading past the string.
    if (i + length > bytes.size())
        return 0;
    // For example, C3 A9 passes this check and the loop has nothing left to test, so the result is
    // 2.
    if (byteAt(i + 1) < low || byteAt(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byteAt(i + k) < 0x80 || byteAt(i + k) > 0xBF)
            return 0;
    }
    return length;
}

bool IsValidUtf8(const std::string& bytes) {
    // Each step jumps a whole sequence, so a continuation byte is never taken for a lead byte. An
    // empty string counts as valid.
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8SequenceLength(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

}  // namespace

bool IsMakerObjectId(const std::string& value) {
    std::string_view text(value);
    // The dot is optional, so both ".1.3.6..." and the "1.3.6..." form that VariableToString makes
    // of an "iso" OID match.
    if (!text.empty() && text.front() == '.')
        text.remove_prefix(1);
    const std::string_view prefix(kMakerEnterpriseOid);
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    // This boundary test rejects an enterprise whose number only starts with the prefix's digits,
    // for example the prefix followed directly by "5".
    return text.size() == prefix.size() || text[prefix.size()] == '.';
}

bool CheckProjectorMib(const MibPairs& pairs, std::wstring& code, std::wstring& name) {
    bool accepted = false;
    for (const MibPair& pair : pairs) {
        // A foreign sysObjectID rejects the reply even when the flag was already accepted earlier
        // in the list. Name and code may already have been written by then.
        if (pair.oid == kSysObjectIdOid) {
            if (!IsMakerObjectId(pair.value))
                return false;
        } else if (pair.oid == kProjectorFlagOid) {
            // Every flag binding must be "1". Acceptance needs at least one, so a reply without
            // the flag is rejected.
            if (pair.value != "1")
                return false;
            accepted = true;
        } else if (pair.oid == kProjectorNameOid) {
            name = ProjectorReplyText(pair.value, kMaxProjectorNameChars);
        } else if (pair.oid == kProjectorCodeOid) {
            code = ProjectorReplyText(pair.value, kMaxProjectorCodeChars);
        }
    }
    return accepted;
}

std::wstring ParsePeerAddress(const std::wstring& formatted) {
    std::wstring text = formatted.substr(0, formatted.find(L'-'));
    const std::size_t open = text.find(L'[');
    const std::size_t close = text.find(L']');
    // When the brackets are missing or out of order, the text is kept whole, and it then passes
    // only if it is itself a dotted IPv4 address.
    if (open != std::wstring::npos && close != std::wstring::npos && open < close) {
        text = text.substr(open + 1, close - open - 1);
    }
    return IsValidIPv4Address(text) ? text : std::wstring();
}

bool IsValidIPv4Address(const std::wstring& address) {
    const std::vector<std::wstring> parts = tavex::common::SplitString(address, L".");
    if (parts.size() != 4)
        return false;
    for (const std::wstring& part : parts) {
        // Three digits at most keep the value at 999 or below, so the int cannot overflow. Leading
        // zeros pass, so "010" counts as 10.
        if (part.empty() || part.size() > 3)
            return false;
        int value = 0;
        for (const wchar_t c : part) {
            if (c < L'0' || c > L'9')
                return false;
            value = value * 10 + (c - L'0');
        }
        if (value > 255)
            return false;
    }
    return true;
}

MibPair VariableToString(const variable_list* variable) {
    MibPair pair;
    if (variable == nullptr)
        return pair;
    // At most kMaxOidLength sub-identifiers are printed, whatever name_length claims.
    const std::size_t length = std::min<std::size_t>(variable->name_length, kMaxOidLength);
    for (std::size_t i = 0; i < length && variable->name != nullptr; ++i) {
        pair.oid += '.';
        pair.oid += std::to_string(variable->name[i]);
    }
    switch (variable->type) {
        case ASN_INTEGER:
            if (variable->val.integer != nullptr) {
                pair.value = std::to_string(*variable->val.integer);
            }
            break;
        case ASN_OCTET_STR:
            if (variable->val.string != nullptr) {
                const std::size_t bytes = std::min<std::size_t>(variable->val_len, kMaxValueBytes);
                pair.value.assign(reinterpret_cast<const char*>(variable->val.string), bytes);
            }
            break;
        case ASN_OBJECT_ID: {
            if (variable->val.objid == nullptr)
                break;
            std::array<char, kMaxOidLength> printed{};
            const std::size_t subIds =
                std::min<std::size_t>(variable->val_len / sizeof(oid), kMaxOidLength);
            // The count of sub-identifiers comes from val_len in bytes divided by sizeof(oid). A
            // negative return leaves the value empty.
            if (snprint_objid(printed.data(), printed.size(), variable->val.objid, subIds) < 0) {
                break;
            }
            // This forces termination whatever snprint_objid left in the last byte.
            printed.back() = '\0';
            pair.value = printed.data();
            // When no MIB names are loaded the printer gives a form like "iso.3.6.1.4.1...".
            // Everything up to and including "iso" becomes "1", giving "1.3.6.1.4.1...".
            const std::size_t iso = pair.value.find("iso");
            if (iso != std::string::npos)
                pair.value.replace(0, iso + 3, "1");
            break;
        }
        default:
            break;
    }
    return pair;
}

bool ParseOidString(const std::string& text, std::vector<unsigned long>& subIds) {
    subIds.clear();
    // The first character is skipped as the leading dot, so "" and "." are rejected, and ".1.3.6"
    // gives {1, 3, 6}.
    if (text.size() < 2)
        return false;
    for (const std::string& part : tavex::common::SplitString(text.substr(1), ".")) {
        // The size test runs before the push, so exactly kMaxOidLength parts pass and one more is
        // refused. Ten digits allow 9999999999, so the value check below is still needed.
        if (part.empty() || part.size() > 10 || subIds.size() == kMaxOidLength)
            return false;
        unsigned long value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + static_cast<unsigned long>(c - '0');
        }
        // Each sub-identifier must fit in 32 bits, so 4294967296 is refused.
        if (value > 0xFFFFFFFFul)
            return false;
        subIds.push_back(value);
    }
    return true;
}

std::wstring DecodeReplyText(const std::string& bytes) {
    // find gives npos when there is no NUL, so the cut falls at kMaxValueBytes. For example,
    // "ab\0cd" keeps "ab".
    const std::string text = bytes.substr(0, std::min(bytes.find('\0'), kMaxValueBytes));
    if (IsValidUtf8(text))
        return tavex::common::AnsiToWide(text);
    std::wstring wide;
    wide.reserve(text.size());
    // Each byte becomes the code point of the same value, so the invalid UTF-8 "Caf\xE9" becomes
    // L"Café".
    for (const char c : text)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}

std::wstring ProjectorReplyText(const std::string& bytes, std::size_t maxChars) {
    return ProjectorDisplayText(DecodeReplyText(bytes), maxChars);
}

}  // namespace tavex::pathwick::model
