/*
 * Drives the HTTP client against real loopback sockets. Small in-process servers accept one
 * connection, capture what the client writes and answer with fixed bytes, so each test can check
 * the request text, reply parsing, error codes, timeouts and cancellation. A test builds a
 * Session, a Connection to a host and port, and a Request, then calls Send before ReceiveResponse,
 * and only after that queries status, headers and body. Failures are read back as errno values
 * through LastError. Cancel and wait limits are exercised from other threads and across a reply
 * delivered in two parts.
 */
#include "platform/http/Http.h"

#include "tests/platform_http/BlackHole.h"
#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <string>
#include <thread>

using namespace tavex::platform::http;

namespace {

// Accepts one connection on loopback, reads the request head (and a body of bodyBytes), then
// writes the canned reply and closes, unless hold is set.
class CannedServer {
public:
    explicit CannedServer(std::string reply, bool hold = false, std::size_t bodyBytes = 0)
        : m_reply(std::move(reply)), m_hold(hold), m_bodyBytes(bodyBytes) {
        // A backlog of 4 lets the client's connect complete before the server thread reaches
        // accept.
        const auto listener = skvtest::ListenOnLoopback(4);
        m_listen = listener.socket;
        m_port = listener.port;
        // The thread starts last, after every member it reads has been set.
        m_thread = std::thread([this] { Run(); });
    }
    ~CannedServer() {
        // m_done ends the hold loop, and the shutdowns wake an accept or recv still blocked in
        // Run, so the join below cannot hang.
        m_done = true;
        shutdown(m_listen, SHUT_RDWR);
        // m_client is atomic because this test thread reads it while Run writes it.
        if (m_client >= 0)
            shutdown(m_client, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
    }
    std::uint16_t Port() const { return m_port; }
    // Blocks until Run has read the full request, or until accept has failed. A promise hands out
    // its future only once, so call this at most once per server.
    std::string Received() {
        m_finished.get_future().wait();
        return m_received;
    }

private:
    void Run() {
        m_client = accept(m_listen, nullptr, nullptr);
        if (m_client >= 0) {
            char buffer[4096];
            std::size_t headEnd;
            // Keeps reading until the blank line ending the head is found and bodyBytes more bytes
            // follow it. For example, if the head ends at offset 100 and bodyBytes is 2, the loop
            // needs at least 106 bytes.
            while ((headEnd = m_received.find("\r\n\r\n")) == std::string::npos ||
                   m_received.size() < headEnd + 4 + m_bodyBytes) {
                const ssize_t n = recv(m_client, buffer, sizeof buffer, 0);
                // A peer that closes or errors ends the read early, and whatever arrived is still
                // reported.
                if (n <= 0)
                    break;
                m_received.append(buffer, static_cast<std::size_t>(n));
            }
            // The capture is published before the reply is sent, so Received never waits on the
            // client reading the reply.
            m_finished.set_value();
            send(m_client, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            // Holding keeps the connection open without sending more, which is what lets the
            // receive-timeout and cancel tests block. It ends when the client closes or the
            // destructor sets m_done.
            if (m_hold) {
                while (!m_done && recv(m_client, buffer, sizeof buffer, 0) > 0) {
                }
            }
            close(m_client);
        } else {
            // The promise is set even on a failed accept, so Received never waits forever.
            m_finished.set_value();
        }
    }

    std::string m_reply;
    bool m_hold;
    std::size_t m_bodyBytes;
    int m_listen;
    std::atomic<int> m_client{-1};
    std::uint16_t m_port;
    std::atomic<bool> m_done{false};
    std::string m_received;
    std::promise<void> m_finished;
    std::thread m_thread;
};

// Reads the whole body the way the projector client does; false when a call fails.
bool ReadBody(Request& request, std::string& body) {
    for (;;) {
        std::size_t available = 0;
        // Asks how much is ready; zero means the body is complete, and a failing call means the
        // body cannot be read.
        if (!request.QueryDataAvailable(available))
            return false;
        if (available == 0)
            return true;
        std::string piece(available, '\0');
        std::size_t read = 0;
        if (!request.ReadData(piece.data(), available, read))
            return false;
        // Only the bytes actually read are kept, since ReadData may fill less than it was offered.
        body.append(piece, 0, read);
    }
}

struct ReplyCase {
    const char* name;
    std::string reply;
    // receives is the expected result of ReceiveResponse; bodyReads is the expected result of
    // ReadBody; body is checked only when bodyReads holds.
    bool receives;
    std::string status;
    bool bodyReads;
    std::string body;
};

// Lets gtest print a parameter by its case name instead of dumping the struct.
void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplyParsing : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyParsing, StatusAndBody) {
    const ReplyCase& c = GetParam();
    CannedServer server(c.reply);
    Session session("Skyvane");
    Connection connection(session, "127.0.0.1", server.Port());
    Request request(connection, "GET", "/state");
    // The same GET is sent in every case; only the canned reply changes.
    ASSERT_TRUE(request.Send("", nullptr, 0, 0));
    ASSERT_EQ(request.ReceiveResponse(), c.receives) << request.LastError();
    // Cases whose reply is refused have no status or body to check.
    if (!c.receives)
        return;
    std::string status;
    ASSERT_TRUE(request.QueryStatusCode(status));
    EXPECT_EQ(status, c.status);
    std::string body;
    EXPECT_EQ(ReadBody(request, body), c.bodyReads);
    if (c.bodyReads) {
        EXPECT_EQ(body, c.body);
    }
}

// One byte beyond the body cap, sent with no length so that the body runs until the connection
// closes.
const std::string kBig(kMaxReplyBody + 1, 'x');

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyParsing,
    ::testing::Values(
        ReplyCase{"ContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, "200",
                  true, "hello"},
        ReplyCase{"Chunked",
                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "3\r\nabc\r\nA;ext=1\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n",
                  true, "200", true, "abc0123456789"},
        ReplyCase{"UntilClose", "HTTP/1.0 403 Forbidden\r\n\r\n{\"a\":1}", true, "403", true,
                  "{\"a\":1}"},
        ReplyCase{"NoContent", "HTTP/1.1 204 No Content\r\n\r\n", true, "204", true, ""},
        ReplyCase{"InterimSkipped",
                  "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n",
                  true, "201", true, ""},
        ReplyCase{"BodyOverCap", "HTTP/1.1 200 OK\r\n\r\n" + kBig, true, "200", false, ""},
        ReplyCase{"ChunkOverCap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10001\r\n",
                  true, "200", false, ""},
        ReplyCase{"BadChunkSize", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
                  true, "200", false, ""},
        ReplyCase{"ShortBody", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, "200",
                  false, ""},
        ReplyCase{"NotHttp", "SSH-2.0-x\r\n\r\n", false, "", false, ""},
        ReplyCase{"ClosedAtOnce", "", false, "", false, ""},
        ReplyCase{"HeadTooLarge",
                  "HTTP/1.1 200 OK\r\nX: " + std::string(kMaxReplyHead, 'h') + "\r\n\r\n", false,
                  "", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The first server waits for 2 body bytes after the head, so the capture includes the body.
TEST(HttpRequest, WritesHeadBodyAndChunkedHead) {
    {
        CannedServer server("HTTP/1.1 201 Created\r\nLocation: /service/projection/7\r\n\r\n",
                            false, 2);
        Session session("Skyvane");
        Connection connection(session, "127.0.0.1", server.Port());
        Request request(connection, "POST", "/service/projection");
        ASSERT_TRUE(request.Send("Content-Type: application/json", "{}", 2, 2));
        const std::string sent = server.Received();
        // rfind at position 0 tests that the capture starts with the request line.
        EXPECT_EQ(sent.rfind("POST /service/projection HTTP/1.1\r\n", 0), 0u) << sent;
        EXPECT_NE(sent.find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"),
                  std::string::npos);
        EXPECT_NE(sent.find("\r\nUser-Agent: Skyvane\r\n"), std::string::npos);
        EXPECT_NE(sent.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
        EXPECT_NE(sent.find("\r\nContent-Length: 2\r\n"), std::string::npos);
        // The last 6 bytes must be the blank line ending the head followed directly by the body.
        EXPECT_EQ(sent.substr(sent.size() - 6), "\r\n\r\n{}");
        ASSERT_TRUE(request.ReceiveResponse());
        std::string location;
        // The header is found under a lowercase name while the reply spells it "Location", so the
        // lookup ignores case.
        ASSERT_TRUE(request.QueryHeader("location", location));
        EXPECT_EQ(location, "/service/projection/7");
    }
    {
        CannedServer server("HTTP/1.1 200 OK\r\n\r\n");
        Session session("Skyvane");
        Connection connection(session, "127.0.0.1", server.Port());
        Request request(connection, "PUT", "/service/projection/7");
        // Several caller headers are joined by CRLF. When the caller declares chunked transfer, no
        // Content-Length may be added, even for an empty body.
        ASSERT_TRUE(request.Send("Content-Type: video/x-kwpf\r\nTransfer-Encoding: chunked",
                                 nullptr, 0, 0));
        const std::string sent = server.Received();
        EXPECT_NE(sent.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos);
        EXPECT_EQ(sent.find("Content-Length"), std::string::npos) << sent;
    }
}

TEST(HttpRequest, RefusesLineBreaksInRequestLineAndHeaders) {
    Session session("Skyvane");
    Connection connection(session, "127.0.0.1", 9);
    // The inputs are a space in the path, CR LF in the path, a bare LF in a header, and a header
    // line with no colon. Each must be refused with EINVAL.
    for (const auto& [path, headers] : {std::pair<std::string, std::string>{"/a b", ""},
                                        {"/a\r\nX: y", ""},
                                        {"/state", "X: 1\nInjected: 2"},
                                        {"/state", "no colon here"}}) {
        Request request(connection, "GET", path);
        EXPECT_FALSE(request.Send(headers, nullptr, 0, 0)) << path << " / " << headers;
        EXPECT_EQ(request.LastError(), EINVAL);
    }
}

TEST(HttpRequest, RefusedPortFailsTheSend) {
    // A port that was just bound and released on loopback has no listener.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    close(s);
    Session session("Skyvane");
    Connection connection(session, "127.0.0.1", ntohs(address.sin_port));
    Request request(connection, "GET", "/state");
    EXPECT_FALSE(request.Send("", nullptr, 0, 0));
    // The refused connect surfaces from Send as ECONNREFUSED.
    EXPECT_EQ(request.LastError(), ECONNREFUSED);
}

TEST(HttpRequest, PortZeroMeansEighty) {
    Session session("Skyvane");
    EXPECT_EQ(Connection(session, "127.0.0.1", 0).Port(), 80);
    EXPECT_EQ(Connection(session, "127.0.0.1", 8080).Port(), 8080);
}

TEST(HttpRequest, DefaultTimeouts) {
    // A default Timeouts holds three durations in the order connect, send, receive, as the
    // SetTimeouts calls below also use.
    const Timeouts t;
    EXPECT_EQ(t.connect.count(), 60000);
    EXPECT_EQ(t.send.count(), 30000);
    EXPECT_EQ(t.receive.count(), 30000);
}

TEST(HttpRequest, ReceiveTimesOutAfterTheSetting) {
    // An empty reply on a held connection means no byte ever comes back, so only the 100 ms
    // receive limit can end the wait.
    CannedServer server("", true);
    Session session("Skyvane");
    session.SetTimeouts({std::chrono::milliseconds(1000), std::chrono::milliseconds(1000),
                         std::chrono::milliseconds(100)});
    Connection connection(session, "127.0.0.1", server.Port());
    Request request(connection, "GET", "/state");
    ASSERT_TRUE(request.Send("", nullptr, 0, 0));
    EXPECT_FALSE(request.ReceiveResponse());
    EXPECT_EQ(request.LastError(), ETIMEDOUT);
}

TEST(HttpRequest, ConnectTimesOutAfterTheSettingAndCancelEndsItSooner) {
    // The BlackHole's connection never completes its handshake, so only the connect limit or
    // Cancel can end Send.
    BlackHole hole;
    Session session("Skyvane");
    session.SetTimeouts({std::chrono::milliseconds(200), std::chrono::milliseconds(1000),
                         std::chrono::milliseconds(1000)});
    {
        Connection connection(session, "127.0.0.1", hole.Port());
        Request request(connection, "GET", "/state");
        EXPECT_FALSE(request.Send("", nullptr, 0, 0));
        EXPECT_EQ(request.LastError(), ETIMEDOUT);
    }
    // With the defaults back in place the connect limit is long, so the ECANCELED below shows that
    // Cancel ended the wait well before it.
    session.SetTimeouts({});
    Connection connection(session, "127.0.0.1", hole.Port());
    Request request(connection, "GET", "/state");
    std::thread canceller([&request] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        request.Cancel();
    });
    EXPECT_FALSE(request.Send("", nullptr, 0, 0));
    EXPECT_EQ(request.LastError(), ECANCELED);
    canceller.join();
}

TEST(HttpRequest, CancelFromAnotherThreadEndsABlockedReceive) {
    CannedServer server("", true);
    Session session("Skyvane");
    Connection connection(session, "127.0.0.1", server.Port());
    Request request(connection, "GET", "/state");
    ASSERT_TRUE(request.Send("", nullptr, 0, 0));
    // Waits until the server holds the whole request, so the cancel is known to land during
    // ReceiveResponse rather than during Send.
    server.Received();
    std::thread canceller([&request] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        request.Cancel();
    });
    EXPECT_FALSE(request.ReceiveResponse());
    EXPECT_EQ(request.LastError(), ECANCELED);
    canceller.join();
    std::size_t written = 0;
    // A cancelled request stays cancelled: a later write fails as well.
    EXPECT_FALSE(request.WriteData("x", 1, written));
}

TEST(HttpRequest, CancelBeforeSendFailsTheSend) {
    CannedServer server("HTTP/1.1 200 OK\r\n\r\n");
    Session session("Skyvane");
    Connection connection(session, "127.0.0.1", server.Port());
    Request request(connection, "GET", "/state");
    // A Cancel made before Send is remembered, so Send fails without completing the request.
    request.Cancel();
    EXPECT_FALSE(request.Send("", nullptr, 0, 0));
    EXPECT_EQ(request.LastError(), ECANCELED);
}

// Accepts one connection, reads the request head, writes `first`, then `second` once Release
// is called, and closes.
class TwoPartServer {
public:
    TwoPartServer(std::string first, std::string second)
        : m_first(std::move(first)), m_second(std::move(second)) {
        // The backlog lets the client connect before Run reaches accept.
        const auto listener = skvtest::ListenOnLoopback(4);
        m_listen = listener.socket;
        m_port = listener.port;
        m_thread = std::thread([this] { Run(); });
    }
    ~TwoPartServer() {
        // Ends Run's wait if the test never released it, before the join.
        Release();
        // Wakes an accept that never got a client; Run then returns at once without waiting on
        // m_go.
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
    }
    std::uint16_t Port() const { return m_port; }
    void Release() {
        // The exchange lets Release run more than once, including from the destructor, while
        // setting the promise only once, since a second set_value would throw.
        if (!m_released.exchange(true))
            m_go.set_value();
    }

private:
    void Run() {
        const int client = accept(m_listen, nullptr, nullptr);
        if (client < 0)
            return;
        std::string received;
        char buffer[4096];
        while (received.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        // The first part goes out as soon as the head is read; the second part is held back until
        // Release.
        send(client, m_first.data(), m_first.size(), MSG_NOSIGNAL);
        m_go.get_future().wait();
        send(client, m_second.data(), m_second.size(), MSG_NOSIGNAL);
        close(client);
    }

    std::string m_first;
    std::string m_second;
    int m_listen;
    std::uint16_t m_port;
    std::atomic<bool> m_released{false};
    std::promise<void> m_go;
    std::thread m_thread;
};

// A wait that ends at its limit loses nothing of the reply: once the limit is taken away, the
// reply is read whole, whatever part of its head had come before.
TEST(HttpRequest, AReceiveStoppedAtTheWaitLimitCanBeMadeAgain) {
    const std::string reply =
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nLocation: "
        "http://127.0.0.1/service/projection/7\r\nContent-Length: 2\r\n\r\n{}";
    // The reply is split at 0, with nothing sent early; at 10, inside the interim status line; at
    // 25, right after the 25-byte "100 Continue" reply; at 40, inside the second status line; and
    // at size minus 5, inside the blank line ending the final head.
    for (const std::size_t split :
         {std::size_t{0}, std::size_t{10}, std::size_t{25}, std::size_t{40}, reply.size() - 5}) {
        SCOPED_TRACE(split);
        TwoPartServer server(reply.substr(0, split), reply.substr(split));
        Session session("Skyvane");
        Connection connection(session, "127.0.0.1", server.Port());
        Request request(connection, "POST", "/service/projection");
        ASSERT_TRUE(request.Send("", "{}", 2, 2));
        const auto start = std::chrono::steady_clock::now();
        // A deadline 200 ms away ends the receive while the second part is still held by the
        // server.
        request.LimitWaits(start + std::chrono::milliseconds(200));
        EXPECT_FALSE(request.ReceiveResponse());
        EXPECT_EQ(request.LastError(), ECANCELED);
        EXPECT_TRUE(request.StoppedAtWaitLimit());
        // The generous bound only shows that the deadline, not some longer timeout, ended the
        // wait.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

        // Clearing the limit before releasing the server lets the same Request receive again and
        // pick up where it stopped.
        request.ClearWaitLimit();
        server.Release();
        ASSERT_TRUE(request.ReceiveResponse()) << request.LastError();
        std::string status;
        ASSERT_TRUE(request.QueryStatusCode(status));
        EXPECT_EQ(status, "201");
        std::string location;
        EXPECT_TRUE(request.QueryHeader("Location", location));
        EXPECT_EQ(location, "http://127.0.0.1/service/projection/7");
        std::string body;
        EXPECT_TRUE(ReadBody(request, body));
        EXPECT_EQ(body, "{}");
    }
}

// A limit set before the request is sent bounds its connection too; a Cancel is no limit.
TEST(HttpRequest, AWaitLimitSetBeforeTheSendBoundsTheConnect) {
    BlackHole hole;
    Session session("Skyvane");
    Connection connection(session, "127.0.0.1", hole.Port());
    Request request(connection, "DELETE", "/service/projection/7");
    const auto start = std::chrono::steady_clock::now();
    request.LimitWaits(start + std::chrono::milliseconds(200));
    // The earlier limit stays in force, as the quick failure below confirms.
    request.LimitWaits(start + std::chrono::seconds(30));  // a later limit changes nothing
    EXPECT_FALSE(request.Send("", nullptr, 0, 0));
    EXPECT_EQ(request.LastError(), ECANCELED);
    EXPECT_TRUE(request.StoppedAtWaitLimit());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    Request cancelled(connection, "DELETE", "/service/projection/7");
    cancelled.Cancel();
    EXPECT_FALSE(cancelled.Send("", nullptr, 0, 0));
    EXPECT_EQ(cancelled.LastError(), ECANCELED);
    // A Cancel fails the request with the same error code, but StoppedAtWaitLimit tells the two
    // apart.
    EXPECT_FALSE(cancelled.StoppedAtWaitLimit());
}

}  // namespace
