/*
 * Serves a fake projector over HTTP/1.1 on an IPv4 TCP socket for tests. Start binds the socket
 * and runs an accept thread, and each connection gets a worker thread. The worker reads one
 * request in Serve, records it and any protocol violations, and answers once with Connection:
 * close, either from a scripted queue or from Answer's built-in power, input and projection-job
 * state. A PUT to a job path is instead read as a chunked upload by ServeStream, which keeps the
 * raw bytes, chunk sizes and checked frames. One mutex guards all state, and m_changed is notified
 * after each change so that held replies, stalled uploads and waiting tests wake; Stop shuts every
 * socket and joins all threads.
 */
#include "tools/fake-projector/FakeProjector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace tavex::tools::fakeprojector {

namespace {

// A head longer than kMaxHead without its blank line, or a Content-Length above kMaxBody, ends the
// connection with no reply. An upload's raw copy stops growing once it holds kMaxRaw bytes, after
// the read that crosses that size.
constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kMaxBody = 64 * 1024;
constexpr std::size_t kMaxRaw = 64 * 1024 * 1024;
const std::string kJobPrefix = "/service/projection/";

// Appends what the peer sends next; false at its end or on an error.
bool ReadMore(int socket, std::string& buffer) {
    char data[64 * 1024];
    for (;;) {
        // Each successful call appends the bytes of one recv, up to 64 KiB, and only EINTR is
        // retried.
        const ssize_t n = recv(socket, data, sizeof data, 0);
        if (n > 0) {
            buffer.append(data, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// Loops over partial sends and returns false if not everything went out. MSG_NOSIGNAL turns a
// closed peer into an error instead of a SIGPIPE.
bool SendAll(int socket, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Strips spaces and tabs at both ends; an all-blank value becomes empty.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Reason phrases for the statuses this server sends; any other code gets the word Status.
const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Adds the quotes only; nothing inside is escaped.
std::string Quote(const std::string& text) {
    return "\"" + text + "\"";
}

std::string Error(const std::string& message) {
    return "{\"errors\":[{\"message\":" + Quote(message) + "}]}";
}

// The key of the scripts: "/service/projection/7" is scripted as "/service/projection/".
std::string ScriptKey(const std::string& method, const std::string& path) {
    // rfind at position 0 tests for the prefix, so every job path, whatever its id, shares the one
    // key.
    if (path.rfind(kJobPrefix, 0) == 0)
        return method + " " + kJobPrefix;
    return method + " " + path;
}

// Size line of a chunk: lower-case hex digits without leading zeros.
bool ParseChunkSize(const std::string& line, std::size_t& size) {
    if (line.empty() || line.size() > 12 || (line.size() > 1 && line[0] == '0'))
        return false;
    size = 0;
    for (char c : line) {
        if (c >= '0' && c <= '9')
            size = size * 16 + static_cast<std::size_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            size = size * 16 + static_cast<std::size_t>(c - 'a' + 10);
        else
            return false;
    }
    return true;
}

}  // namespace

FakeProjector::FakeProjector(Options options) : m_options(std::move(options)) {}

FakeProjector::~FakeProjector() {
    Stop();
}

// A port of 0 lets the system choose. getsockname then reads the bound port into m_port, which
// Answer uses for the Location URL. On any failure the listening socket is reset, so a later Stop
// returns at once.
bool FakeProjector::Start(std::uint16_t port) {
    m_listen.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!m_listen)
        return false;
    const int one = 1;
    setsockopt(m_listen.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // listenAddress must be a dotted IPv4 address.
    if (inet_pton(AF_INET, m_options.listenAddress.c_str(), &address.sin_addr) != 1) {
        m_listen.Reset();
        return false;
    }
    socklen_t size = sizeof address;
    if (bind(m_listen.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listen.Get(), 16) != 0 ||
        getsockname(m_listen.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        m_listen.Reset();
        return false;
    }
    m_port = ntohs(address.sin_port);
    // m_stopping is cleared before the accept thread starts, so its first check sees a running
    // server.
    m_stopping = false;
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

// Returns at once if Start never succeeded. Shutting the listening socket down makes accept4 fail,
// and the accept loop then sees m_stopping. Shutting each connection down ends its reads, and the
// notify wakes held replies, gate waits and stalled uploads. The accept thread is joined first so
// no worker is added after the list is swapped out. Workers are joined outside the lock because
// each one takes it when it ends.
void FakeProjector::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_listen)
            return;
        m_stopping = true;
        shutdown(m_listen.Get(), SHUT_RDWR);
        for (int s : m_sockets)
            shutdown(s, SHUT_RDWR);
    }
    m_changed.notify_all();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<Worker> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        threads.swap(m_threads);
    }
    for (auto& t : threads)
        t.thread.join();
    m_listen.Reset();
}

void FakeProjector::AcceptLoop() {
    for (;;) {
        // The lock is taken only after accept4 returns, so a socket accepted while Stop runs is
        // closed unserved. EINTR and ECONNABORTED retry; any other error ends the loop. With
        // refuse set, every connection is closed at once.
        const int s = accept4(m_listen.Get(), nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) {
            if (s >= 0)
                close(s);
            return;
        }
        if (s < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        if (m_options.refuse) {
            close(s);
            continue;
        }
        // Threads whose connection is over are joined here, so a long run keeps no pile.
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (*it->done) {
                it->thread.join();
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
        // The socket is listed so Stop can shut it down. The worker removes and closes it under
        // the lock, so Stop never shuts down a descriptor that is already closed. done is shared
        // so this loop can spot a finished thread after its lambda returns.
        m_sockets.push_back(s);
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_threads.push_back({std::thread([this, s, done] {
                                 Serve(s);
                                 {
                                     std::lock_guard<std::mutex> inner(m_mutex);
                                     m_sockets.erase(
                                         std::find(m_sockets.begin(), m_sockets.end(), s));
                                     close(s);
                                 }
                                 *done = true;
                             }),
                             done});
    }
}

// Callers hold m_mutex, and onEvent runs under it too, so the callback must not call members that
// lock it.
void FakeProjector::Violation(const std::string& text) {
    m_violations.push_back(text);
    if (m_options.onEvent)
        m_options.onEvent("violation: " + text);
}

// Reads until the blank line that ends the head, keeping any bytes past it in buffer. The request
// line is split at its first and last space, so a path with a space inside keeps it and is
// flagged. Header names are lower-cased, and a repeated header keeps its last value. Problems are
// only collected here and recorded later under the lock.
void FakeProjector::Serve(int socket) {
    std::string buffer;
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxHead || !ReadMore(socket, buffer))
            return;
    }
    const std::string head = buffer.substr(0, headEnd);
    buffer.erase(0, headEnd + 4);

    RecordedRequest request;
    std::vector<std::string> problems;
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto space1 = requestLine.find(' ');
    const auto space2 = requestLine.rfind(' ');
    if (space1 == std::string::npos || space1 == space2 ||
        requestLine.substr(space2 + 1) != "HTTP/1.1") {
        problems.push_back("bad request line: " + requestLine);
    } else {
        request.method = requestLine.substr(0, space1);
        request.path = requestLine.substr(space1 + 1, space2 - space1 - 1);
        if (request.path.empty() || request.path[0] != '/' ||
            request.path.find(' ') != std::string::npos) {
            problems.push_back("bad path in: " + requestLine);
        }
    }
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line =
            head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            problems.push_back("bad header line: " + line);
            continue;
        }
        request.headers[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
    }
    if (request.headers.count("host") == 0)
        problems.push_back("no Host header");

    // A PUT under the job prefix is an upload, and its body is left for ServeStream. Any other
    // request reads exactly Content-Length bytes, 0 when the header is missing, and ignores
    // anything after them.
    const bool stream = request.method == "PUT" && request.path.rfind(kJobPrefix, 0) == 0;
    if (!stream) {
        if (request.headers.count("transfer-encoding") != 0) {
            problems.push_back(request.method + " " + request.path + " with a chunked body");
        }
        std::size_t length = 0;
        if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
            length = std::strtoul(it->second.c_str(), nullptr, 10);
        }
        // A body this long drops the connection before anything is recorded.
        if (length > kMaxBody)
            return;
        while (buffer.size() < length) {
            if (!ReadMore(socket, buffer))
                return;
        }
        request.body = buffer.substr(0, length);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& p : problems)
            Violation(p);
        if (m_options.onEvent)
            m_options.onEvent(request.method + " " + request.path);
    }
    bool silent;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A silent request is recorded but never answered, and the worker reads and discards until
        // the peer closes. hangPropertyWhileJobOpen makes only GET /property silent, and only
        // while a job is open.
        silent = m_options.silent || (m_options.hangPropertyWhileJobOpen && !m_jobId.empty() &&
                                      request.method == "GET" && request.path == "/property");
        if (silent) {
            m_requests.push_back(request);  // status 0: not answered
        }
    }
    if (silent) {
        m_changed.notify_all();
        while (ReadMore(socket, buffer)) {
            buffer.clear();
        }
        return;
    }
    if (stream) {
        // The head goes back with its blank line, so the upload's raw copy starts with the full
        // request.
        ServeStream(socket, head + "\r\n\r\n", buffer, std::move(request));
        return;
    }

    std::string location;
    std::string body;
    std::chrono::milliseconds delay;
    int status;
    bool unanswered;
    std::filesystem::path gate;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Answer runs under the lock, so state changes such as a new job happen at once, before
        // any delay or hold. The request is recorded here as well, so tests see it before its
        // reply goes out. Only POST /service/projection adds postReplyDelay and the gate file.
        status = Answer(request, location, body);
        delay = m_options.replyDelay;
        if (request.method == "POST" && request.path == "/service/projection") {
            delay += m_options.postReplyDelay;
            gate = m_options.postReplyGate;
        }
        // With neverAnswerDelete, a DELETE is recorded with status 0 and left unanswered, though
        // Answer has already removed the job.
        unanswered = m_options.neverAnswerDelete && request.method == "DELETE";
        request.status = unanswered ? 0 : status;
        m_requests.push_back(request);
    }
    m_changed.notify_all();
    // A scripted drop gives 0, and the worker then closes the connection without a reply.
    if (status == 0)
        return;  // dropped
    if (unanswered) {
        while (ReadMore(socket, buffer)) {
            buffer.clear();
        }
        return;
    }
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const std::string key = ScriptKey(request.method, request.path);
        // The reply waits while its key is the held one and, for the POST, until the gate file
        // exists, checked every 10 ms. Stop ends both waits, and the send is still attempted
        // afterwards.
        m_changed.wait(lock, [&] { return m_stopping || m_heldKey != key; });
        while (!gate.empty() && !m_stopping) {
            std::error_code error;
            if (std::filesystem::exists(gate, error))
                break;
            m_changed.wait_for(lock, std::chrono::milliseconds(10));
        }
    }
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    if (!location.empty())
        text += "Location: " + location + "\r\n";
    // A 204 carries no Content-Type, no length and no body.
    if (status != 204) {
        text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
    }
    text += "Connection: close\r\n\r\n";
    if (status != 204)
        text += body;
    SendAll(socket, text);
}

// Called with m_mutex held. A non-empty script queue for the key gives the next reply and uses it
// up. A pass entry falls through to the built-in answer with scripts turned off, and a drop entry
// returns 0 so Serve closes without replying.
int FakeProjector::Answer(const RecordedRequest& request, std::string& location, std::string& body,
                          bool useScript) {
    auto scripted = m_script.find(ScriptKey(request.method, request.path));
    if (useScript && scripted != m_script.end() && !scripted->second.empty()) {
        const ScriptedReply canned = scripted->second.front();
        scripted->second.pop_front();
        if (canned.pass)
            return Answer(request, location, body, false);
        location = canned.location;
        body = canned.body;
        return canned.drop ? 0 : canned.status;
    }
    const auto contentType = [&request] {
        auto it = request.headers.find("content-type");
        return it == request.headers.end() ? std::string() : it->second;
    };
    if (request.method == "GET" && request.path == "/state") {
        // After a PUT of power on, GET /state keeps the old power mode until wakeGets GETs have
        // passed and wakeDelay has run out. With wakeGets 2 and no delay, the first two GETs count
        // 2 down to 0 and the third reports on.
        if (m_waking) {
            if (m_wakeGetsLeft <= 0 && std::chrono::steady_clock::now() >= m_wakeAt) {
                m_options.powerMode = "on";
                m_waking = false;
            } else {
                --m_wakeGetsLeft;
            }
        }
        body = "{\"power_mode\":" + Quote(m_options.powerMode) +
               ",\"input_mode\":" + Quote(m_options.inputMode) +
               ",\"av_mute\":" + Quote(m_options.avMute) + "}";
        return 200;
    }
    if (request.method == "PUT" && request.path == "/state") {
        if (contentType() != "application/json")
            Violation("PUT /state without JSON type");
        const std::string inputPrefix = "{\"input_mode\":\"";
        // Only this exact body turns power on, and the reply is 200 either way. When power is
        // already on or waking, it changes nothing. With wakeGets and wakeDelay both 0, the mode
        // is on at once.
        if (request.body == "{\"power_mode\":\"on\"}") {
            if (m_options.powerMode != "on" && !m_waking) {
                m_waking = true;
                m_wakeGetsLeft = m_options.wakeGets;
                m_wakeAt = std::chrono::steady_clock::now() + m_options.wakeDelay;
                if (m_options.wakeGets == 0 && m_options.wakeDelay.count() == 0) {
                    m_options.powerMode = "on";
                    m_waking = false;
                }
            }
            body = "{}";
            return 200;
        }
        // An input body must be exactly {"input_mode":"X"} with X not empty. An X holding a quote
        // or backslash is a 400, and power not on gives a 403. With ignoreInputChange set, the
        // reply is 200 but the old input stays.
        if (request.body.rfind(inputPrefix, 0) == 0 &&
            request.body.size() > inputPrefix.size() + 2 &&
            request.body.compare(request.body.size() - 2, 2, "\"}") == 0) {
            const std::string input = request.body.substr(
                inputPrefix.size(), request.body.size() - inputPrefix.size() - 2);
            if (input.find_first_of("\"\\") != std::string::npos) {
                Violation("PUT /state with a bad input value: " + request.body);
                body = Error("bad_request");
                return 400;
            }
            if (m_options.powerMode != "on") {
                body = Error("power_off");
                return 403;
            }
            if (!m_options.ignoreInputChange)
                m_options.inputMode = input;
            body = "{}";
            return 200;
        }
        Violation("PUT /state with an unexpected body: " + request.body);
        body = Error("bad_request");
        return 400;
    }
    if (request.method == "POST" && request.path == "/service/projection") {
        if (contentType() != "application/json")
            Violation("POST without JSON type");
        // Only the two exact bodies are accepted. A new exclusive job is refused while one is
        // open, but resume opens a new id even then, replacing the open one; ids count up from
        // m_nextJob.
        const bool resume = request.body == "{\"exclusive\":\"resume\",\"update\":\"auto\"}";
        if (!resume && request.body != "{\"exclusive\":\"on\",\"update\":\"auto\"}") {
            Violation("POST with an unexpected body: " + request.body);
            body = Error("bad_request");
            return 400;
        }
        if (!m_jobId.empty() && !resume) {
            body = Error("exclusive_mode");
            return 403;
        }
        m_jobId = std::to_string(m_nextJob++);
        // The Location is an absolute URL on the listen address and bound port, ending in the job
        // prefix and the new id.
        location = "http://" + m_options.listenAddress + ":" + std::to_string(m_port) + kJobPrefix +
                   m_jobId;
        if (m_options.onEvent)
            m_options.onEvent("job created: " + kJobPrefix + m_jobId);
        body = "{}";
        return 201;
    }
    if (request.method == "DELETE" && request.path.rfind(kJobPrefix, 0) == 0) {
        // Only the open job's path can be deleted. Any other id, or any job path while no job is
        // open, gets a 404.
        if (!m_jobId.empty() && request.path == kJobPrefix + m_jobId) {
            m_jobId.clear();
            if (m_options.onEvent)
                m_options.onEvent("job deleted: " + request.path);
            return 204;
        }
        body = Error("no_job");
        return 404;
    }
    if (request.method == "GET" && request.path == "/property") {
        body = "{\"resolution\":" + Quote(m_options.resolution) +
               ",\"model_name\":" + Quote(m_options.modelName) + "}";
        return 200;
    }
    Violation("unknown request " + request.method + " " + request.path);
    body = Error("not_found");
    return 404;
}

// The upload is recorded, with status 200 on its request, before any chunk is read, so tests can
// watch it grow. buffered holds the bytes read after the head. fed counts how much of it is
// already in raw, so more appends only new bytes and consume subtracts what is taken off the
// front.
void FakeProjector::ServeStream(int socket, const std::string& head, std::string& buffered,
                                RecordedRequest request) {
    const std::string path = request.path;
    std::size_t index;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto header = [&request](const char* name) {
            auto it = request.headers.find(name);
            return it == request.headers.end() ? std::string() : it->second;
        };
        if (header("content-type") != "video/x-kwpf")
            Violation("upload without video/x-kwpf");
        if (Lower(header("transfer-encoding")) != "chunked")
            Violation("upload not chunked");
        if (request.headers.count("content-length") != 0)
            Violation("upload with Content-Length");
        if (m_jobId.empty() || path != kJobPrefix + m_jobId) {
            Violation("upload to " + path + " which is not the open job");
        }
        Upload upload;
        upload.path = path;
        upload.raw = head;
        upload.raw += buffered;
        m_uploads.push_back(std::move(upload));
        index = m_uploads.size() - 1;
        request.status = 200;
        m_requests.push_back(request);
    }
    m_changed.notify_all();

    std::size_t fed = 0;  // bytes of buffered already copied to raw
    fed = buffered.size();
    const auto more = [&]() {
        if (!ReadMore(socket, buffered))
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& raw = m_uploads[index].raw;
        if (raw.size() < kMaxRaw)
            raw.append(buffered, fed, std::string::npos);
        fed = buffered.size();
        return true;
    };
    const auto consume = [&](std::size_t n) {
        buffered.erase(0, n);
        fed -= n;
    };
    const auto finish = [&](bool endSeen) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_uploads[index].finished = true;
            m_uploads[index].endBytesSeen = endSeen;
            if (m_options.onEvent)
                m_options.onEvent("stream " + path +
                                  " closed: " + (endSeen ? "end bytes" : "no end bytes"));
        }
        m_changed.notify_all();
    };

    // Each pass reads one chunk: a size line, that many bytes and a CRLF. More than 16 bytes
    // without a CRLF, or the peer closing, ends the upload without end bytes.
    int chunks = 0;
    for (;;) {
        std::size_t lineEnd;
        while ((lineEnd = buffered.find("\r\n")) == std::string::npos) {
            if (buffered.size() > 16 || !more()) {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (buffered.size() > 16)
                    Violation("chunk size line too long");
                break;
            }
        }
        if (lineEnd == std::string::npos)
            return finish(false);
        std::size_t size = 0;
        if (!ParseChunkSize(buffered.substr(0, lineEnd), size)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            Violation("bad chunk size line: " + buffered.substr(0, lineEnd));
            return finish(false);
        }
        consume(lineEnd + 2);
        if (size == 0) {
            while (buffered.size() < 5 && more()) {
            }
            const bool ok = buffered.size() >= 5 && buffered.compare(0, 5, "\r\nAAA") == 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!ok)
                    Violation("upload does not end with 0 CRLF CRLF AAA");
                if (buffered.size() > 5)
                    Violation("bytes after the end of the upload");
            }
            finish(ok);
            const std::string text =
                "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            SendAll(socket, text);
            return;
        }
        while (buffered.size() < size + 2) {
            if (!more())
                return finish(false);
        }
        std::vector<KwpfFrame> frames;
        std::vector<std::string> errors;
        // A test may change the options while an upload runs.
        bool check;
        int dropAfter;
        int stallAfter;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The options are copied under the lock, and the chunk is then checked outside it.
            check = m_options.checkKwpf;
            dropAfter = m_options.dropStreamAfterChunks;
            stallAfter = m_options.stallStreamAfterChunks;
        }
        if (check) {
            CheckKwpfChunk(reinterpret_cast<const std::uint8_t*>(buffered.data()), size, frames,
                           errors);
        }
        const bool crlf = buffered.compare(size, 2, "\r\n") == 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!crlf)
                Violation("chunk not followed by CRLF");
            for (const auto& e : errors)
                Violation("chunk " + std::to_string(chunks) + ": " + e);
            auto& upload = m_uploads[index];
            upload.chunkSizes.push_back(size);
            for (auto& f : frames) {
                // JPEG frames are saved to numbered files in pictureFolder, counted across all
                // uploads. frameCount counts every frame, while frames keeps at most
                // maxRecordedFrames, with 0 meaning no limit.
                if (!m_options.pictureFolder.empty() && f.fourcc == "jpeg") {
                    const auto file = m_options.pictureFolder /
                                      ("picture-" + std::to_string(++m_savedPictures) + ".jpg");
                    std::ofstream(file, std::ios::binary)
                        .write(reinterpret_cast<const char*>(f.payload.data()),
                               static_cast<std::streamsize>(f.payload.size()));
                }
                ++upload.frameCount;
                if (m_options.maxRecordedFrames == 0 ||
                    upload.frames.size() < m_options.maxRecordedFrames) {
                    upload.frames.push_back(std::move(f));
                }
            }
        }
        m_changed.notify_all();
        if (!crlf)
            return finish(false);
        consume(size + 2);
        ++chunks;
        // A negative dropAfter or stallAfter turns that behaviour off. With dropAfter 2 the socket
        // is shut after the second chunk. Stalling stops reading and waits until Stop, then marks
        // the upload finished without the end-bytes flag or an event.
        if (dropAfter >= 0 && chunks >= dropAfter) {
            shutdown(socket, SHUT_RDWR);
            return finish(false);
        }
        if (stallAfter >= 0 && chunks >= stallAfter) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping; });
            m_uploads[index].finished = true;
            return;
        }
    }
}

// Appends times copies of the reply to the key's queue, so a times of 0 or less adds nothing. Job
// paths share one queue, as ScriptKey makes them.
void FakeProjector::Script(const std::string& method, const std::string& path,
                           const ScriptedReply& reply, int times) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& queue = m_script[ScriptKey(method, path)];
    for (int i = 0; i < times; ++i)
        queue.push_back(reply);
}

// Only one key is held at a time, so holding another releases the first. Answer has already run
// for a held request; only the sending waits.
void FakeProjector::HoldReplies(const std::string& method, const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_heldKey = ScriptKey(method, path);
    }
    m_changed.notify_all();
}

void FakeProjector::ReleaseHeldReplies() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_heldKey.clear();
    }
    m_changed.notify_all();
}

// Replaces every option under the lock, powerMode and inputMode included. A running upload picks
// up the check, drop and stall settings at its next chunk.
void FakeProjector::SetOptions(const Options& options) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_options = options;
}

// Each of these accessors returns a copy taken under the lock.
std::vector<RecordedRequest> FakeProjector::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<std::string> FakeProjector::RequestLines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> lines;
    for (const auto& r : m_requests)
        lines.push_back(r.method + " " + r.path);
    return lines;
}

std::vector<Upload> FakeProjector::Uploads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uploads;
}

std::vector<std::string> FakeProjector::Violations() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_violations;
}

std::string FakeProjector::PowerMode() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_options.powerMode;
}

std::string FakeProjector::InputMode() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_options.inputMode;
}

// pred runs with m_mutex held, once at the start and again each time m_changed is notified, so it
// must not call members that lock. Returns false when the timeout passes first.
bool FakeProjector::WaitForUploads(const std::function<bool(const std::vector<Upload>&)>& pred,
                                   std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return pred(m_uploads); });
}

}  // namespace tavex::tools::fakeprojector
