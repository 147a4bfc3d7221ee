/*
 * Holds the process-wide PJLink session: opening the TCP connection, reading the greeting,
 * deciding whether requests carry a password digest, and running one request/reply exchange at a
 * time. Connect or ConnectWithPassword must come first; each clears the digest material and reads
 * the greeting, in which a first text character of '1' marks that authorization is required. In
 * that case ConnectWithPassword keeps the random number and password, and BuildCommand prefixes
 * requests with their digest until an exchange returns a non-error value. After that, m_noDigest
 * stops further digests. Replies are read in small chunks until a chunk ends with a CR.
 */
#include "beaconet/Connection.h"

#include "beaconet/Digest.h"
#include "beaconet/Reply.h"

#include <climits>
#include <cstring>

namespace beaconet {

namespace {

// Longer passwords are refused before any connection is made.
constexpr std::size_t kMaxPasswordLength = 32;
// At most this many characters after the greeting's blank are kept as the random number.
constexpr std::size_t kRandomLength = 8;
// Bytes asked for per receive call; the line ends when the last byte of a chunk is a CR.
constexpr std::size_t kChunkSize = 3;
// The connect limit while no receive time-out is set, about what the platform's own
// connect gives up after.
constexpr int kDefaultConnectTimeoutMs = 21000;

}  // namespace

// Function-local static: one instance per process, built on first use.
Connection& TheConnection() {
    static Connection connection;
    return connection;
}

// Every call counts as a startup, even when Create fails; any socket error is reported as 1.
int Connection::Init() {
    ++m_startups;
    return m_socket.Create() == 0 ? 0 : 1;
}

// Clamped into int range: 3000000 seconds exceeds INT_MAX milliseconds and gives INT_MAX. A value
// of 0 or below means no receive time-out is applied and connects use kDefaultConnectTimeoutMs.
int Connection::SetReceiveTimeout(int seconds) {
    const long long milliseconds = static_cast<long long>(seconds) * 1000;
    m_receiveTimeoutMs = static_cast<int>(
        milliseconds > INT_MAX ? INT_MAX : (milliseconds < INT_MIN ? INT_MIN : milliseconds));
    return m_receiveTimeoutMs;
}

// The cache is freed and the socket closed before the count check, so both happen even when -1 is
// returned.
int Connection::Destroy() {
    m_cache.Clear();
    m_socket.Close();
    if (m_startups == 0) {
        return -1;
    }
    --m_startups;
    return 0;
}

int Connection::Open(const char* host, int port) {
    // Nothing of an earlier connection may reach this one: no socket, no digest material.
    m_socket.Close();
    m_random.clear();
    m_password.clear();
    return m_socket.Connect(host, port,
                            m_receiveTimeoutMs > 0 ? m_receiveTimeoutMs : kDefaultConnectTimeoutMs);
}

int Connection::Connect(const char* host, int port) {
    const int opened = Open(host, port);
    if (opened != 0) {
        return opened;
    }
    std::string greeting;
    // ReceiveLine returns 0 on a hang-up before any byte; IsValidReply then rejects the empty
    // line.
    if (ReceiveLine(greeting) < 0 || !IsValidReply(greeting)) {
        return kNoValidReply;
    }
    const std::string text = ParseGreeting(greeting);
    // Authorization is required when the greeting text begins with '1'; an error greeting such as
    // "ERRA" counts as not requiring it here.
    m_authorization = !text.empty() && text.front() == '1';
    m_noDigest = !m_authorization;
    return kOk;
}

int Connection::ConnectWithPassword(const char* host, int port, const char* password) {
    if (password == nullptr || std::strlen(password) > kMaxPasswordLength) {
        return kRefused;
    }
    const int opened = Open(host, port);
    if (opened != 0) {
        return opened;
    }
    std::string greeting;
    // Here an empty greeting already fails the first test.
    if (ReceiveLine(greeting) <= 0 || !IsValidReply(greeting)) {
        return kNoValidReply;
    }
    const std::string text = ParseGreeting(greeting);
    if (text.empty()) {
        return kNoValidReply;
    }
    // An "ERR" greeting is returned as its code, e.g. "PJLINK ERRA" gives kAuthorizationError.
    if (const int error = ErrorCode(text); error != 0) {
        return error;
    }
    m_authorization = text.front() == '1';
    if (!m_authorization) {
        m_noDigest = true;
        return kOk;
    }
    // The random number follows the first blank of the text, e.g. "1 abcd1234" gives "abcd1234";
    // at most kRandomLength characters are taken.
    const std::size_t blank = text.find(' ');
    const std::string random =
        blank == std::string::npos ? std::string() : text.substr(blank + 1, kRandomLength);
    if (random.empty()) {
        return kNoValidReply;
    }
    // Stored only after every check, so a failed attempt leaves the material that Open cleared.
    m_random = random;
    m_password = password;
    m_noDigest = false;
    return kOk;
}

int Connection::ReceiveLine(std::string& line) {
    line.clear();
    // Applied on every call, so the option reaches whichever socket the last connect created.
    if (m_receiveTimeoutMs > 0) {
        m_socket.SetReceiveTimeout(m_receiveTimeoutMs);
    }
    char chunk[kChunkSize];
    for (;;) {
        const ssize_t received = m_socket.Receive(chunk, sizeof chunk);
        if (received < 0) {
            return -1;
        }
        if (received == 0) {
            // A hang-up is accepted only when the line is still empty or already holds a CR.
            if (!line.empty() && line.find('\r') == std::string::npos) {
                return -1;  // hung up in the middle of the line
            }
            break;
        }
        // Checked before appending, so the line never grows beyond kMaxLineLength.
        if (line.size() + static_cast<std::size_t>(received) > kMaxLineLength) {
            return -1;
        }
        line.append(chunk, static_cast<std::size_t>(received));
        if (chunk[received - 1] == '\r') {
            break;
        }
    }
    // The reply is a text: it ends at its first NUL byte.
    line.resize(std::strlen(line.c_str()));
    return static_cast<int>(line.size());
}

// Layout: the optional digest, then "%1", the command, a blank, the parameter and CR, e.g. "%1POWR
// 1\r" without a digest.
std::string Connection::BuildCommand(std::string_view command, std::string_view parameter) const {
    std::string request;
    if (!m_noDigest) {
        request = MakeDigest(m_random, m_password);
    }
    request += "%1";
    request += command;
    request += ' ';
    request += parameter;
    request += '\r';
    return request;
}

int Connection::Transact(std::string_view command, const std::optional<std::string>& parameter,
                         std::size_t bufferSize, std::string& value) {
    // nullopt is a parameter that the Parameter helpers refused; nothing is sent.
    if (!parameter) {
        return kRefused;
    }
    const std::string request = BuildCommand(command, *parameter);
    // A failed send is not reported by itself: the receive that follows fails.
    m_socket.SendAll(request.data(), request.size());
    std::string reply;
    // An empty reply or one that fails IsValidReply counts as no valid reply.
    if (ReceiveLine(reply) <= 0 || !IsValidReply(reply)) {
        return kNoValidReply;
    }
    // e.g. "%1POWR=OK\r" gives the value "OK" and code 0.
    value = ExtractValue(reply, bufferSize);
    const int code = ErrorCode(value);
    // From the first non-error value on, requests of this connection carry no digest.
    if (code == 0) {
        m_noDigest = true;
    }
    return code;
}

}  // namespace beaconet
