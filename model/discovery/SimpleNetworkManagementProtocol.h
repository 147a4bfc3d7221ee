#pragma once

#include <sys/select.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/Result.h"
#include "common/util/Synchronizer.h"
#include "model/discovery/SnmpMib.h"

struct snmp_session;
struct snmp_pdu;

namespace tavex::pathwick::model {

// Receives every accepted reply to a broadcast request.
class ISNMPCallbackListener {
public:
    virtual ~ISNMPCallbackListener() = default;
    virtual void OnSNMPResponse(std::wstring code, std::wstring name, std::wstring ipAddress,
                                std::wstring internalUniqueId) = 0;
};

// Projector data of an accepted unicast reply.
struct ProjectorMibInfo {
    std::wstring code;
    std::wstring name;
    std::wstring internalUniqueId;
};

// SNMPv1 projector discovery: broadcast requests with asynchronous replies, and synchronous
// unicast probes that many threads may run at once.
class CSimpleNetworkManagementProtocol {
public:
    static constexpr std::uint16_t kDefaultPort = 161;

    // `remotePort`: the UDP port the agents listen on.
    explicit CSimpleNetworkManagementProtocol(std::uint16_t remotePort = kDefaultPort);
    CSimpleNetworkManagementProtocol(const CSimpleNetworkManagementProtocol&) = delete;
    CSimpleNetworkManagementProtocol& operator=(const CSimpleNetworkManagementProtocol&) = delete;
    ~CSimpleNetworkManagementProtocol();

    // Sets up the SNMP library for the process (numeric OIDs, no MIB or configuration
    // files). Once per process, before any other operation.
    bool Initialize();
    // Shuts the library down; after every other operation has ended.
    bool Finalize();
    void SetListener(ISNMPCallbackListener* listener);
    std::uint16_t GetRemotePort() const { return m_remotePort; }

    bool OpenBroadcastSession(const std::wstring& localAddress, snmp_session*& session,
                              common::CResult& result);
    // A single session (not in the library's session list) to one agent.
    bool OpenUnicastSession(const std::wstring& address, void*& session, common::CResult& result);
    void CloseBroadcastSessions();
    void CloseUnicastSession(void*& session, snmp_pdu*& request);

    // One broadcast request per family through the adapter with that local address.
    bool SendBroadcastMessageForOrlune(const std::wstring& localAddress, common::CResult& result);
    bool SendBroadcastMessageForVintra(const std::wstring& localAddress, common::CResult& result);

    // Synchronous probe of one address; the Orlune request falls back to the Vintra one.
    // False without a code when nothing answers or the agent is no projector of the maker.
    bool FindProjectorForOrlune(const std::wstring& address, ProjectorMibInfo& info,
                                common::CResult& result);
    bool FindProjectorForVintra(const std::wstring& address, ProjectorMibInfo& info,
                                common::CResult& result);

    bool CreatePduOfOrlune(snmp_pdu*& pdu, common::CResult& result);
    bool CreatePduOfVintra(snmp_pdu*& pdu, common::CResult& result);
    bool SendBroadcast(snmp_session* session, snmp_pdu* pdu, common::CResult& result);
    // `session` is a single-session handle. `status` is 0 for a reply with usable content.
    static bool GetMibInfo(void* session, const snmp_pdu* reply, MibPairs& pairs,
                           std::wstring& address, int& status, common::CResult& result);

    // The listening loop of a broadcast search: the sockets of the open broadcast sessions,
    // the descriptor count to hand to select (the highest descriptor plus one) and the wait
    // the last select-information query asked for.
    fd_set GetDescriptorSet() const { return m_descriptorSet; }
    int GetDescriptorCount() const { return m_descriptorCount; }
    timeval GetSelectTimeout() const;
    bool IsBlock() const { return m_block != 0; }
    // Lets the library read the ready sockets of `readable`, which calls the listener for
    // every accepted reply.
    void ReadBroadcastReplies(fd_set& readable);

private:
    bool SetupBroadcastSession(const std::wstring& localAddress, snmp_session& session);
    bool SetupUnicastSession(const std::wstring& address, snmp_session& session);
    bool CreatePdu(bool withCode, snmp_pdu*& pdu, common::CResult& result);
    bool SendBroadcastMessage(bool orlune, const std::wstring& localAddress,
                              common::CResult& result);
    bool FindProjector(bool orlune, const std::wstring& address, ProjectorMibInfo& info,
                       common::CResult& result);
    static int OnResponse(int operation, snmp_session* session, int requestId, snmp_pdu* reply,
                          void* listener);

    tavex::common::CSynchronizerImpl m_synchronizer;
    ISNMPCallbackListener* m_listener = nullptr;
    std::vector<snmp_session*> m_broadcastSessions;
    std::vector<snmp_pdu*> m_sentRequests;
    std::int32_t m_timeoutSeconds = 0;
    std::int32_t m_timeoutMicroseconds = 0;
    fd_set m_descriptorSet;
    int m_descriptorCount = 0;
    int m_block = 0;
    std::uint16_t m_remotePort;
};

}  // namespace tavex::pathwick::model
