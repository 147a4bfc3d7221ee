#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/discovery/ProjectorText.h"

struct variable_list;

namespace tavex::pathwick::model {

// One variable binding of a reply as text: the numeric OID and its value.
struct MibPair {
    std::string oid;
    std::string value;
};
using MibPairs = std::vector<MibPair>;

inline constexpr char kSysObjectIdOid[] = ".1.3.6.1.2.1.1.2.0";
inline constexpr char kProjectorFlagOid[] = ".1.3.6.1.4.1.32473.3.2.1.10.1";
inline constexpr char kProjectorNameOid[] = ".1.3.6.1.4.1.32473.3.2.1.10.2";
inline constexpr char kProjectorCodeOid[] = ".1.3.6.1.4.1.32473.3.2.1.10.3";
// The maker's enterprise subtree; a projector's sysObjectID lies below it.
inline constexpr char kMakerEnterpriseOid[] = "1.3.6.1.4.1.32473";

// Sub-identifiers of an OID, and bytes of a printed OID, at most.
inline constexpr std::size_t kMaxOidLength = 128;
// Bytes of a string value kept from a reply (the size limit of a display string).
inline constexpr std::size_t kMaxValueBytes = 255;

// Accept test of a projector reply. Sets `name` and `code` from their objects when present
// (as ProjectorReplyText gives them) and leaves them alone otherwise. True only when the projector
// flag is exactly "1" and no sysObjectID outside the maker's subtree was seen.
bool CheckProjectorMib(const MibPairs& pairs, std::wstring& code, std::wstring& name);

// True when the OID text (with or without its leading dot) is the maker's enterprise OID or
// lies below it.
bool IsMakerObjectId(const std::string& value);

// The IPv4 address of a transport's formatted address ("UDP: [10.0.0.5]:161->[...]:0"),
// or an empty text when it holds none.
std::wstring ParsePeerAddress(const std::wstring& formatted);

// Four dot-separated decimal parts of one to three digits, each at most 255.
bool IsValidIPv4Address(const std::wstring& address);

// The binding as text: OID ".1.3.6..." and the value of an INTEGER, OCTET STRING (at most
// kMaxValueBytes) or OBJECT IDENTIFIER; other types give an empty value.
MibPair VariableToString(const variable_list* variable);

// Sub-identifiers of a dotted OID text after its first character; false when a part is not
// a decimal number or there are more than kMaxOidLength parts.
bool ParseOidString(const std::string& text, std::vector<unsigned long>& subIds);

// Text from a reply: up to the first NUL, decoded as UTF-8 when it is valid UTF-8, else
// byte by byte as Latin-1, so that no name is lost to a wrong guess of its encoding.
std::wstring DecodeReplyText(const std::string& bytes);

// A projector's text from a reply as the rest of the program may show it: decoded as
// DecodeReplyText does, then as ProjectorDisplayText gives it.
std::wstring ProjectorReplyText(const std::string& bytes, std::size_t maxChars);

}  // namespace tavex::pathwick::model
