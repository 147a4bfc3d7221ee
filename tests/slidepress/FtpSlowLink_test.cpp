// A Cancel during an upload over a slow link, against the FTP test server in a network
// namespace of the test's own (needs root).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "platform/office/FakeOffice.h"
#include "platform/process/FakeProcessRunner.h"
#include "platform/transfer/CurlFtp.h"
#include "platform/transfer/FakeTransfer.h"
#include "platform/transfer/PathSafety.h"
#include "slidepress/ConvertController.h"
#include "slidepress/TextConvert.h"
#include "slidepress/Transfer.h"
#include "tests/slidepress/TestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FtpPeer.h"
#include "tests/support/NetnsLab.h"

using namespace slidepress;
using namespace skvtest;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kClientAddress = "10.55.0.1";
constexpr const char* kServerAddress = "10.55.0.2";
constexpr int kServerPort = 2121;

// The client and the FTP server in two namespaces joined by a veth pair; the client's side
// sends at `rate` (tbf), as on a slow uplink. Its queue holds a fifth of a second: after a
// cancel the clean-up's new login waits behind what is queued there, and the two seconds the
// program gives the clean-up are for the login and the DELE on a busy machine, not for a
// queue that took most of them.
class SlowLink {
public:
    // options: further options of the server script.
    SlowLink(const fs::path& root, const fs::path& log, const std::string& rate,
             const std::vector<std::string>& options = {}) {
        m_ready = m_lab.AddNamespace("cli") && m_lab.AddNamespace("srv") &&
                  m_lab.Ip({"-n", Client(), "link", "add", "vc", "type", "veth", "peer", "name",
                            "vs", "netns", Server()}) &&
                  m_lab.Ip({"-n", Client(), "addr", "add", std::string(kClientAddress) + "/24",
                            "dev", "vc"}) &&
                  m_lab.Ip({"-n", Server(), "addr", "add", std::string(kServerAddress) + "/24",
                            "dev", "vs"}) &&
                  m_lab.Ip({"-n", Client(), "link", "set", "vc", "up"}) &&
                  m_lab.Ip({"-n", Server(), "link", "set", "vs", "up"});
        if (!m_ready) {
            m_problem = m_lab.Error();
            return;
        }
        const auto shaped =
            m_lab.RunIn(Client(), {"tc", "qdisc", "add", "dev", "vc", "root", "tbf", "rate", rate,
                                   "burst", "4kb", "latency", "200ms"});
        if (shaped.exitCode != 0) {
            m_ready = false;
            m_problem = "tc: " + shaped.errors;
            return;
        }
        std::vector<std::string> argv{"/usr/bin/python3",
                                      SP_PEERS_DIR "/ftp_server.py",
                                      root.string(),
                                      "alice",
                                      "pw",
                                      "--host",
                                      kServerAddress,
                                      "--port",
                                      std::to_string(kServerPort)};
        argv.insert(argv.end(), options.begin(), options.end());
        m_server = m_lab.StartIn(Server(), argv, log.string());
        m_ready = m_server != nullptr && Listening();
        if (!m_ready) {
            m_problem = "the FTP server does not listen; see " + log.string();
        }
    }

    bool Ready() const { return m_ready; }
    const std::string& Problem() const { return m_problem; }
    std::string Url(const std::string& path) const {
        return "ftp://" + std::string(kServerAddress) + ":" + std::to_string(kServerPort) + path;
    }
    // Runs work on a thread inside the client's namespace.
    template <typename Work>
    bool AsClient(Work&& work) const {
        return m_lab.RunInside(Client(), std::forward<Work>(work));
    }

private:
    std::string Client() const { return m_lab.Name("cli"); }
    std::string Server() const { return m_lab.Name("srv"); }

    bool Listening() const {
        bool accepted = false;
        AsClient([&] {
            for (int i = 0; i < 200 && !accepted; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(kServerPort);
                inet_pton(AF_INET, kServerAddress, &address.sin_addr);
                accepted =
                    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
                ::close(fd);
                if (!accepted) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
        });
        return accepted;
    }

    NetnsLab m_lab;
    std::unique_ptr<ChildProcess> m_server;
    bool m_ready = false;
    std::string m_problem;
};

// The program's temporary files in the folder.
std::vector<std::string> Temporaries(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (platform::transfer::IsTemporaryName(name)) {
            found.push_back(name + " (" + std::to_string(entry.file_size(ec)) + " bytes)");
        }
    }
    return found;
}

// True when a file in the folder whose name holds `name` starts with the first `size` bytes
// of `bytes`: the server is storing them, under that name or a temporary one.
bool StoringPartOf(const fs::path& folder, const std::string& name, const std::string& bytes,
                   std::size_t size) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().find(name) != std::string::npos &&
            entry.file_size(ec) >= size &&
            ReadAll(entry.path()).compare(0, size, bytes, 0, size) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Cancelled once the server holds part of the first picture under its temporary name: the
// data still queued on the client is not sent, and the clean-up deletes the part.
TEST(FtpSlowLink, CancelDuringAnUploadLeavesNoFileOfOursOnTheServer) {
    if (const std::string why = NetnsLab::Unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    for (const char* rate : {"300kbit", "1mbit"}) {
        SCOPED_TRACE(rate);
        TempDir dir;
        const fs::path root = dir / "server";
        fs::create_directories(root / "up");
        constexpr std::size_t kSlide = 240000;  // 6.4 s at 300 kbit, 1.9 s at 1 Mbit
        for (int i = 1; i <= 3; ++i) {
            WriteAll(dir / "temp" / "Talk" / ("slide0" + std::to_string(i) + ".jpg"),
                     BinaryBytes(i, kSlide));
        }
        SlowLink link(root, dir / "ftp.log", rate);
        ASSERT_TRUE(link.Ready()) << link.Problem();

        platform::office::FakeOffice office;
        platform::process::FakeProcessRunner processes;
        platform::transfer::CurlFtpClient ftp;
        platform::transfer::FakeSmbClient smb;
        SlidepressPlatform platform{office, processes, ftp, smb, {}, {}};
        std::atomic<bool> cancel{false};
        SendParam param{ToWide((dir / "temp").string()),
                        ToWide(link.Url("/up/")),
                        true,
                        L"alice",
                        L"pw",
                        L"Talk",
                        &cancel};
        std::atomic<int> result{-1};
        std::thread run(
            [&] { link.AsClient([&] { result = fnsdExecuteSending(platform, &param); }); });
        // The server has begun to store the first picture under its temporary name.
        const fs::path folder = root / "up" / "Talk";
        const auto storing = [&] {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(folder, ec)) {
                if (platform::transfer::IsTemporaryName(entry.path().filename().string()) &&
                    entry.file_size(ec) >= 16384) {
                    return true;
                }
            }
            return false;
        };
        for (int i = 0; i < 3000 && !storing() && result == -1; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(storing()) << "no temporary file on the server";
        const auto cancelledAt = Clock::now();
        cancel = true;
        for (int i = 0; i < 3000 && result == -1; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cancelledAt);
        run.join();
        RecordProperty(std::string("cancel_ms_") + rate, static_cast<int>(took.count()));
        EXPECT_EQ(result, kResultSendFailed);
        // What the server still receives and stores ends within the link's queue; then no
        // file of ours may be left.
        std::vector<std::string> left = Temporaries(folder);
        for (int i = 0; i < 1500 && !left.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            left = Temporaries(folder);
        }
        EXPECT_EQ(left, std::vector<std::string>()) << "cancelled after " << took.count() << " ms";
        EXPECT_FALSE(fs::exists(folder / "slide01.jpg"));
    }
}

// A re-export to a server that refuses names starting with a dot, cancelled while the server
// stores the first, the second or the last picture: every earlier picture stays whole, the
// pictures before the cancelled one are the new ones, and no temporary file is left.
TEST(FtpSlowLink, CancelDuringAReExportToAServerRefusingDotNamesKeepsEveryEarlierPicture) {
    if (const std::string why = NetnsLab::Unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    constexpr std::size_t kSlide = 240000;  // 1.9 s at 1 Mbit
    constexpr std::size_t kSeen = 16384;
    for (int cancelled = 1; cancelled <= 3; ++cancelled) {
        SCOPED_TRACE("cancelled during picture " + std::to_string(cancelled));
        TempDir dir;
        const fs::path root = dir / "server";
        const fs::path folder = root / "up" / "Talk";
        std::map<std::string, std::pair<std::string, std::string>> pictures;
        for (int i = 1; i <= 3; ++i) {
            const std::string name = "slide0" + std::to_string(i) + ".jpg";
            pictures[name] = {BinaryBytes(i + 10, 20000), BinaryBytes(i, kSlide)};
            WriteAll(dir / "temp" / "Talk" / name, pictures[name].second);
            WriteAll(folder / name, pictures[name].first);
        }
        SlowLink link(root, dir / "ftp.log", "1mbit", {"--no-dot-names"});
        ASSERT_TRUE(link.Ready()) << link.Problem();

        platform::office::FakeOffice office;
        platform::process::FakeProcessRunner processes;
        platform::transfer::CurlFtpClient ftp;
        platform::transfer::FakeSmbClient smb;
        SlidepressPlatform platform{office, processes, ftp, smb, {}, {}};
        std::atomic<bool> cancel{false};
        SendParam param{ToWide((dir / "temp").string()),
                        ToWide(link.Url("/up/")),
                        true,
                        L"alice",
                        L"pw",
                        L"Talk",
                        &cancel};
        std::atomic<int> result{-1};
        std::thread run(
            [&] { link.AsClient([&] { result = fnsdExecuteSending(platform, &param); }); });
        const std::string name = "slide0" + std::to_string(cancelled) + ".jpg";
        const auto storing = [&] {
            return StoringPartOf(folder, name, pictures[name].second, kSeen);
        };
        for (int i = 0; i < 3000 && !storing() && result == -1; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const bool seen = storing();
        cancel = true;
        for (int i = 0; i < 3000 && result == -1; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        run.join();
        ASSERT_TRUE(seen) << "the server did not store " << name;
        EXPECT_EQ(result, kResultSendFailed);
        // What the server still receives ends within the link's queue; then the folder must
        // hold each picture whole and nothing else.
        auto held = CompareReplaced(folder, pictures);
        for (int i = 0; i < 1500 && !held.faults.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            held = CompareReplaced(folder, pictures);
        }
        EXPECT_EQ(held.faults, std::vector<std::string>());
        EXPECT_EQ(held.newer, cancelled - 1);
        EXPECT_EQ(held.older, 4 - cancelled);
    }
}
