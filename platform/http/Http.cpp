/*
 * Implements a minimal HTTP/1.1 client over a non-blocking IPv4 socket. A Connection copies host,
 * port, agent and timeouts from its Session, and a Request copies them again before running once:
 * Send resolves, connects and writes the head and the first body bytes, WriteData may add more
 * body, ReceiveResponse reads the status and headers, and QueryDataAvailable with ReadData stream
 * the body. Every wait goes through AwaitReady, which polls the socket together with an eventfd so
 * that Cancel, CancelUnlessSending and LimitWaits from another thread can wake it. Failures return
 * false and leave an errno-style code in m_lastError.
 */
#include "platform/http/Http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavex::platform::http {

namespace {

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// Strips spaces and tabs only; a line made only of blanks gives the empty string.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Matches a CRLF-separated line by name, ignoring case and surrounding blanks; the colon must
// follow the name directly, so "Content-Length : 5" does not count.
bool HeaderNamed(const std::string& headers, const char* name) {
    const std::size_t length = std::strlen(name);
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find("\r\n", start);
        if (end == std::string::npos)
            end = headers.size();
        const std::string line = Trim(headers.substr(start, end - start));
        if (line.size() > length && line[length] == ':' &&
            strncasecmp(line.c_str(), name, length) == 0) {
            return true;
        }
        start = end + 2;
    }
    return false;
}

// Accepts only digits of the given base, with no sign or blanks, and at most 15 of them, so the
// value stays below 16^15 and fits a 64-bit size_t; for example, "1a" in base 16 gives 26.
bool ParseSize(const std::string& digits, int base, std::size_t& value) {
    if (digits.empty() || digits.size() > 15)
        return false;
    value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * base + digit;
    }
    return true;
}

int ToMillis(std::chrono::milliseconds ms) {
    // poll takes int milliseconds: a negative span becomes 0, which returns at once, and anything
    // past a day is cut to one day.
    return static_cast<int>(std::clamp<long long>(ms.count(), 0, 24LL * 3600 * 1000));
}

}  // namespace

// Port 0 stands for the default HTTP port 80.
Connection::Connection(const Session& session, std::string host, std::uint16_t port)
    : m_host(std::move(host)),
      m_port(port == 0 ? 80 : port),
      m_agent(session.Agent()),
      m_timeouts(session.GetTimeouts()) {}

// The eventfd is non-blocking so draining it never stalls; if it cannot be created, Connect later
// fails with EMFILE.
Request::Request(const Connection& connection, std::string method, std::string path)
    : m_host(connection.Host()),
      m_port(connection.Port()),
      m_agent(connection.Agent()),
      m_timeouts(connection.GetTimeouts()),
      m_method(std::move(method)),
      m_path(std::move(path)),
      m_cancelEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Request::~Request() {
    CloseSocket();
}

void Request::CloseSocket() {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    m_socket.Reset();
}

// Adding to the eventfd counter makes it readable, which ends any poll in AwaitReady; the write
// result is ignored because the counter only has to be non-zero.
void Request::WakeWaits() {
    if (m_cancelEvent) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(m_cancelEvent.Get(), &one, sizeof one);
    }
}

// The caller holds m_socketMutex. The flag is set first so that every loop checking it stops, then
// a waiting poll is woken, and the socket is shut down both ways so that later send and recv calls
// end at once.
void Request::CancelLocked() {
    m_canceled = true;
    WakeWaits();
    if (m_socket)
        shutdown(m_socket.Get(), SHUT_RDWR);
}

void Request::Cancel() {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    CancelLocked();
}

// Once sending has begun the request is not cut off; its waits are instead bounded to now plus
// grace, so a request already on the wire can still finish. m_writing is never cleared in the code
// shown, so this holds after the first send.
void Request::CancelUnlessSending(std::chrono::milliseconds grace) {
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        if (!m_writing) {
            CancelLocked();
            return;
        }
    }
    LimitWaits(std::chrono::steady_clock::now() + grace);
}

// The limit is stored as steady-clock nanoseconds and is only ever lowered. The compare-exchange
// retries while other threads race and stops once the stored limit is already earlier. Waiters are
// woken only on a real lowering, so they recompute their poll timeout.
void Request::LimitWaits(std::chrono::steady_clock::time_point limit) {
    const std::int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(limit.time_since_epoch()).count();
    std::int64_t current = m_waitLimit.load();
    while (ns < current) {
        if (m_waitLimit.compare_exchange_weak(current, ns)) {
            WakeWaits();
            return;
        }
    }
}

void Request::ClearWaitLimit() {
    // INT64_MAX nanoseconds stands for no limit.
    m_waitLimit.store(INT64_MAX);
}

// Always returns false so callers can write return Fail(...); it clears m_stoppedAtLimit, so only
// FailAtWaitLimit leaves that flag set.
bool Request::Fail(int error) {
    m_lastError = error;
    m_stoppedAtLimit = false;
    return false;
}

bool Request::FailAtWaitLimit() {
    Fail(ECANCELED);
    m_stoppedAtLimit = true;
    return false;
}

// Waits for socket events until the earlier of now plus timeout and the shared wait limit. The
// limit is reread on each pass. For example, with a 30 s timeout and a limit set 2 s ahead from
// another thread, the wake makes poll rerun with about 2 s, and the call then fails at the limit.
bool Request::AwaitReady(short events, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    pollfd fds[2] = {{m_socket.Get(), events, 0}, {m_cancelEvent.Get(), POLLIN, 0}};
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (m_canceled)
            return Fail(ECANCELED);
        const Clock::time_point limit{std::chrono::duration_cast<Clock::duration>(
            std::chrono::nanoseconds(m_waitLimit.load()))};
        const auto now = Clock::now();
        if (now >= limit)
            return FailAtWaitLimit();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::min(deadline, limit) - now);
        const int n = poll(fds, m_cancelEvent ? 2 : 1, ToMillis(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        if (m_canceled)
            return Fail(ECANCELED);
        if (n > 0 && fds[1].revents != 0) {
            // A new limit on the waits: take it in and wait on.
            std::uint64_t count = 0;
            // Reading the eventfd resets its counter to zero so the next poll can block again.
            [[maybe_unused]] ssize_t read = ::read(m_cancelEvent.Get(), &count, sizeof count);
            continue;
        }
        // On a poll timeout the limit is checked first, so a wait cut short by LimitWaits reports
        // the limit and not ETIMEDOUT.
        if (n == 0) {
            if (Clock::now() >= limit)
                return FailAtWaitLimit();
            if (Clock::now() >= deadline)
                return Fail(ETIMEDOUT);
            continue;
        }
        // Any event on the socket, including POLLERR or POLLHUP, counts as ready; the following
        // send, recv or SO_ERROR check reports the real error.
        if (fds[0].revents != 0)
            return true;
    }
}

// Resolves the host for IPv4 only and connects to the first address without blocking.
bool Request::Connect() {
    if (!m_cancelEvent)
        return Fail(EMFILE);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(m_port);
    // Any resolver failure is reported as EHOSTUNREACH.
    if (getaddrinfo(m_host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        return Fail(EHOSTUNREACH);
    }
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, sizeof address);
    freeaddrinfo(found);

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Fail(errno);
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        // The socket is published under the mutex before the cancel check. A Cancel that comes
        // after this can shut the socket down, and one that came before is caught by the check.
        m_socket.Reset(fd);
    }
    if (m_canceled)
        return Fail(ECANCELED);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return true;
    }
    // EINPROGRESS means the handshake continues in the background; it is complete once the socket
    // becomes writable.
    if (errno != EINPROGRESS)
        return Fail(errno);
    if (!AwaitReady(POLLOUT, m_timeouts.connect))
        return false;
    // Writability alone does not mean success; SO_ERROR holds the result of the connect, for
    // example ECONNREFUSED.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return Fail(errno);
    if (error != 0)
        return Fail(error);
    return true;
}

// Sends until every byte is out and waits for writability on EAGAIN. written counts the bytes that
// went out, even on failure.
bool Request::SendAll(const char* data, std::size_t length, std::size_t& written) {
    written = 0;
    while (written < length) {
        {
            // Either a Cancel comes first and nothing more goes out, or the bytes go and a
            // Cancel that lets a sending request finish lets this one finish.
            std::lock_guard<std::mutex> lock(m_socketMutex);
            if (m_canceled)
                return Fail(ECANCELED);
            m_writing = true;
        }
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        const ssize_t n = send(m_socket.Get(), data + written, length - written, MSG_NOSIGNAL);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // After a Cancel, the shutdown makes send fail, and that failure is reported as
            // ECANCELED.
            return Fail(m_canceled ? ECANCELED : errno);
        }
        if (!AwaitReady(POLLOUT, m_timeouts.send))
            return false;
    }
    return true;
}

// Builds the whole head, then connects and sends the head and the first bodyLength bytes.
// totalLength is what Content-Length announces, so the rest of the body can follow through
// WriteData. m_sent is set only on full success, and a later call then fails with EALREADY.
bool Request::Send(const std::string& headers, const void* body, std::size_t bodyLength,
                   std::size_t totalLength) {
    if (m_sent)
        return Fail(EALREADY);
    // These checks keep the method and path from splitting the request line.
    if (m_method.empty() || m_path.empty() || HasLineBreak(m_method) ||
        m_path.find_first_of(" \r\n") != std::string::npos || bodyLength > totalLength) {
        return Fail(EINVAL);
    }
    std::string head = m_method + " " + m_path + " HTTP/1.1\r\n";
    head += "Host: " + m_host + ":" + std::to_string(m_port) + "\r\n";
    head += "User-Agent: " + m_agent + "\r\n";
    if (!headers.empty()) {
        // Each line must be "Name: value"; a bare CR or LF could start a line of its own.
        std::size_t start = 0;
        while (start < headers.size()) {
            std::size_t end = headers.find("\r\n", start);
            if (end == std::string::npos)
                end = headers.size();
            const std::string line = headers.substr(start, end - start);
            // Empty segments, such as those from a trailing CRLF, are skipped.
            if (HasLineBreak(line) || line.find(':') == std::string::npos) {
                if (!line.empty())
                    return Fail(EINVAL);
            } else {
                head += line + "\r\n";
            }
            start = end + 2;
        }
    }
    // Content-Length is added unless the caller already gave Content-Length or Transfer-Encoding.
    // A GET, HEAD or DELETE with no body gets none, while a POST with totalLength 0 still sends
    // "Content-Length: 0".
    const bool bodyless = m_method == "GET" || m_method == "HEAD" || m_method == "DELETE";
    if (!HeaderNamed(headers, "Transfer-Encoding") && !HeaderNamed(headers, "Content-Length") &&
        (totalLength > 0 || !bodyless)) {
        head += "Content-Length: " + std::to_string(totalLength) + "\r\n";
    }
    // With Connection: close, a reply may end at the close of the socket, which the UntilClose
    // body kind relies on.
    head += "Connection: close\r\n\r\n";

    if (!Connect())
        return false;
    std::size_t written = 0;
    if (!SendAll(head.data(), head.size(), written))
        return false;
    if (bodyLength > 0 && !SendAll(static_cast<const char*>(body), bodyLength, written)) {
        return false;
    }
    m_sent = true;
    return true;
}

bool Request::WriteData(const void* data, std::size_t length, std::size_t& written) {
    written = 0;
    // Allowed only between a successful Send and ReceiveResponse.
    if (!m_sent || m_received)
        return Fail(ENOTCONN);
    return SendAll(static_cast<const char*>(data), length, written);
}

// Appends one received chunk of up to 16 KiB to m_in. A clean end of stream returns false with
// m_lastError 0, or ECANCELED after a Cancel's shutdown; callers use m_lastError to tell these
// apart and turn an unexpected end into EPROTO.
bool Request::Fill() {
    char buffer[16 * 1024];
    for (;;) {
        if (m_canceled)
            return Fail(ECANCELED);
        const ssize_t n = recv(m_socket.Get(), buffer, sizeof buffer, 0);
        if (n > 0) {
            m_in.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0) {
            m_lastError = m_canceled ? ECANCELED : 0;
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Fail(m_canceled ? ECANCELED : errno);
        if (!AwaitReady(POLLIN, m_timeouts.receive))
            return false;
    }
}

// Returns one line without its CRLF. Checking the buffered size stops a peer that never sends CRLF
// from growing m_in without end.
bool Request::ReadLine(std::string& line, std::size_t limit) {
    for (;;) {
        const std::size_t end = m_in.find("\r\n");
        if (end != std::string::npos) {
            if (end > limit)
                return Fail(EMSGSIZE);
            line = m_in.substr(0, end);
            m_in.erase(0, end + 2);
            return true;
        }
        if (m_in.size() > limit)
            return Fail(EMSGSIZE);
        if (!Fill())
            return m_lastError != 0 ? false : Fail(EPROTO);
    }
}

bool Request::ReadHead() {
    // Nothing is taken from m_in before the whole head has come: a call that ends early (at
    // the wait limit) leaves the reply to be read again.
    std::size_t end;
    while ((end = m_in.find("\r\n\r\n")) == std::string::npos) {
        const std::size_t firstLine = m_in.find("\r\n");
        // The head is rejected as soon as its first line is complete and does not start with
        // "HTTP/1.", or once it grows past kMaxReplyHead before the blank line arrives.
        if ((firstLine != std::string::npos && m_in.compare(0, 7, "HTTP/1.") != 0) ||
            m_in.size() > kMaxReplyHead) {
            return Fail(firstLine != std::string::npos ? EPROTO : EMSGSIZE);
        }
        if (!Fill())
            return m_lastError != 0 ? false : Fail(EPROTO);
    }
    if (end + 4 > kMaxReplyHead)
        return Fail(EMSGSIZE);
    const std::string head = m_in.substr(0, end + 2);  // each line with its CRLF
    std::size_t start = 0;
    std::size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    // "HTTP/1.x SSS reason"
    if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || line[8] != ' ' ||
        !std::all_of(line.begin() + 9, line.begin() + 12,
                     [](char c) { return c >= '0' && c <= '9'; }) ||
        (line.size() > 12 && line[12] != ' ')) {
        return Fail(EPROTO);
    }
    std::vector<std::pair<std::string, std::string>> headers;
    // Each header needs a non-empty name before its first colon, or the head fails with EPROTO;
    // values are trimmed, names are kept as sent.
    for (start = lineEnd + 2; start < head.size(); start = lineEnd + 2) {
        lineEnd = head.find("\r\n", start);
        const std::string field = head.substr(start, lineEnd - start);
        const std::size_t colon = field.find(':');
        if (colon == std::string::npos || colon == 0)
            return Fail(EPROTO);
        headers.emplace_back(field.substr(0, colon), Trim(field.substr(colon + 1)));
    }
    // Only now is the head removed, which leaves any body bytes already received in m_in.
    m_in.erase(0, end + 4);
    // The status is kept as its three digits; "HTTP/1.1 204 No Content" gives "204".
    m_status = line.substr(9, 3);
    m_headers = std::move(headers);
    return true;
}

// After the last interim reply, the body framing is chosen: no body for HEAD, 204 and 304;
// otherwise Transfer-Encoding takes precedence over Content-Length, and any encoding other than
// chunked is refused.
bool Request::ReceiveResponse() {
    if (!m_sent || m_received)
        return Fail(ENOTCONN);
    do {
        if (!ReadHead())
            return false;
    } while (m_status[0] == '1');  // interim replies such as 100 Continue
    // m_received is set before the framing is examined, so a framing failure below still leaves
    // the status and headers queryable.
    m_received = true;
    m_bodyRead = 0;
    m_pending.clear();
    m_bodyDone = false;
    std::string value;
    if (m_method == "HEAD" || m_status == "204" || m_status == "304") {
        m_bodyKind = BodyKind::None;
        m_bodyDone = true;
    } else if (QueryHeader("Transfer-Encoding", value)) {
        if (strcasecmp(value.c_str(), "chunked") != 0)
            return Fail(EPROTO);
        m_bodyKind = BodyKind::Chunked;
        m_remaining = 0;
    } else if (QueryHeader("Content-Length", value)) {
        if (!ParseSize(value, 10, m_remaining))
            return Fail(EPROTO);
        m_bodyKind = BodyKind::Length;
        m_bodyDone = m_remaining == 0;
    } else {
        m_bodyKind = BodyKind::UntilClose;
    }
    return true;
}

bool Request::QueryStatusCode(std::string& status) const {
    if (!m_received)
        return false;
    status = m_status;
    return true;
}

// The first header whose name matches, ignoring case, wins; repeated headers are not combined.
bool Request::QueryHeader(const std::string& name, std::string& value) const {
    if (!m_received && m_headers.empty())
        return false;
    for (const auto& [key, text] : m_headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            value = text;
            return true;
        }
    }
    return false;
}

// Moves at most one piece of body into m_pending, reading the socket only when m_in is empty, and
// sets m_bodyDone when the body ends.
bool Request::NextBodyPiece() {
    switch (m_bodyKind) {
        case BodyKind::None:
            m_bodyDone = true;
            return true;
        case BodyKind::UntilClose:
            // For UntilClose, the end of stream is the normal end of the body, but an error or a
            // cancel still fails the call.
            if (m_in.empty() && !Fill()) {
                if (m_lastError != 0)
                    return false;
                m_bodyDone = true;
                return true;
            }
            m_pending.swap(m_in);
            m_in.clear();
            return true;
        case BodyKind::Length: {
            // A stream that ends before m_remaining reaches 0 is a truncated body, reported as
            // EPROTO.
            if (m_in.empty() && !Fill())
                return m_lastError != 0 ? false : Fail(EPROTO);
            const std::size_t take = std::min(m_remaining, m_in.size());
            m_pending.assign(m_in, 0, take);
            m_in.erase(0, take);
            m_remaining -= take;
            m_bodyDone = m_remaining == 0;
            return true;
        }
        case BodyKind::Chunked: {
            // m_remaining 0 means the next line gives a chunk size, and any extension after ';' is
            // dropped; "1A;x=y" gives 26 bytes of data, and m_remaining becomes 28.
            if (m_remaining == 0) {
                std::string line;
                if (!ReadLine(line, 256))
                    return false;
                const std::string digits = Trim(line.substr(0, line.find(';')));
                std::size_t size = 0;
                if (!ParseSize(digits, 16, size))
                    return Fail(EPROTO);
                if (size == 0) {
                    do {  // trailer lines up to the empty one
                        if (!ReadLine(line, kMaxReplyHead))
                            return false;
                    } while (!line.empty());
                    m_bodyDone = true;
                    return true;
                }
                // A body that can only end over the cap is refused before it is read.
                if (size > kMaxReplyBody + 1)
                    return Fail(EMSGSIZE);
                m_remaining = size + 2;  // with the CRLF that closes the chunk
            }
            if (m_in.empty() && !Fill())
                return m_lastError != 0 ? false : Fail(EPROTO);
            // m_remaining counts the data plus the two CRLF bytes still owed. With m_remaining 28
            // and 10 bytes buffered, 10 bytes are taken and 18 remain.
            const std::size_t dataLeft = m_remaining > 2 ? m_remaining - 2 : 0;
            const std::size_t take = std::min(dataLeft, m_in.size());
            m_pending.assign(m_in, 0, take);
            m_in.erase(0, take);
            m_remaining -= take;
            if (m_remaining <= 2) {
                // The CRLF may arrive split across reads, so only the part still owed is compared;
                // with m_remaining 1, only "\n" is expected.
                while (m_in.size() < m_remaining) {
                    if (!Fill())
                        return m_lastError != 0 ? false : Fail(EPROTO);
                }
                if (m_in.compare(0, m_remaining, std::string("\r\n").substr(2 - m_remaining)) !=
                    0) {
                    return Fail(EPROTO);
                }
                m_in.erase(0, m_remaining);
                m_remaining = 0;
            }
            return true;
        }
    }
    // Reached only for a body kind outside the cases above.
    return Fail(EPROTO);
}

bool Request::QueryDataAvailable(std::size_t& available) {
    available = 0;
    if (!m_received)
        return Fail(ENOTCONN);
    // This loops because some steps yield no data, such as consuming a chunk's closing CRLF; it
    // reports 0 available only when the body is done.
    while (m_pending.empty() && !m_bodyDone) {
        if (!NextBodyPiece())
            return false;
    }
    available = m_pending.size();
    return true;
}

// Serves only bytes that QueryDataAvailable has already buffered and never reads the socket. The
// running total is checked against kMaxReplyBody before copying, so a read that would cross the
// cap fails and copies nothing.
bool Request::ReadData(void* buffer, std::size_t length, std::size_t& read) {
    read = 0;
    if (!m_received)
        return Fail(ENOTCONN);
    const std::size_t take = std::min(length, m_pending.size());
    if (m_bodyRead + take > kMaxReplyBody)
        return Fail(EMSGSIZE);
    std::memcpy(buffer, m_pending.data(), take);
    m_pending.erase(0, take);
    m_bodyRead += take;
    read = take;
    return true;
}

}  // namespace tavex::platform::http
