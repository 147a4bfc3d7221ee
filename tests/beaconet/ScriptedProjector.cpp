/*
 * Plays a scripted PJLink projector on a loopback socket so the client library can be tested
 * against exact bytes. The constructor binds an ephemeral loopback port and starts a thread in
 * Run, which accepts one connection per script, in order, and hands each to Serve. Serve sends
 * bytes, reads CR-ended request lines, hangs up or goes silent, as its steps say. Every line read
 * goes through Record, which stores the line and checks it against the request rules. Whether a
 * digest is required comes from m_digestExpected, which the greeting sets and later non-error
 * replies clear. Tests read the results under m_mutex while the thread runs; Finish waits for the
 * thread to end on its own, and the destructor sets m_stop so that every wait gives up.
 */
#include "tests/beaconet/ScriptedProjector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace beaconet_test {

namespace {

// A digest is 32 lowercase hex characters placed in front of "%1".
constexpr std::size_t kDigestLength = 32;
constexpr std::size_t kMaxParameter = 128;
// The most bytes that may pile up without a CR before the line counts as too long.
constexpr std::size_t kMaxRequest = 512;
// Caps each wait, so a client that goes quiet cannot keep the thread alive for good (unless the
// wait is `untilStopped`).
constexpr auto kLifetime = std::chrono::seconds(20);

bool IsLowerHex(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
}

// The PJLink class 1 request rules: [digest] "%1" + 4-character command + " " + parameter
// of 1 to 128 printable characters + CR.
std::string RequestRuleBroken(const std::string& line, bool digestExpected) {
    std::string rest = line;
    // A digest is seen only when the line is longer than 34 characters, "%1" sits at offset 32,
    // and all first 32 characters are lowercase hex. A prefix in uppercase hex therefore counts as
    // no digest.
    const bool hasDigest = rest.size() > kDigestLength + 2 &&
                           rest.compare(kDigestLength, 2, "%1") == 0 &&
                           std::all_of(rest.begin(), rest.begin() + kDigestLength, IsLowerHex);
    if (hasDigest != digestExpected) {
        return digestExpected ? "digest missing" : "digest not expected";
    }
    if (hasDigest) {
        rest.erase(0, kDigestLength);
    }
    // With the digest removed, 8 characters is the shortest possible line: "%1", 4 command
    // characters, a blank and a CR. A line of exactly 8 leaves an empty parameter, which the
    // length check below rejects.
    if (rest.size() < 8 || rest.compare(0, 2, "%1") != 0) {
        return "no %1 header";
    }
    for (std::size_t i = 2; i < 6; ++i) {
        if (!std::isupper(static_cast<unsigned char>(rest[i])) &&
            !std::isdigit(static_cast<unsigned char>(rest[i]))) {
            return "bad command";
        }
    }
    if (rest[6] != ' ') {
        return "no blank after the command";
    }
    // Takes everything between the blank at index 6 and the last character; for "%1POWR 1\r" that
    // is "1". ReadLine always returns lines ending at their first CR, so the last character
    // checked at the end is that CR.
    const std::string parameter = rest.substr(7, rest.size() - 8);
    if (parameter.empty() || parameter.size() > kMaxParameter) {
        return "bad parameter length";
    }
    for (char c : parameter) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return "control character in the parameter";
        }
    }
    if (rest.back() != '\r') {
        return "no CR";
    }
    return {};
}

// Error replies do not clear the digest requirement, so a client answered with an error after an
// authenticated greeting must still send a digest.
bool IsErrorReply(const std::string& bytes) {
    return bytes.find("=ERR") != std::string::npos || bytes.find("PJLINK ERR") != std::string::npos;
}

}  // namespace

// Three steps: send the greeting, read one request, send the reply.
std::vector<Step> Exchange(const std::string& greeting, const std::string& reply) {
    return {Send(greeting), Receive(), Send(reply)};
}

ScriptedProjector::ScriptedProjector(std::vector<Script> scripts) : m_scripts(std::move(scripts)) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port stays 0, so bind lets the kernel choose a free port, and getsockname writes the
    // chosen port back into `address`.
    if (m_listenFd < 0 ||
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 4) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("scripted projector: cannot listen on loopback");
    }
    m_port = ntohs(address.sin_port);
    // m_thread is the last member declared, so every member Run uses is already built, and m_port
    // is already set, when the thread starts.
    m_thread = std::thread([this] { Run(); });
}

ScriptedProjector::~ScriptedProjector() {
    // Setting m_stop ends every WaitReadable loop within one 50 ms poll, so the join returns. The
    // listening socket is closed only after the join, so the thread never polls a closed
    // descriptor.
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    ::close(m_listenFd);
}

// Does not set m_stop. It returns once Run finishes by itself, that is, once every script is
// played and each client has closed, or once a wait has run out its kLifetime. After a Silence
// step it returns only when the client closes.
void ScriptedProjector::Finish() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// Returns a copy taken under the lock, so the caller may read it while the thread keeps appending.
std::vector<std::string> ScriptedProjector::Requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> ScriptedProjector::Violations() {
    std::lock_guard lock(m_mutex);
    return m_violations;
}

int ScriptedProjector::Connections() {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

// Polls in 50 ms slices so a stop request is noticed promptly. A readable result also covers a
// hang-up or an error, after which recv returns 0 or fails and ReadLine ends.
bool ScriptedProjector::WaitReadable(int fd, bool untilStopped) {
    const auto deadline = std::chrono::steady_clock::now() + kLifetime;
    while (!m_stop && (untilStopped || std::chrono::steady_clock::now() < deadline)) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 50) > 0) {
            return true;
        }
    }
    return false;
}

void ScriptedProjector::Run() {
    for (const Script& script : m_scripts) {
        // If no client connects within kLifetime, or the projector is stopping, the remaining
        // scripts are never played.
        if (!WaitReadable(m_listenFd)) {
            return;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            ++m_connections;
            // The digest requirement is reset for each connection, so an earlier connection's
            // greeting does not carry over.
            m_digestExpected = false;
        }
        // Serve returns true only when the script ran to its end. Any line the client sends after
        // that is recorded as unscripted until the client closes or a wait runs out.
        const bool open = Serve(fd, script);
        if (open) {
            // Whatever comes after the script is recorded and reported as unscripted.
            std::string pending;
            std::string line;
            while (ReadLine(fd, pending, line)) {
                Record(line, false);
            }
        }
        ::close(fd);
    }
}

bool ScriptedProjector::Serve(int fd, const Script& script) {
    std::string pending;
    bool first = true;
    for (const Step& step : script) {
        switch (step.kind) {
            case Step::kSend: {
                // A first step that sends a "PJLINK 1" greeting makes the following requests need
                // a digest. The next non-error reply clears the requirement, so only the request
                // before that reply is checked for a digest.
                if (first && step.bytes.starts_with("PJLINK 1")) {
                    std::lock_guard lock(m_mutex);
                    m_digestExpected = true;
                } else if (!first && !IsErrorReply(step.bytes)) {
                    std::lock_guard lock(m_mutex);
                    m_digestExpected = false;
                }
                if (::send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) < 0) {
                    return false;
                }
                break;
            }
            case Step::kReceive: {
                std::string line;
                // `pending` is kept across the Receive steps of one connection, so the bytes of a
                // second request that arrived in the same recv are not lost.
                if (!ReadLine(fd, pending, line)) {
                    Violation("connection closed before a scripted request");
                    return false;
                }
                Record(line, true);
                break;
            }
            case Step::kHangUp:
                return false;
            case Step::kSilence: {
                std::string line;
                while (ReadLine(fd, pending, line, true)) {
                    Record(line, true);
                }
                return false;
            }
        }
        first = false;
    }
    return true;
}

bool ScriptedProjector::ReadLine(int fd, std::string& pending, std::string& line,
                                 bool untilStopped) {
    for (;;) {
        // The returned line keeps its CR, which is why Requests holds lines such as "%1POWR 1\r".
        if (const std::size_t cr = pending.find('\r'); cr != std::string::npos) {
            line = pending.substr(0, cr + 1);
            pending.erase(0, cr + 1);
            return true;
        }
        // Checked only while no CR is buffered, and before the next recv, so `pending` can exceed
        // 512 by up to one buffer of 256 bytes before this is reported.
        if (pending.size() > kMaxRequest) {
            Violation("request line too long");
            return false;
        }
        if (!WaitReadable(fd, untilStopped)) {
            return false;
        }
        char buffer[256];
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        // A result of 0 is an orderly close. Bytes still buffered at that point were a request
        // without its CR.
        if (received <= 0) {
            if (!pending.empty()) {
                Violation("request without CR: " + pending);
            }
            return false;
        }
        pending.append(buffer, static_cast<std::size_t>(received));
    }
}

void ScriptedProjector::Record(const std::string& line, bool scripted) {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(line);
    if (!scripted) {
        m_violations.push_back("unscripted request: " + line);
    }
    // The rule check reads m_digestExpected under the same lock that Serve uses to change it, so
    // each line is judged by the state in force when it arrives.
    if (std::string broken = RequestRuleBroken(line, m_digestExpected); !broken.empty()) {
        m_violations.push_back(broken + ": " + line);
    }
}

void ScriptedProjector::Violation(std::string text) {
    std::lock_guard lock(m_mutex);
    m_violations.push_back(std::move(text));
}

}  // namespace beaconet_test
