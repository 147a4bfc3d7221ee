// Copies to a share served by smbd on loopback (started and stopped here; needs root).
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "FtpPeer.h"
#include "TestSupport.h"
#include "platform/office/FakeOffice.h"
#include "platform/process/FakeProcessRunner.h"
#include "platform/transfer/FakeTransfer.h"
#include "platform/transfer/SmbClient.h"
#include "slidepress/ConvertController.h"
#include "slidepress/TextConvert.h"

using namespace slidepress;
using namespace slidepress::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kUser = "root";
constexpr const char* kPassword = "s3cret pass";

class SambaTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || !fs::exists("/usr/sbin/smbd")) {
            GTEST_SKIP() << "smbd needs root";
        }
        fs::create_directories(Share());
        fs::create_directories(m_dir / "tmp");
        m_port = FreeLoopbackPort();
        platform::process::SpawnOptions spawn;
        spawn.captureStdout = true;  // its log lines stay out of the test output
        m_server = platform::process::ChildProcess::Spawn(
            {"/bin/sh", SP_PEERS_DIR "/smb_server.sh", (m_dir / "smbd").string(),
             std::to_string(m_port), Share().string(), kUser, kPassword},
            spawn);
        ASSERT_TRUE(m_server);
        for (int i = 0; i < 200 && !PortAccepts(m_port); ++i) {
            ASSERT_FALSE(m_server->WaitFor(std::chrono::milliseconds(100))) << "smbd ended";
        }
        ASSERT_TRUE(PortAccepts(m_port));
        m_smb = std::make_unique<platform::transfer::SmbClient>(
            platform::transfer::SmbClientOptions{m_port});
    }

    fs::path Share() const { return m_dir / "share"; }

    std::string SmbClientList(const std::string& pattern) {
        platform::process::RunOptions options;
        options.captureStdout = true;
        options.discardStderr = true;
        options.timeLimit = std::chrono::seconds(30);
        auto r = platform::process::ProcessRunner().Run(
            {"smbclient", "-p", std::to_string(m_port), "//127.0.0.1/share",
             std::string("--user=") + kUser + "%" + kPassword, "-c", "ls " + pattern},
            options);
        return r.output;
    }

    int Convert(ConvertRequest& r, platform::office::FakeOffice& office) {
        SlidepressPlatform platform{office,
                                    m_processes,
                                    m_ftp,
                                    *m_smb,
                                    [this](const std::string& t) {
                                        m_opened.push_back(t);
                                        return true;
                                    },
                                    m_dir / "tmp"};
        return r.sourcePath.empty() ? (ConvertController(platform).OpenDestination(r) ? 0 : 1)
                                    : ConvertController(platform).ConvertionStart(r);
    }

    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<platform::process::ChildProcess> m_server;
    std::unique_ptr<platform::transfer::SmbClient> m_smb;
    platform::process::FakeProcessRunner m_processes;
    platform::transfer::FakeFtpServer m_ftpServer;
    platform::transfer::FakeFtpClient m_ftp{m_ftpServer};
    std::vector<std::string> m_opened;
};

}  // namespace

TEST_F(SambaTest, SlidesAreCopiedIntoTheShareFolder) {
    platform::office::FakeOffice office(platform::office::FakeOfficeScript{.slides = 3});
    WriteAll(m_dir / "Quarterly.pptx", "x");
    ConvertRequest r;
    r.sourcePath = ToWide((m_dir / "Quarterly.pptx").string());
    r.destinationKind = kDestinationServer;
    r.profile = {L"Share", L"\\\\127.0.0.1\\share\\talks 2026\\", true, ToWide(kUser),
                 ToWide(kPassword)};
    ASSERT_EQ(Convert(r, office), kResultSuccess);
    const std::string listing = SmbClientList("\"talks 2026/Quarterly/*\"");
    for (const char* name : {"slide1.jpg", "slide2.jpg", "slide3.jpg"}) {
        EXPECT_NE(listing.find(name), std::string::npos) << listing;
    }
    EXPECT_EQ(ReadAll(Share() / "talks 2026" / "Quarterly" / "slide2.jpg"), "slide 2 1067x800");
    EXPECT_TRUE(fs::is_empty(m_dir / "tmp"));

    r.profile.password = L"wrong";
    EXPECT_EQ(Convert(r, office), kResultSendFailed);
    r.profile.destination = L"\\\\127.0.0.1\\noshare";
    r.profile.password = ToWide(kPassword);
    EXPECT_EQ(Convert(r, office), kResultSendFailed);
}

TEST_F(SambaTest, FoldersAreCopiedWholeAndFilesReplaced) {
    WriteAll(m_dir / "src" / "a.bin", BinaryBytes(1, 200000));
    WriteAll(m_dir / "src" / "sub" / "b.bin", BinaryBytes(2, 10));
    WriteAll(Share() / "dst" / "a.bin", "old content that is longer than nothing");
    auto connection = m_smb->Connect("smb://127.0.0.1/share/dst", {true, kUser, kPassword});
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->CopyFolder((m_dir / "src").string(), "smb://127.0.0.1/share/dst"))
        << connection->LastError();
    EXPECT_TRUE(SameBytes(m_dir / "src" / "a.bin", Share() / "dst" / "a.bin"));
    EXPECT_TRUE(SameBytes(m_dir / "src" / "sub" / "b.bin", Share() / "dst" / "sub" / "b.bin"));
    EXPECT_FALSE(connection->CopyFolder((m_dir / "src").string(), "smb://127.0.0.1/other/x"));
}

TEST_F(SambaTest, OpeningAShareConnectsFirst) {
    platform::office::FakeOffice office;
    ConvertRequest r;
    r.destinationKind = kDestinationServer;
    r.profile = {L"Share", L"\\\\127.0.0.1\\share", true, ToWide(kUser), ToWide(kPassword)};
    EXPECT_EQ(Convert(r, office), 0);
    EXPECT_EQ(m_opened, std::vector<std::string>{"smb://127.0.0.1/share"});
    r.profile.password = L"wrong";
    EXPECT_EQ(Convert(r, office), 1);
    EXPECT_EQ(m_opened.size(), 1u);
    r.profile.authentication = false;  // as a guest
    EXPECT_EQ(Convert(r, office), 0);
    EXPECT_EQ(m_opened.size(), 2u);
}
