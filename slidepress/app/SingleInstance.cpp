/*
 * Keeps one instance per user and display session with a listening socket in Linux's abstract
 * namespace, which needs no file on disk. Acquire binds the name. On success the socket is kept,
 * so the caller can watch it through ListeningFd and drain it with TakeRaiseRequests. When the
 * name is in use, Acquire connects to the holder and sends kRaise. Both sides check the peer's uid
 * through SO_PEERCRED.
 */
#include "slidepress/app/SingleInstance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/fd/UniqueFd.h"
#include "slidepress/DebugLog.h"

namespace slidepress::app {

namespace {

using platform::fd::UniqueFd;

constexpr char kRaise[] = "raise\n";

// Fills an abstract address: a zero first byte, then at most sizeof sun_path - 1 name bytes. The
// returned length covers only those bytes, because abstract names are compared over the given
// length; for example, an 18-byte name gives offsetof(sun_path) + 1 + 18.
socklen_t AbstractAddress(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);  // sun_path[0] = 0: abstract
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool PeerIsUs(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    // A failed query counts as another user.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

}  // namespace

CSingleInstance::CSingleInstance(std::string name, const std::string& session)
    : m_name(std::move(name) + "-" + std::to_string(::getuid()) + "-" + session) {}

CSingleInstance::CSingleInstance(std::string name)
    : CSingleInstance(std::move(name),
                      DisplaySession(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"))) {}

std::string CSingleInstance::DisplaySession(const char* x11Display, const char* waylandDisplay) {
    // The abstract name has room for 107 bytes; a session name longer than this is cut.
    constexpr std::size_t kMaxSession = 64;
    std::string session;
    if (x11Display != nullptr && *x11Display != '\0') {
        session = x11Display;
        const auto colon = session.rfind(':');
        // ":1.0" has its colon at 0 and its dot at 2, so it is cut to ":1", and "host:1.0" becomes
        // "host:1". A value without a colon is kept whole.
        const auto dot = session.find('.', colon == std::string::npos ? 0 : colon);
        if (colon != std::string::npos && dot != std::string::npos) {
            session.erase(dot);
        }
    } else if (waylandDisplay != nullptr && *waylandDisplay != '\0') {
        session = std::string("wayland:") + waylandDisplay;
    }
    return session.substr(0, kMaxSession);
}

CSingleInstance::~CSingleInstance() = default;

CSingleInstance::State CSingleInstance::Acquire() {
    LogScope scope("CSlidepressApp::CheckSingleInstance");
    // Non-blocking, so that accept4 in TakeRaiseRequests returns at once when no client waits.
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) {
        return State::eUnavailable;
    }
    sockaddr_un address;
    const socklen_t length = AbstractAddress(m_name, address);
    if (::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(socket.Get(), 8) == 0) {
        m_listening = std::move(socket);
        return State::eFirst;
    }
    // errno is saved before Reset, because the close may change it.
    const int error = errno;
    socket.Reset();
    if (error == EADDRINUSE) {
        return AskOtherToRaise();
    }
    LogError("CSlidepressApp::CheckSingleInstance", "bind() failed. (%d)", error);
    return State::eUnavailable;
}

CSingleInstance::State CSingleInstance::AskOtherToRaise() {
    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        return State::eUnavailable;
    }
    sockaddr_un address;
    const socklen_t length = AbstractAddress(m_name, address);
    // Only an instance of our own user counts: someone else holding the name does not
    // keep us from starting.
    if (::connect(socket.Get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        PeerIsUs(socket.Get())) {
        // MSG_NOSIGNAL turns a peer that has closed into a failed send instead of SIGPIPE. All 6
        // bytes of kRaise, without its terminator, must go out.
        const bool sent = ::send(socket.Get(), kRaise, sizeof kRaise - 1, MSG_NOSIGNAL) ==
                          static_cast<ssize_t>(sizeof kRaise - 1);
        return sent ? State::eOtherRunning : State::eUnavailable;
    }
    LogError("CSlidepressApp::CheckSingleInstance", "The name is held by another user.");
    return State::eUnavailable;
}

bool CSingleInstance::TakeRaiseRequests() {
    bool raise = false;
    for (;;) {
        // Drains every pending connection until accept4 fails. Each client is closed when its
        // UniqueFd goes out of scope at the end of the iteration.
        const UniqueFd client(::accept4(m_listening.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) {
            break;
        }
        if (PeerIsUs(client.Get())) {
            pollfd waiting{client.Get(), POLLIN, 0};
            char buffer[16] = {};
            // Waits at most 500 ms for data. The buffer's last byte stays zero, and only the first
            // five bytes are compared, so the trailing newline is not required.
            if (::poll(&waiting, 1, 500) > 0 &&
                ::recv(client.Get(), buffer, sizeof buffer - 1, 0) >= static_cast<ssize_t>(5) &&
                std::strncmp(buffer, kRaise, 5) == 0) {
                raise = true;
            }
        }
    }
    return raise;
}

}  // namespace slidepress::app
