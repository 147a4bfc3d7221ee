// A re-export onto vsftpd whose disk is full (started here on a small tmpfs, in namespaces of
// the test's own; needs root and vsftpd).
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/office/FakeOffice.h"
#include "platform/process/FakeProcessRunner.h"
#include "platform/transfer/CurlFtp.h"
#include "platform/transfer/FakeTransfer.h"
#include "slidepress/DebugLog.h"
#include "slidepress/TextConvert.h"
#include "slidepress/Transfer.h"
#include "tests/slidepress/TestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FtpPeer.h"

using namespace slidepress;
using namespace skvtest;
namespace fs = std::filesystem;

// vsftpd refuses a file it cannot create with "553 Could not create file." (here: no inode
// left), and opens an existing file it is asked to store, which empties it, before the write
// fails. Every earlier picture stays byte for byte, and nothing else is left.
TEST(VsftpdFullDisk, ReExportKeepsEveryEarlierPictureByteForByte) {
    const passwd* ftp = ::getpwnam("ftp");
    if (::geteuid() != 0 || !fs::exists("/usr/sbin/vsftpd") || ftp == nullptr) {
        GTEST_SKIP() << "needs root, vsftpd and its user ftp";
    }
    TempDir dir;
    const fs::path root = dir / "server";  // the anonymous root: not writable by ftp
    const fs::path deck = root / "deck";
    fs::create_directories(deck);
    std::map<std::string, std::pair<std::string, std::string>> pictures;
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "slide0" + std::to_string(i) + ".jpg";
        pictures[name] = {i == 3 ? "" : BinaryBytes(i + 10, 20000), BinaryBytes(i, 70000)};
        WriteAll(dir / "temp" / "deck" / name, pictures[name].second);
    }
    // The server, its disk and the client on a thread of their own: its namespaces are its
    // alone.
    std::thread work([&] {
        if (const std::string problem = PrivateLoopback(); !problem.empty()) {
            GTEST_SKIP() << "a network namespace of its own needs root: " << problem;
        }
        // The folder, the two earlier pictures and a filler: no inode and no byte left.
        SmallTmpfs disk(deck, "64k,nr_inodes=4");
        ASSERT_EQ(disk.Problem(), "");
        for (const auto& [name, bytes] : pictures) {
            if (!bytes.first.empty()) {
                WriteAll(deck / name, bytes.first);
            }
        }
        std::ofstream(deck / "filler", std::ios::binary) << std::string(64 * 1024, 'f');
        for (const auto& entry : fs::directory_iterator(deck)) {
            ASSERT_EQ(::chown(entry.path().c_str(), ftp->pw_uid, ftp->pw_gid), 0);
        }
        ASSERT_EQ(::chown(deck.c_str(), ftp->pw_uid, ftp->pw_gid), 0);
        const std::uintmax_t filler = fs::file_size(deck / "filler");

        constexpr int kPort = 2121;
        platform::process::SpawnOptions spawn;
        spawn.captureStdout = true;
        auto server = platform::process::ChildProcess::Spawn(
            {"/bin/sh", SP_PEERS_DIR "/vsftpd_server.sh", (dir / "vsftpd").string(),
             std::to_string(kPort), root.string()},
            spawn);
        ASSERT_TRUE(server);
        for (int i = 0; i < 200 && !PortAccepts(kPort); ++i) {
            ASSERT_FALSE(server->WaitFor(std::chrono::milliseconds(50))) << "vsftpd ended";
        }
        ASSERT_TRUE(PortAccepts(kPort));

        platform::office::FakeOffice office;
        platform::process::FakeProcessRunner processes;
        platform::transfer::CurlFtpClient client;
        platform::transfer::FakeSmbClient smb;
        SlidepressPlatform platform{office, processes, client, smb, {}, {}};
        SendParam param{ToWide((dir / "temp").string()),
                        ToWide("ftp://127.0.0.1:" + std::to_string(kPort) + "/"),
                        false,
                        L"",
                        L"",
                        L"deck"};
        InitDebugLog(1, dir / "Slidepress.log");
        const int result = fnsdExecuteSending(platform, &param);
        CloseDebugLog();
        const std::string log = ReadAll(dir / "Slidepress.log");
        EXPECT_EQ(result, kResultSendFailed) << log;
        pictures["filler"] = {std::string(filler, 'f'), ""};
        const auto held = CompareReplaced(deck, pictures);
        EXPECT_EQ(held.faults, std::vector<std::string>()) << log;
        EXPECT_EQ(held.older, 4) << log;
        EXPECT_NE(log.find("server: 553 Could not create file."), std::string::npos) << log;
    });
    work.join();
}
