#pragma once
// What the tests that start the skyvane program share: a wait for a condition, the debug log
// as text, and a network namespace of the test's own for the program to run in.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/process/Process.h"

namespace app_start_test {

// True once CHECK holds, polling every 100 ms for at most LIMIT.
template <class Check>
bool WaitUntil(Check check, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (check()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return check();
}

// The debug log as text: the file is UTF-16LE with CR LF; the texts looked for are ASCII.
inline std::string DebugLogText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned unit =
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit != '\r') {
            text += unit < 0x80 ? static_cast<char>(unit) : '?';
        }
    }
    return text;
}

// A network namespace of its own, held by a sleeping process; gone with that process.
class PrivateNetwork {
public:
    PrivateNetwork()
        : m_holder(
              platform::process::ChildProcess::Spawn({"unshare", "--net", "sleep", "infinity"})) {
        // The namespace exists once the holder runs sleep in it.
        WaitUntil([&] { return Ready(); }, std::chrono::seconds(10));
    }
    bool Ready() const {
        if (!m_holder) {
            return false;
        }
        const std::string theirs = Link(Ns());
        return !theirs.empty() && theirs != Link("/proc/self/ns/net");
    }
    // The command that enters the namespace (same mounts, same X socket folder); the program
    // and its arguments follow.
    std::vector<std::string> Enter() const {
        return {"nsenter", "--target", std::to_string(m_holder->Pid()), "--net"};
    }
    std::vector<std::string> Inside(const std::string& program) const {
        std::vector<std::string> argv = Enter();
        argv.push_back(program);
        return argv;
    }

private:
    std::string Ns() const { return "/proc/" + std::to_string(m_holder->Pid()) + "/ns/net"; }
    static std::string Link(const std::string& path) {
        std::error_code ec;
        return std::filesystem::read_symlink(path, ec).string();
    }
    std::unique_ptr<platform::process::ChildProcess> m_holder;
};

}  // namespace app_start_test
