/*
 * Tests whether an IPv4 host answers on a TCP port, using a non-blocking connect bounded by a
 * deadline. Answered turns each connect outcome into the true or false result and the errno code.
 */
#include "platform/icmp/TcpProbe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd/UniqueFd.h"

namespace tavex::platform::icmp {

namespace {

using ::platform::fd::UniqueFd;

bool Answered(int code, int& error) {
    // A refusal is an answer too, since the host replied with a reset, so ECONNREFUSED counts as
    // reachable and clears error.
    if (code == 0 || code == ECONNREFUSED) {
        error = 0;
        return true;
    }
    error = code;
    return false;
}

}  // namespace

bool ProbeTcpPort(in_addr destination, std::uint16_t port, std::chrono::milliseconds timeout,
                  int& error) {
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) {
        error = errno;
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr = destination;
    if (connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return Answered(0, error);
    // Any error other than EINPROGRESS settles at once; for example, ENETUNREACH returns false
    // with that code.
    if (errno != EINPROGRESS)
        return Answered(errno, error);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A zero or spent timeout reports ETIMEDOUT without polling.
        if (left.count() <= 0) {
            error = ETIMEDOUT;
            return false;
        }
        pollfd entry{socket.Get(), POLLOUT, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            error = errno;
            return false;
        }
        if (ready == 0)
            continue;  // the deadline check above ends it
        int code = 0;
        socklen_t length = sizeof code;
        // A writable socket means the connect finished. SO_ERROR then tells whether it succeeded,
        // and a failing getsockopt is reported as that error.
        if (getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &code, &length) != 0)
            code = errno;
        return Answered(code, error);
    }
}

}  // namespace tavex::platform::icmp
