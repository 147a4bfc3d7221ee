/*
 * Discovers projectors over SNMPv1 through the net-snmp library, in two ways. A broadcast search
 * opens one session per adapter, bound to that adapter's local address, and sends a GET for the
 * maker's objects. It then records the sockets and the wait that select should use. The caller
 * selects on them and hands the ready set to ReadBroadcastReplies; the library read calls
 * OnResponse, which parses each reply and passes accepted projectors to the listener. A unicast
 * probe opens a single session to one address and waits for the reply; the Orlune request retries
 * with the Vintra one on a timeout or a non-projector reply. LibraryLock serialises access to the
 * library's process-wide state, m_synchronizer guards the listener, and Initialize must come first
 * and Finalize last.
 */
#include "model/discovery/SimpleNetworkManagementProtocol.h"

#include <arpa/inet.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/log/AppLog.h"
#include "common/util/TextUtility.h"

namespace tavex::pathwick::model {

namespace {

using enum tavex::common::LogLevel;

// Sent with every request; the session points at this constant and the open copies it.
constexpr char kCommunity[] = "public";
// 3,000,000 microseconds is a three-second wait; with no retries, a silent unicast probe gives up
// after a single such wait.
constexpr long kRequestTimeoutMicroseconds = 3000000;
constexpr int kRequestRetries = 0;
// Limited broadcast destination; the socket's binding to the adapter's address decides which
// network the request leaves on.
constexpr char kBroadcastPeer[] = "255.255.255.255";
// Bindings kept from one reply: a projector answers the four objects asked.
constexpr std::size_t kMaxReplyPairs = 32;

// The library keeps process-wide state that a session set-up and open read and, for a
// session bound to a local address, change for the duration of the open: every set-up, open
// and close, and every request id taken for a new PDU, goes through this lock.
std::mutex& LibraryLock() {
    // A function-local static, so its construction is thread-safe and one mutex is shared by every
    // instance.
    static std::mutex lock;
    return lock;
}

// Lets a unique_ptr free a PDU on early returns; null is skipped.
struct PduDeleter {
    void operator()(netsnmp_pdu* pdu) const {
        if (pdu != nullptr)
            snmp_free_pdu(pdu);
    }
};
using PduPointer = std::unique_ptr<netsnmp_pdu, PduDeleter>;

// The transport peer text: UDP always, so that an address text never selects another
// transport of the library.
std::string PeerText(const std::string& address, std::uint16_t port) {
    return "udp:" + address + ":" + std::to_string(port);
}

// `peer` must outlive the open, because peername points into its buffer.
void SetCommonSessionSettings(netsnmp_session& session, std::string& peer) {
    // snmp_sess_init fills in library defaults, so it must run before the assignments below or it
    // would overwrite them.
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_1;
    session.community =
        reinterpret_cast<u_char*>(const_cast<char*>(kCommunity));  // copied by the open
    session.community_len = std::strlen(kCommunity);
    session.timeout = kRequestTimeoutMicroseconds;
    session.retries = kRequestRetries;
    session.peername = peer.data();  // copied by the open
}

// Adds the objects as null-valued bindings; false when one cannot be parsed.
bool AddOids(netsnmp_pdu* pdu, bool withCode) {
    // The Vintra request asks for these three objects; the Orlune request adds the code object as
    // a fourth.
    std::vector<const char*> oids = {kSysObjectIdOid, kProjectorFlagOid, kProjectorNameOid};
    if (withCode)
        oids.push_back(kProjectorCodeOid);
    for (const char* text : oids) {
        std::array<oid, kMaxOidLength> subIds{};
        size_t length = subIds.size();
        // read_objid returns 0 when it cannot resolve the text; ParseOidString is then tried and
        // its numbers are copied into the same buffer.
        if (read_objid(text, subIds.data(), &length) == 0) {
            std::vector<unsigned long> parsed;
            if (!ParseOidString(text, parsed))
                return false;
            std::copy(parsed.begin(), parsed.end(), subIds.begin());
            length = parsed.size();
        }
        // A null-valued binding asks the agent to fill in that object's value.
        if (snmp_add_null_var(pdu, subIds.data(), length) == nullptr)
            return false;
    }
    return true;
}

// The socket of an opened session does what a broadcast needs: SO_BROADCAST on, bound to
// the adapter's address.
bool PrepareBroadcastSocket(netsnmp_session* session, const std::string& localAddress) {
    // snmp_sess_pointer maps the classic session to the single-session handle that the transport
    // lookup takes.
    netsnmp_transport* transport = snmp_sess_transport(snmp_sess_pointer(session));
    if (transport == nullptr || transport->sock < 0)
        return false;
    const int on = 1;
    // Without SO_BROADCAST the kernel refuses to send to a broadcast address.
    if (setsockopt(transport->sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
        return false;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    // Reads back the socket's bound address; it must be IPv4 and equal to the adapter's address,
    // or the session is rejected.
    if (getsockname(transport->sock, reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
        bound.sin_family != AF_INET) {
        return false;
    }
    in_addr wanted{};
    // inet_pton returns 1 only for a valid IPv4 text, and both values are in network byte order,
    // so they compare directly.
    return inet_pton(AF_INET, localAddress.c_str(), &wanted) == 1 &&
           bound.sin_addr.s_addr == wanted.s_addr;
}

}  // namespace

CSimpleNetworkManagementProtocol::CSimpleNetworkManagementProtocol(std::uint16_t remotePort)
    : m_remotePort(remotePort) {
    // Stays empty until a send fills it from the library.
    FD_ZERO(&m_descriptorSet);
}

CSimpleNetworkManagementProtocol::~CSimpleNetworkManagementProtocol() = default;

bool CSimpleNetworkManagementProtocol::Initialize() {
    // Lock order is m_synchronizer, then LibraryLock; Finalize takes them in the same order.
    tavex::common::CSynchronizerLock lock(&m_synchronizer);
    std::lock_guard<std::mutex> library(LibraryLock());
    // No configuration or MIB files: a user's snmp.conf must not change what is sent.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    // Runs after the don't-read-configs flag is set, so this reading skips configuration files.
    read_premib_configs();
    netsnmp_init_mib_internals();
    // Object identifiers in output are printed as dotted numbers instead of MIB names.
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_OID_OUTPUT_FORMAT,
                       NETSNMP_OID_OUTPUT_NUMERIC);
    SOCK_STARTUP;
    // The library sets itself up in its first session initialisation; doing it here keeps
    // that out of the probe threads.
    netsnmp_session unused{};
    snmp_sess_init(&unused);
    return true;
}

bool CSimpleNetworkManagementProtocol::Finalize() {
    // Called before the locks are taken because it takes LibraryLock itself, and a std::mutex
    // cannot be locked twice by one thread.
    CloseBroadcastSessions();
    tavex::common::CSynchronizerLock lock(&m_synchronizer);
    std::lock_guard<std::mutex> library(LibraryLock());
    // Tears down the library's alarms, MIB tables, configuration handlers and default store; only
    // Initialize can bring it back.
    snmp_call_callbacks(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SHUTDOWN, nullptr);
    snmp_alarm_unregister_all();
    shutdown_mib();
    unregister_all_config_handlers();
    netsnmp_ds_shutdown();
    // Closes any classic sessions still in the library's list.
    snmp_close_sessions();
    SOCK_CLEANUP;
    return true;
}

void CSimpleNetworkManagementProtocol::SetListener(ISNMPCallbackListener* listener) {
    tavex::common::CSynchronizerLock lock(&m_synchronizer);
    m_listener = listener;
}

bool CSimpleNetworkManagementProtocol::OpenBroadcastSession(const std::wstring& localAddress,
                                                            snmp_session*& session,
                                                            common::CResult& result) {
    // Null on every failure path, so callers can test the handle alone.
    session = nullptr;
    if (localAddress.empty()) {
        SKV_LOG(kLogFatal, L"ipAddress.empty()\n");
        result.AddWithText(1, L"", nullptr);
        return false;
    }
    const std::string local = tavex::common::WideToAnsi(localAddress);
    std::string peer = PeerText(kBroadcastPeer, m_remotePort);
    // The listener is read once here and stored as the session's callback argument, so a later
    // SetListener does not reach sessions that are already open.
    ISNMPCallbackListener* listener = nullptr;
    {
        tavex::common::CSynchronizerLock lock(&m_synchronizer);
        listener = m_listener;
    }
    netsnmp_session setup{};
    // A unique_lock, so the library lock can be released before logging.
    std::unique_lock<std::mutex> library(LibraryLock());
    SetCommonSessionSettings(setup, peer);
    // Marks the session as broadcast so the library will send to the broadcast peer.
    setup.flags |= SNMP_FLAGS_UDP_BROADCAST;
    // The library copies the text and binds the socket to that address while it opens.
    std::string localName = local;
    // localName lives until the function ends, past snmp_open.
    setup.localname = localName.data();
    // The library's read calls OnResponse and passes callback_magic, the listener, as its last
    // argument.
    setup.callback = &CSimpleNetworkManagementProtocol::OnResponse;
    setup.callback_magic = listener;
    session = snmp_open(&setup);
    // A session that opened but cannot broadcast from the adapter's address is closed under the
    // same lock and treated as a failed open.
    if (session != nullptr && !PrepareBroadcastSocket(session, local)) {
        snmp_close(session);
        session = nullptr;
    }
    library.unlock();
    if (session == nullptr) {
        SKV_LOG(kLogError, L"snmp_open() is failed. session==NULL\n");
        result.AddWithText(27, L"", nullptr);
        return false;
    }
    return true;
}

bool CSimpleNetworkManagementProtocol::OpenUnicastSession(const std::wstring& address,
                                                          void*& session, common::CResult& result) {
    session = nullptr;
    if (address.empty()) {
        SKV_LOG(kLogFatal, L"ipAddress.empty()\n");
        result.AddWithText(1, L"", nullptr);
        return false;
    }
    // No local name is set, so the routing table chooses the adapter for a unicast probe.
    std::string peer = PeerText(tavex::common::WideToAnsi(address), m_remotePort);
    {
        std::lock_guard<std::mutex> library(LibraryLock());
        netsnmp_session setup{};
        SetCommonSessionSettings(setup, peer);
        // An opaque single-session handle that is outside the library's session list, so snmp_read
        // and snmp_select_info never see it.
        session = snmp_sess_open(&setup);
    }
    if (session == nullptr) {
        SKV_LOG(kLogError, L"snmp_open() is failed.\n");
        result.AddWithText(27, L"", nullptr);
        return false;
    }
    return true;
}

void CSimpleNetworkManagementProtocol::CloseBroadcastSessions() {
    {
        std::lock_guard<std::mutex> library(LibraryLock());
        // Closing a session also drops the requests the library still holds for it.
        for (snmp_session* session : m_broadcastSessions)
            snmp_close(session);
    }
    // Cleared after the library lock is released; these members are not library state.
    m_broadcastSessions.clear();
    m_sentRequests.clear();
    // Leaves nothing to select on until the next send.
    FD_ZERO(&m_descriptorSet);
    m_descriptorCount = 0;
    m_block = 0;
}

void CSimpleNetworkManagementProtocol::CloseUnicastSession(void*& session, snmp_pdu*& request) {
    std::lock_guard<std::mutex> library(LibraryLock());
    // Frees the request only while the caller still owns it; FindProjector nulls it once the
    // library has taken it.
    if (request != nullptr)
        snmp_free_pdu(request);
    if (session != nullptr)
        snmp_sess_close(session);
    request = nullptr;
    session = nullptr;
}

bool CSimpleNetworkManagementProtocol::SendBroadcastMessageForOrlune(
    const std::wstring& localAddress, common::CResult& result) {
    return SendBroadcastMessage(true, localAddress, result);
}

bool CSimpleNetworkManagementProtocol::SendBroadcastMessageForVintra(
    const std::wstring& localAddress, common::CResult& result) {
    return SendBroadcastMessage(false, localAddress, result);
}

bool CSimpleNetworkManagementProtocol::SendBroadcastMessage(bool orlune,
                                                            const std::wstring& localAddress,
                                                            common::CResult& result) {
    snmp_session* session = nullptr;
    if (!OpenBroadcastSession(localAddress, session, result))
        return false;
    // Recorded as soon as it opens, so a later failure still leaves the session for
    // CloseBroadcastSessions.
    m_broadcastSessions.push_back(session);
    snmp_pdu* pdu = nullptr;
    if (!(orlune ? CreatePduOfOrlune(pdu, result) : CreatePduOfVintra(pdu, result))) {
        return false;
    }
    if (!SendBroadcast(session, pdu, result))
        return false;
    m_sentRequests.push_back(pdu);
    return true;
}

bool CSimpleNetworkManagementProtocol::CreatePduOfOrlune(snmp_pdu*& pdu, common::CResult& result) {
    return CreatePdu(true, pdu, result);
}

bool CSimpleNetworkManagementProtocol::CreatePduOfVintra(snmp_pdu*& pdu, common::CResult& result) {
    return CreatePdu(false, pdu, result);
}

bool CSimpleNetworkManagementProtocol::CreatePdu(bool withCode, snmp_pdu*& pdu,
                                                 common::CResult& result) {
    PduPointer created;
    {
        std::lock_guard<std::mutex> library(LibraryLock());
        // Creating a PDU takes a request id from process-wide state, hence the lock.
        created.reset(snmp_pdu_create(SNMP_MSG_GET));
    }
    // On failure `created` frees any partial PDU, and the out-parameter is set only on success.
    if (created == nullptr || !AddOids(created.get(), withCode)) {
        pdu = nullptr;
        SKV_LOG(kLogError, L"snmp_pdu_create() is failed. m_pPDU == NULL\n");
        result.AddWithText(28, L"", nullptr);
        return false;
    }
    pdu = created.release();
    return true;
}

bool CSimpleNetworkManagementProtocol::SendBroadcast(snmp_session* session, snmp_pdu* pdu,
                                                     common::CResult& result) {
    // Takes ownership at once, so every early return frees the PDU.
    PduPointer request(pdu);
    if (session == nullptr) {
        SKV_LOG(kLogFatal, L"session == NULL\n");
        result.AddWithText(1, L"", nullptr);
        return false;
    }
    if (request == nullptr) {
        SKV_LOG(kLogFatal, L"pdu == NULL\n");
        result.AddWithText(1, L"", nullptr);
        return false;
    }
    // snmp_send returns 0 on failure; the request is then still ours, and `request` frees it.
    if (snmp_send(session, request.get()) == 0) {
        result.AddWithText(31, L"", nullptr);
        return false;
    }
    request.release();  // the library keeps the request until the session closes
    m_timeoutSeconds = 0;
    m_timeoutMicroseconds = 0;
    timeval timeout{0, 0};
    FD_ZERO(&m_descriptorSet);
    m_descriptorCount = 0;
    // Collects the sockets of every session in the library's list, not only this one, along with
    // the highest descriptor plus one and the wait until the next pending timeout. Example: one
    // session on socket 7 gives a return of 1 and a descriptor count of 8.
    const int count = snmp_select_info(&m_descriptorCount, &m_descriptorSet, &timeout, &m_block);
    m_timeoutSeconds = static_cast<std::int32_t>(timeout.tv_sec);
    m_timeoutMicroseconds = static_cast<std::int32_t>(timeout.tv_usec);
    // With no socket to wait on, no reply can arrive.
    if (count <= 0) {
        result.AddWithText(32, L"", nullptr);
        return false;
    }
    return true;
}

timeval CSimpleNetworkManagementProtocol::GetSelectTimeout() const {
    timeval timeout{};
    timeout.tv_sec = m_timeoutSeconds;
    timeout.tv_usec = m_timeoutMicroseconds;
    return timeout;
}

void CSimpleNetworkManagementProtocol::ReadBroadcastReplies(fd_set& readable) {
    // Reads every ready socket of the listed sessions and runs their callbacks on this thread, so
    // OnResponse and the listener run here.
    snmp_read(&readable);
}

bool CSimpleNetworkManagementProtocol::GetMibInfo(void* session, const snmp_pdu* reply,
                                                  MibPairs& pairs, std::wstring& address,
                                                  int& status, common::CResult& result) {
    if (session == nullptr) {
        SKV_LOG(kLogFatal, L"session == NULL\n");
        result.AddWithText(1, L"", nullptr);
        return false;
    }
    if (reply == nullptr) {
        SKV_LOG(kLogFatal, L"pdu == NULL\n");
        result.AddWithText(1, L"", nullptr);
        return false;
    }
    // Stays -1 unless the sender's address can be formatted; the binding pass then reuses it.
    status = -1;
    netsnmp_transport* transport = snmp_sess_transport(session);
    if (transport == nullptr) {
        SKV_LOG(kLogError, L"snmp_sess_transport() is failed. transport == NULL\n");
        result.AddWithText(30, L"", nullptr);
        return false;
    }
    if (transport->f_fmtaddr != nullptr) {
        // Formats the reply's sender from its transport data; the returned text is heap-allocated,
        // so it is released with free.
        char* formatted =
            transport->f_fmtaddr(transport, reply->transport_data, reply->transport_data_length);
        if (formatted != nullptr) {
            address = ParsePeerAddress(tavex::common::AnsiToWide(formatted));
            std::free(formatted);
        }
        // Set even when formatting yields null; `address` then keeps whatever the caller passed
        // in.
        status = 0;
    }
    // Bindings are read only from an error-free reply, and status becomes 0 once one binding
    // yields an OID. Example: four bindings, one with an empty OID, give three pairs and status 0.
    if (reply->errstat == 0 && status == 0) {
        status = -1;
        // The cap counts pairs already in `pairs` as well as new ones.
        for (const netsnmp_variable_list* variable = reply->variables;
             variable != nullptr && pairs.size() < kMaxReplyPairs;
             variable = variable->next_variable) {
            MibPair pair = VariableToString(variable);
            if (!pair.oid.empty()) {
                pairs.push_back(std::move(pair));
                status = 0;
            }
        }
    }
    if (status != 0) {
        SKV_LOG(kLogError, L"Parse MIB Info Failed. errStatus=%d\n", status);
        result.AddWithText(59, L"", nullptr);
        return false;
    }
    return true;
}

int CSimpleNetworkManagementProtocol::OnResponse(int operation, snmp_session* session,
                                                 int /*requestId*/, snmp_pdu* reply,
                                                 void* listener) {
    try {
        if (session == nullptr || reply == nullptr || listener == nullptr)
            return -1;
        // Timeouts and other operations are not failures here, so they return 0.
        if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE)
            return 0;
        common::CResult local;
        MibPairs pairs;
        std::wstring address;
        int status = -1;
        // The callback receives a classic session; GetMibInfo needs the single-session handle.
        if (!GetMibInfo(snmp_sess_pointer(session), reply, pairs, address, status, local) ||
            status != 0) {
            return -1;
        }
        std::wstring code;
        std::wstring name;
        // An agent that answers but is not a projector is ignored quietly.
        if (!CheckProjectorMib(pairs, code, name))
            return 0;
        // Never 1: the request stays open for the replies of further projectors.
        static_cast<ISNMPCallbackListener*>(listener)->OnSNMPResponse(code, name, address,
                                                                      code + name);
        return 0;
    } catch (...) {
        return -1;
    }
}

bool CSimpleNetworkManagementProtocol::FindProjectorForOrlune(const std::wstring& address,
                                                              ProjectorMibInfo& info,
                                                              common::CResult& result) {
    return FindProjector(true, address, info, result);
}

bool CSimpleNetworkManagementProtocol::FindProjectorForVintra(const std::wstring& address,
                                                              ProjectorMibInfo& info,
                                                              common::CResult& result) {
    return FindProjector(false, address, info, result);
}

bool CSimpleNetworkManagementProtocol::FindProjector(bool orlune, const std::wstring& address,
                                                     ProjectorMibInfo& info,
                                                     common::CResult& result) {
    if (address.empty()) {
        SKV_LOG(kLogFatal, L"ipAddress.empty()\n");
        result.AddWithText(1, L"", nullptr);
        return false;
    }
    void* session = nullptr;
    snmp_pdu* request = nullptr;
    if (!OpenUnicastSession(address, session, result))
        return false;
    if (!(orlune ? CreatePduOfOrlune(request, result) : CreatePduOfVintra(request, result))) {
        CloseUnicastSession(session, request);
        return false;
    }
    snmp_pdu* received = nullptr;
    // The library sends and frees the request whatever the outcome.
    const int status = snmp_sess_synch_response(session, request, &received);
    // The library has taken the request, so it is nulled to keep CloseUnicastSession from freeing
    // it a second time.
    request = nullptr;
    PduPointer reply(received);
    if (status == STAT_TIMEOUT) {
        CloseUnicastSession(session, request);
        // A timed-out Orlune probe retries on a fresh session with the Vintra request; a timed-out
        // Vintra probe returns false without adding a result code. Example: a silent address costs
        // two three-second waits before the final false.
        return orlune && FindProjector(false, address, info, result);
    }
    if (status != STAT_SUCCESS || reply == nullptr) {
        if (orlune) {
            SKV_LOG(kLogError, L"snmp_sess_synch_response() is failed. status=%d\n", status);
        } else {
            SKV_LOG(kLogError, L"snmp_sess_synch_response() is failed. status =%d\n", status);
        }
        result.AddWithText(29, L"", nullptr);
        CloseUnicastSession(session, request);
        return false;
    }
    MibPairs pairs;
    std::wstring peer;
    int parseStatus = -1;
    const bool parsed = GetMibInfo(session, reply.get(), pairs, peer, parseStatus, result);
    // The reply is freed before its session closes.
    reply.reset();
    CloseUnicastSession(session, request);
    if (!parsed)
        return false;
    std::wstring code;
    std::wstring name;
    if (CheckProjectorMib(pairs, code, name)) {
        // The same code-plus-name id that the broadcast path gives the listener.
        info.internalUniqueId = code + name;
        info.code = std::move(code);
        info.name = std::move(name);
        return true;
    }
    // A reply that names no projector gets the Vintra retry only from the Orlune probe; the Vintra
    // request has no further fallback.
    return orlune && FindProjector(false, address, info, result);
}

}  // namespace tavex::pathwick::model
