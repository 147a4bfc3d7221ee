// An SNMP reply datagram as the library parses it for a unicast session, then our reading of
// the parsed reply into a projector's code and name.
#include <arpa/inet.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/Result.h"
#include "fuzz/FuzzSupport.h"
#include "model/discovery/SimpleNetworkManagementProtocol.h"
#include "model/discovery/SnmpMib.h"

namespace {

using skv_fuzz::Check;
using tavex::pathwick::model::CSimpleNetworkManagementProtocol;
using tavex::pathwick::model::MibPairs;

// The port the session is opened for, which the faked agent address also names.
constexpr std::uint16_t kAgentPort = 161;

struct Library {
    CSimpleNetworkManagementProtocol snmp{kAgentPort};
    void* session = nullptr;

    Library() {
        snmp_disable_log();  // the library's complaints about each broken packet
        tavex::pathwick::common::CResult result;
        if (!snmp.Initialize() || !snmp.OpenUnicastSession(L"127.0.0.1", session, result))
            skv_fuzz::Fail("cannot open an SNMP session");
    }
};

Library& TheLibrary() {
    static Library library;
    return library;
}

// What the library's receive attaches to a reply: the agent's and our address.
void* AgentAddress() {
    auto* pair =
        static_cast<netsnmp_indexed_addr_pair*>(std::calloc(1, sizeof(netsnmp_indexed_addr_pair)));
    pair->remote_addr.sin.sin_family = AF_INET;
    pair->remote_addr.sin.sin_port = htons(kAgentPort);
    pair->remote_addr.sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    pair->local_addr.sin.sin_family = AF_INET;
    pair->local_addr.sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return pair;
}

}  // namespace

// The input is parsed into a zeroed pdu that carries the agent address. Only a parse returning 0
// is read further. When GetMibInfo succeeds with status 0, the pairs and the code and name derived
// from them must stay within their bounds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Library& library = TheLibrary();
    // Copied because snmp_parse takes a mutable u_char pointer.
    std::vector<u_char> packet(data, data + size);

    auto* pdu = static_cast<netsnmp_pdu*>(std::calloc(1, sizeof(netsnmp_pdu)));
    pdu->transport_data = AgentAddress();
    pdu->transport_data_length = sizeof(netsnmp_indexed_addr_pair);
    const int parsed =
        snmp_parse(static_cast<struct session_list*>(library.session),
                   snmp_sess_session(library.session), pdu, packet.data(), packet.size());
    if (parsed == 0) {
        MibPairs pairs;
        std::wstring address;
        int status = -1;
        tavex::pathwick::common::CResult result;
        if (CSimpleNetworkManagementProtocol::GetMibInfo(library.session, pdu, pairs, address,
                                                         status, result) &&
            status == 0) {
            Check(address == L"127.0.0.1", "the agent's address was not read back");
            for (const auto& pair : pairs) {
                // Each OID text is bounded at 11 characters per unit of kMaxOidLength, and each
                // value at 4.
                Check(pair.oid.size() <= 11 * tavex::pathwick::model::kMaxOidLength,
                      "an OID text beyond the bound");
                Check(pair.value.size() <= 4 * tavex::pathwick::model::kMaxOidLength,
                      "a value beyond the bound");
            }
            std::wstring code;
            std::wstring name;
            tavex::pathwick::model::CheckProjectorMib(pairs, code, name);
            Check(code.size() <= tavex::pathwick::model::kMaxValueBytes &&
                      name.size() <= tavex::pathwick::model::kMaxValueBytes,
                  "a code or name beyond the bound");
        }
    }
    // The pdu is freed whether or not it parsed.
    snmp_free_pdu(pdu);
    return 0;
}
