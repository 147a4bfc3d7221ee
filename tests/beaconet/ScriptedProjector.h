#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A PJLink projector on a loopback port that plays a script per accepted connection and
// records every request line, checking it against the PJLink class 1 request rules.
namespace beaconet_test {

struct Step {
    enum Kind { kSend, kReceive, kHangUp, kSilence } kind;
    std::string bytes;
};

inline Step Send(std::string bytes) {
    return {Step::kSend, std::move(bytes)};
}
// Reads one request line (up to its CR) and records it.
inline Step Receive() {
    return {Step::kReceive, {}};
}
// Closes the connection at once.
inline Step HangUp() {
    return {Step::kHangUp, {}};
}
// Answers nothing more; reads until the client closes or the projector is destroyed.
inline Step Silence() {
    return {Step::kSilence, {}};
}

// Greeting, then one request answered by `reply`.
std::vector<Step> Exchange(const std::string& greeting, const std::string& reply);

using Script = std::vector<Step>;

class ScriptedProjector {
public:
    explicit ScriptedProjector(Script script) : ScriptedProjector(std::vector<Script>{script}) {}
    // One script per connection, in the order the connections arrive.
    explicit ScriptedProjector(std::vector<Script> scripts);
    ~ScriptedProjector();
    ScriptedProjector(const ScriptedProjector&) = delete;
    ScriptedProjector& operator=(const ScriptedProjector&) = delete;

    int Port() const { return m_port; }
    // Waits until every connection ended (the client closed it or the script hung up).
    void Finish();
    // Every request line received, CR included, in order.
    std::vector<std::string> Requests();
    // Broken PJLink rules and unscripted requests; empty when the client behaved.
    std::vector<std::string> Violations();
    int Connections();

private:
    void Run();
    bool Serve(int fd, const Script& script);
    // Waits at most a safety lifetime, or until the peer is stopped when `untilStopped`.
    bool WaitReadable(int fd, bool untilStopped = false);
    // One line up to CR; false when the client closed or the peer is stopping.
    bool ReadLine(int fd, std::string& pending, std::string& line, bool untilStopped = false);
    void Record(const std::string& line, bool scripted);
    void Violation(std::string text);

    std::vector<Script> m_scripts;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<std::string> m_violations;
    int m_connections = 0;
    bool m_digestExpected = false;
    std::thread m_thread;
};

}  // namespace beaconet_test
