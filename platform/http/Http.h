#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/fd/UniqueFd.h"

namespace tavex::platform::http {

// Waits of one request; each wait for the peer is limited separately.
struct Timeouts {
    std::chrono::milliseconds connect{60000};
    std::chrono::milliseconds send{30000};
    std::chrono::milliseconds receive{30000};
};

// A reply body larger than this fails the read.
inline constexpr std::size_t kMaxReplyBody = 64 * 1024;
// Status line and header lines together.
inline constexpr std::size_t kMaxReplyHead = 16 * 1024;

// The client's name and waits; every connection made from it copies them.
class Session {
public:
    explicit Session(std::string agent, Timeouts timeouts = {})
        : m_agent(std::move(agent)), m_timeouts(timeouts) {}
    const std::string& Agent() const { return m_agent; }
    const Timeouts& GetTimeouts() const { return m_timeouts; }
    void SetTimeouts(const Timeouts& timeouts) { m_timeouts = timeouts; }

private:
    std::string m_agent;
    Timeouts m_timeouts;
};

// A peer address and port. No socket is opened here: each request connects when sent.
class Connection {
public:
    // Port 0 means the HTTP default, 80.
    Connection(const Session& session, std::string host, std::uint16_t port);
    const std::string& Host() const { return m_host; }
    std::uint16_t Port() const { return m_port; }
    const std::string& Agent() const { return m_agent; }
    const Timeouts& GetTimeouts() const { return m_timeouts; }

private:
    std::string m_host;
    std::uint16_t m_port;
    std::string m_agent;
    Timeouts m_timeouts;
};

// One HTTP/1.1 exchange on its own TCP connection. Every call returns false on failure and
// leaves an errno-style code in LastError(). Only Cancel may be called from another thread.
class Request {
public:
    Request(const Connection& connection, std::string method, std::string path);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Connects and writes the request head and body. headers: "Name: value" lines separated by
    // CRLF (may be empty). totalLength is announced as Content-Length unless the headers set a
    // Transfer-Encoding; bytes beyond the body go through WriteData.
    bool Send(const std::string& headers, const void* body, std::size_t bodyLength,
              std::size_t totalLength);
    // Writes raw bytes to the open request; written is what went out before any failure.
    bool WriteData(const void* data, std::size_t length, std::size_t& written);
    // Reads the status line and the headers of the reply.
    bool ReceiveResponse();
    // The three digits of the status code, as received.
    bool QueryStatusCode(std::string& status) const;
    // First header with this name (case-insensitive); false when absent.
    bool QueryHeader(const std::string& name, std::string& value) const;
    // Bytes of the reply body ready to read; 0 at the end of the body.
    bool QueryDataAvailable(std::size_t& available);
    // Copies up to length ready body bytes.
    bool ReadData(void* buffer, std::size_t length, std::size_t& read);
    // Shuts the socket down so that a blocked call on the owner's thread returns; the owner
    // still destroys the request.
    void Cancel();
    // Cancel, unless the request has begun to go out: then it is let finish, but every wait
    // for the peer ends at the latest `grace` from now (as LimitWaits).
    void CancelUnlessSending(std::chrono::milliseconds grace);
    // Every wait for the peer, the one in progress included, ends at `limit` at the latest,
    // failing with ECANCELED and StoppedAtWaitLimit() set; an earlier limit stays. Callable from
    // another thread.
    void LimitWaits(std::chrono::steady_clock::time_point limit);
    // Takes the limit away: the time-outs alone bound the waits again. Owner's thread only.
    void ClearWaitLimit();

    int LastError() const { return m_lastError; }
    // The last call failed at the limit of LimitWaits. Nothing received was lost: after
    // ClearWaitLimit the call can be made again (ReceiveResponse included).
    bool StoppedAtWaitLimit() const { return m_stoppedAtLimit; }

private:
    enum class BodyKind { None, Length, Chunked, UntilClose };

    bool Fail(int error);
    bool FailAtWaitLimit();
    bool Connect();
    bool SendAll(const char* data, std::size_t length, std::size_t& written);
    // Waits until the socket is ready for events; false with the error recorded otherwise.
    bool AwaitReady(short events, std::chrono::milliseconds timeout);
    // Appends at least one more received byte to m_in; false at the end of the stream too
    // (then m_lastError is 0).
    bool Fill();
    bool ReadLine(std::string& line, std::size_t limit);
    // Takes one reply head from m_in once all of it has come.
    bool ReadHead();
    bool NextBodyPiece();
    void CloseSocket();
    void WakeWaits();
    // Cancel's work; expects m_socketMutex to be held.
    void CancelLocked();

    std::string m_host;
    std::uint16_t m_port;
    std::string m_agent;
    Timeouts m_timeouts;
    std::string m_method;
    std::string m_path;

    std::mutex m_socketMutex;  // guards m_socket and m_writing against Cancel
    ::platform::fd::UniqueFd m_socket;
    ::platform::fd::UniqueFd m_cancelEvent;  // written by Cancel and by a new wait limit
    std::atomic<bool> m_canceled{false};
    bool m_writing = false;  // the first byte of the request may have gone out
    // Steady-clock time (ns) at which every wait ends; set by LimitWaits.
    std::atomic<std::int64_t> m_waitLimit{INT64_MAX};
    bool m_stoppedAtLimit = false;

    bool m_sent = false;
    bool m_received = false;
    int m_lastError = 0;

    std::string m_in;  // received, not yet consumed
    std::string m_status;
    std::vector<std::pair<std::string, std::string>> m_headers;
    BodyKind m_bodyKind = BodyKind::None;
    std::size_t m_remaining = 0;  // of the current chunk or of the Content-Length body
    bool m_bodyDone = true;
    std::string m_pending;  // decoded body bytes ready for ReadData
    std::size_t m_bodyRead = 0;
};

}  // namespace tavex::platform::http
