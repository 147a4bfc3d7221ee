#pragma once
// A loopback FTP server that accepts connections and stops answering.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace skvtest {

// A loopback FTP server that stops answering: it accepts connections and then says nothing,
// or it logs the client in and then leaves every further command unanswered.
class SilentFtpPeer {
public:
    enum class Silence { eFromTheStart, eAfterLogin };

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
    ~SilentFtpPeer() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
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

private:
    void Serve() {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 50) == 1) {
                const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    m_clients.push_back(client);
                    ++m_accepted;
                    if (m_silence == Silence::eAfterLogin) {
                        AnswerLogin(client);
                    }
                }
            }
        }
    }

    // Greets and answers the login and the questions around it; the first other command
    // stays unanswered.
    void AnswerLogin(int client) {
        Send(client, "220 ready\r\n");
        std::string pending;
        char buffer[512];
        while (!m_stop) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) {
                continue;
            }
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
            for (auto end = pending.find("\r\n"); end != std::string::npos;
                 end = pending.find("\r\n")) {
                const std::string verb = pending.substr(0, 4);
                pending.erase(0, end + 2);
                if (verb == "USER") {
                    Send(client, "331 password please\r\n");
                } else if (verb == "PASS") {
                    Send(client, "230 logged in\r\n");
                } else if (verb.rfind("PWD", 0) == 0) {
                    Send(client, "257 \"/\"\r\n");
                } else {
                    return;  // silent from here on
                }
            }
        }
    }

    static void Send(int fd, const std::string& text) {
        [[maybe_unused]] ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }

    Silence m_silence;
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_clients;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

}  // namespace skvtest
