#include "fuzz/FuzzSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace skv_fuzz {

namespace {

// The wait for a client that neither reads nor closes; far beyond any sound exchange.
constexpr int kClientWaitMs = 20000;

}  // namespace

TempFolder::TempFolder() {
    // mkdtemp overwrites the XXXXXX in place, which is why the changed pattern becomes the path.
    std::string pattern = (std::filesystem::temp_directory_path() / "skv_fuzz_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        Fail("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code form keeps removal failures from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ignored);
}

const std::filesystem::path& RunFolder() {
    // Made on the first call and destroyed at process exit, which removes the folder and
    // everything in it.
    static const TempFolder folder;
    return folder.Path();
}

void WriteBytes(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing before the check makes a failed open, write or final flush all show in the stream
    // state.
    out.close();
    if (!out)
        Fail("cannot write " + file.string());
}

void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    WriteBytes(file, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A missing file leaves the stream failed, so the iterator range is empty.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Fail(const std::string& message) {
    std::fprintf(stderr, "harness check failed: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

LoopbackPeer::LoopbackPeer() {
    m_stopEvent = ::eventfd(0, EFD_CLOEXEC);
    if (m_stopEvent < 0)
        Fail("loopback peer: no eventfd");
    for (std::size_t i = 0; i < kPorts; ++i) {
        m_listeners[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // sin_port stays 0 from the zeroing, so bind takes any free port, and getsockname reads
        // the chosen one back.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listeners[i] < 0 ||
            ::bind(m_listeners[i], reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listeners[i], 16) != 0 ||
            ::getsockname(m_listeners[i], reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            Fail("loopback peer cannot listen");
        }
        m_ports[i] = ntohs(address.sin_port);
    }
    // The thread starts only after every listener and the stop event exist, because Run polls them
    // all.
    m_thread = std::thread([this] { Run(); });
}

LoopbackPeer::~LoopbackPeer() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_stopEvent, &one, sizeof one);
    // Joining before closing the descriptors keeps Run from polling closed ones.
    m_thread.join();
    for (const int listener : m_listeners)
        ::close(listener);
    ::close(m_stopEvent);
}

std::uint16_t LoopbackPeer::Port() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ports[m_current];
}

void LoopbackPeer::SetReply(std::string reply, std::size_t piece) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reply = std::move(reply);
    m_piece = piece;
    m_current = (m_current + 1) % kPorts;
}

void LoopbackPeer::Run() {
    for (;;) {
        pollfd fds[kPorts + 1];
        for (std::size_t i = 0; i < kPorts; ++i)
            fds[i] = {m_listeners[i], POLLIN, 0};
        fds[kPorts] = {m_stopEvent, POLLIN, 0};
        if (::poll(fds, kPorts + 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            Fail("loopback peer poll failed");
        }
        // Stop is checked before accepting, so pending connections are left unanswered once the
        // destructor signals.
        if (fds[kPorts].revents != 0)
            return;
        for (std::size_t i = 0; i < kPorts; ++i) {
            if (fds[i].revents == 0)
                continue;
            const int socket = ::accept4(m_listeners[i], nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0)
                continue;
            // Connections are answered one at a time on this thread.
            Answer(socket);
            ::close(socket);
        }
    }
}

void LoopbackPeer::Answer(int socket) {
    std::string reply;
    std::size_t piece;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        reply = m_reply;
        // The reply is copied under the lock so a SetReply during sending changes only later
        // connections. A 10-byte reply with piece 3 goes out as 3, 3, 3 and 1 bytes.
        piece = m_piece == 0 ? reply.size() : m_piece;
    }
    const int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const timeval wait{kClientWaitMs / 1000, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    std::size_t sent = 0;
    while (sent < reply.size()) {
        const std::size_t length = std::min(piece, reply.size() - sent);
        // MSG_NOSIGNAL turns a write to a closed client into an error instead of SIGPIPE; the send
        // timeout makes a stalled client end the loop.
        const ssize_t n = ::send(socket, reply.data() + sent, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the client has gone
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(socket, SHUT_WR);
    char sink[4096];
    for (;;) {
        pollfd fd{socket, POLLIN, 0};
        const int ready = ::poll(&fd, 1, kClientWaitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            Fail("the client neither read its reply nor closed the connection");
        const ssize_t n = ::recv(socket, sink, sizeof sink, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
    }
}

}  // namespace skv_fuzz
