#pragma once

#include "beaconet/ResultCache.h"
#include "beaconet/Socket.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace beaconet {

// The one PJLink connection of the process and its state: socket, receive time-out,
// authentication, digest material and the cached query results.
class Connection {
public:
    int Init();
    // Stores the time-out in milliseconds (applied before every receive when above 0).
    int SetReceiveTimeout(int seconds);
    int IsAuthorizationRequired() const { return m_authorization ? 1 : 0; }
    int Connect(const char* host, int port);
    int ConnectWithPassword(const char* host, int port, const char* password);
    int Disconnect() { return m_socket.Close(); }
    int Destroy();

    // Sends one request and reads its reply. `value` gets the reply value, at most
    // `bufferSize - 1` characters. A refused parameter (nullopt) returns 2, sending nothing.
    int Transact(std::string_view command, const std::optional<std::string>& parameter,
                 std::size_t bufferSize, std::string& value);

    ResultCache& Cache() { return m_cache; }

private:
    int Open(const char* host, int port);
    // One reply line: its length, or -1 on a receive error, a time-out, a line longer than
    // the limit or a hang-up before the line was complete.
    int ReceiveLine(std::string& line);
    std::string BuildCommand(std::string_view command, std::string_view parameter) const;

    Socket m_socket;
    int m_receiveTimeoutMs = 0;
    bool m_authorization = false;
    bool m_noDigest = true;
    std::string m_random;
    std::string m_password;
    int m_startups = 0;
    ResultCache m_cache;
};

Connection& TheConnection();

}  // namespace beaconet
