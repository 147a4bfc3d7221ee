#pragma once
// A loopback FTP server that accepts connections and stops answering.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace skvtest {

// A loopback FTP server that stops answering at a chosen point:
// - eFromTheStart: it accepts connections and says nothing;
// - eAfterLogin: it logs the client in and leaves every further command unanswered;
// - eAfterData: it answers the first connection's commands up to a file's data (active
//   mode), reads all of that data and never sends the reply that ends the transfer; later
//   connections are answered in full (a DELE is recorded and confirmed);
// - eAfterDataAndDelete: as eAfterData, but a DELE is recorded and never answered;
// - eAtQuit: answers everything but QUIT.
class SilentFtpPeer {
public:
    enum class Silence { eFromTheStart, eAfterLogin, eAfterData, eAfterDataAndDelete, eAtQuit };

    // Port 0 lets the kernel choose, and getsockname reads the chosen port back. If socket, bind,
    // listen or getsockname fails, no thread is started and Port() stays 0.
    explicit SilentFtpPeer(Silence silence) : m_silence(silence) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return;
        }
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // m_stop ends the 50 ms poll loops. Serve is joined first because it is the only writer of
    // m_handlers and m_clients. Client sockets are closed only after every handler has returned,
    // so no handler uses a closed descriptor.
    ~SilentFtpPeer() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        for (auto& t : m_handlers) {
            t.join();
        }
        for (int fd : m_clients) {
            ::close(fd);
        }
        if (m_listener >= 0) {
            ::close(m_listener);
        }
    }
    SilentFtpPeer(const SilentFtpPeer&) = delete;
    SilentFtpPeer& operator=(const SilentFtpPeer&) = delete;

    int Port() const { return m_port; }
    std::string Url(const std::string& path = "/") const {
        return "ftp://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Connections accepted so far.
    int Accepted() const { return m_accepted.load(); }
    // eAfterData: bytes of the file read so far, and whether its data connection ended.
    long DataBytes() const { return m_dataBytes.load(); }
    bool DataEnded() const { return m_dataEnded.load(); }
    // eAfterData: the arguments of the DELE commands received, in order.
    std::vector<std::string> Deleted() const {
        // Handlers append under the same mutex, so this returns a consistent copy.
        std::lock_guard lock(m_mutex);
        return m_deleted;
    }

private:
    // m_clients and m_handlers are touched only here and in the destructor after this thread is
    // joined, so they need no lock. In eFromTheStart an accepted socket stays open with no
    // handler, so the client connects but never gets a greeting.
    void Serve() {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 50) == 1) {
                const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    m_clients.push_back(client);
                    // The first connection gets index 0, which the after-data modes treat
                    // differently from later ones.
                    const int index = m_accepted++;
                    if (m_silence != Silence::eFromTheStart) {
                        m_handlers.emplace_back([this, client, index] { Answer(client, index); });
                    }
                }
            }
        }
    }

    // Reads the next command line; false when the client left or the peer stops.
    bool ReadCommand(int client, std::string& pending, std::string& line) {
        char buffer[512];
        for (;;) {
            // Bytes after the first CRLF stay in pending for the next call, so two commands
            // arriving in one read are both answered.
            const auto end = pending.find("\r\n");
            if (end != std::string::npos) {
                line = pending.substr(0, end);
                pending.erase(0, end + 2);
                return true;
            }
            pollfd p{client, POLLIN, 0};
            if (m_stop) {
                return false;
            }
            // A timeout or error returns to the m_stop check instead of blocking in recv.
            if (::poll(&p, 1, 50) != 1) {
                continue;
            }
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return false;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // The greeting is always sent. USER, PASS and PWD are answered before the eAfterLogin check,
    // so login completes in that mode and the next command ends the handler unanswered. Each break
    // leaves the control socket open until the destructor, so the client sees silence, not a
    // closed connection.
    void Answer(int client, int index) {
        Send(client, "220 ready\r\n");
        const bool afterData =
            m_silence == Silence::eAfterData || m_silence == Silence::eAfterDataAndDelete;
        const bool silentAfterData = afterData && index == 0;
        std::string pending;
        std::string line;
        int data = -1;
        while (ReadCommand(client, pending, line)) {
            // With no space in the line, the verb is the whole line and the argument is empty.
            const std::string verb = line.substr(0, line.find(' '));
            const std::string argument =
                line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
            if (verb == "USER") {
                Send(client, "331 password please\r\n");
            } else if (verb == "PASS") {
                Send(client, "230 logged in\r\n");
            } else if (verb == "PWD") {
                Send(client, "257 \"/\"\r\n");
            } else if (m_silence == Silence::eAfterLogin) {
                break;  // silent from here on
            } else if (verb == "CWD") {
                Send(client, "250 ok\r\n");
            } else if (verb == "MKD") {
                Send(client, "257 made\r\n");
            } else if (verb == "TYPE") {
                Send(client, "200 ok\r\n");
            } else if (verb == "EPRT" || verb == "PORT") {
                data = ConnectBack(verb, argument);
                Send(client, data >= 0 ? "200 ok\r\n" : "425 no\r\n");
            } else if (verb == "STOR" && data >= 0) {
                Send(client, "150 send it\r\n");
                // Bytes are counted only on the first connection in the after-data modes.
                ReadData(data, silentAfterData);
                ::close(data);
                data = -1;
                if (silentAfterData) {
                    break;  // never the final reply
                }
                Send(client, "226 stored\r\n");
            } else if (verb == "RNFR") {
                Send(client, "350 ready for the new name\r\n");
            } else if (verb == "RNTO") {
                Send(client, "250 renamed\r\n");
            } else if (verb == "DELE") {
                {
                    std::lock_guard lock(m_mutex);
                    // The argument is recorded before the mode check, so eAfterDataAndDelete
                    // records it too.
                    m_deleted.push_back(argument);
                }
                if (m_silence == Silence::eAfterDataAndDelete) {
                    break;
                }
                Send(client, "250 deleted\r\n");
            } else if (verb == "QUIT") {
                // In eAtQuit the handler ends without the 221 reply.
                if (m_silence != Silence::eAtQuit) {
                    Send(client, "221 bye\r\n");
                }
                break;
            } else {
                Send(client, "502 not here\r\n");
            }
        }
        if (data >= 0) {
            ::close(data);
        }
    }

    // The client's data port of "EPRT |1|addr|port|" or "PORT h1,h2,h3,h4,p1,p2", on loopback.
    static int ConnectBack(const std::string& verb, const std::string& argument) {
        int port = 0;
        if (verb == "EPRT") {
            const auto end = argument.rfind('|', argument.size() - 2);
            if (argument.size() < 2 || end == std::string::npos) {
                return -1;
            }
            port = std::atoi(argument.c_str() + end + 1);
        } else {
            std::vector<int> numbers;
            std::size_t pos = 0;
            while (pos <= argument.size()) {
                numbers.push_back(std::atoi(argument.c_str() + pos));
                const auto comma = argument.find(',', pos);
                if (comma == std::string::npos) {
                    break;
                }
                pos = comma + 1;
            }
            if (numbers.size() != 6) {
                return -1;
            }
            // For "127,0,0,1,156,64" the port is 156 × 256 + 64 = 40000.
            port = numbers[4] * 256 + numbers[5];
        }
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            return fd;
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }

    // Reads until the client closes the data connection, an error occurs, or m_stop is set.
    // m_dataEnded is set in every one of these cases when counting.
    void ReadData(int data, bool counted) {
        char buffer[8192];
        while (!m_stop) {
            pollfd p{data, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) {
                continue;
            }
            const ssize_t got = ::recv(data, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            if (counted) {
                m_dataBytes += got;
            }
        }
        if (counted) {
            m_dataEnded = true;
        }
    }

    // MSG_NOSIGNAL turns a write to a departed client into an error instead of SIGPIPE; the result
    // is ignored.
    static void Send(int fd, const std::string& text) {
        [[maybe_unused]] ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }

    Silence m_silence;
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_clients;
    std::vector<std::thread> m_handlers;
    std::atomic<bool> m_stop{false};
    // Atomic because the test thread reads it through Accepted while Serve increments it.
    std::atomic<int> m_accepted{0};
    std::atomic<long> m_dataBytes{0};
    std::atomic<bool> m_dataEnded{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_deleted;
    std::thread m_thread;
};

}  // namespace skvtest
