#pragma once
// The FTP test server (tests/peers/ftp_server.py) on a free loopback port.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/Process.h"

namespace skvtest {

class FtpPeer {
public:
    // quota: bytes the server stores in all before it fails as a full disk; none: no limit.
    // renames false: the server refuses RNFR and RNTO. dotNames false: it refuses to store
    // or make names starting with a dot. serverOptions: further options of the server script.
    FtpPeer(const std::filesystem::path& root, const std::string& user, const std::string& password,
            bool anonymous = false, std::optional<long> quota = std::nullopt, bool renames = true,
            bool dotNames = true, const std::vector<std::string>& serverOptions = {}) {
        std::filesystem::create_directories(root);
        std::vector<std::string> argv{"/usr/bin/python3", SP_PEERS_DIR "/ftp_server.py",
                                      root.string(), user, password};
        if (anonymous) {
            argv.push_back("--anonymous");
        }
        if (quota) {
            argv.push_back("--quota");
            argv.push_back(std::to_string(*quota));
        }
        if (!renames) {
            argv.push_back("--no-rename");
        }
        if (!dotNames) {
            argv.push_back("--no-dot-names");
        }
        argv.insert(argv.end(), serverOptions.begin(), serverOptions.end());
        platform::process::SpawnOptions options;
        options.captureStdout = true;
        m_server = platform::process::ChildProcess::Spawn(argv, options);
        std::string line;
        if (m_server && m_server->ReadLine(line, std::chrono::seconds(20))) {
            m_port = std::atoi(line.c_str());
        }
    }
    int Port() const { return m_port; }
    std::string Url(const std::string& path = "/") const {
        return "ftp://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    std::unique_ptr<platform::process::ChildProcess> m_server;
    int m_port = 0;
};

// True when `cmp` finds the two files identical.
inline bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    platform::process::RunOptions options;
    options.timeLimit = std::chrono::seconds(10);
    return platform::process::ProcessRunner()
        .Run({"cmp", a.string(), b.string()}, options)
        .Succeeded();
}

inline std::string BinaryBytes(int seed, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
    }
    bytes[0] = '\r';
    bytes[1] = '\n';  // a text-mode transfer would change these
    return bytes;
}

}  // namespace skvtest
