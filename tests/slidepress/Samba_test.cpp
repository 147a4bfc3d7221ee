// Copies to a share served by smbd on loopback (started and stopped here; needs root).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <map>
#include <thread>

#include "TestSupport.h"
#include "platform/office/FakeOffice.h"
#include "platform/process/FakeProcessRunner.h"
#include "platform/transfer/FakeTransfer.h"
#include "platform/transfer/SmbClient.h"
#include "slidepress/ConvertController.h"
#include "slidepress/DebugLog.h"
#include "slidepress/TextConvert.h"
#include "slidepress/Transfer.h"
#include "tests/slidepress/SilentFtpPeer.h"
#include "tests/support/FtpPeer.h"

using namespace slidepress;
using namespace skvtest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kUser = "root";
constexpr const char* kPassword = "s3cret pass";

// Fixture that runs a real smbd for each test and hands the code under test an SmbClient bound to
// it. Derived fixtures set m_shareSize or m_shareOption in their constructors, which run before
// SetUp reads them. SetUp skips rather than fails when root, smbd, the tmpfs mount or a private
// network namespace is unavailable.
class SambaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both root and the smbd binary are required; missing either skips the test instead of
        // failing it.
        if (::geteuid() != 0 || !fs::exists("/usr/sbin/smbd")) {
            GTEST_SKIP() << "smbd needs root";
        }
        // The share folder must exist before a tmpfs is mounted on it and before smbd is pointed
        // at it.
        fs::create_directories(Share());
        if (!m_shareSize.empty()) {
            // Mounted before smbd starts, so that smbd serves it.
            m_disk = std::make_unique<SmallTmpfs>(Share(), m_shareSize);
            // A non-empty Problem() means nothing was mounted, and the full-share checks would
            // then run against an unlimited disk, so the test is skipped.
            if (!m_disk->Problem().empty()) {
                GTEST_SKIP() << "a private tmpfs needs root: " << m_disk->Problem();
            }
        }
        // tmp is the work folder handed to SlidepressPlatform; SlidesAreCopiedIntoTheShareFolder
        // expects it to be empty after a conversion.
        fs::create_directories(m_dir / "tmp");
        // smbd takes the port some time after it was picked: on the machine's own loopback
        // another test's server may have it by then and answer in its place.
        if (const std::string problem = PrivateLoopback(); !problem.empty()) {
            GTEST_SKIP() << "a network namespace of its own needs root: " << problem;
        }
        // The port is picked after entering the private namespace, so it is checked against that
        // namespace's own loopback.
        m_port = FreeLoopbackPort();
        platform::process::SpawnOptions spawn;
        spawn.captureStdout = true;  // its log lines stay out of the test output
        m_server = platform::process::ChildProcess::Spawn(
            {"/bin/sh", SP_PEERS_DIR "/smb_server.sh", (m_dir / "smbd").string(),
             std::to_string(m_port), Share().string(), kUser, kPassword, m_shareOption},
            spawn);
        // Nothing below can run without the server process, so a failed spawn ends the test here.
        ASSERT_TRUE(m_server);
        // Up to 200 rounds of at most 100 ms each, about 20 s in all. WaitFor returning true means
        // the script already exited, which fails at once instead of waiting out the loop.
        for (int i = 0; i < 200 && !PortAccepts(m_port); ++i) {
            ASSERT_FALSE(m_server->WaitFor(std::chrono::milliseconds(100))) << "smbd ended";
        }
        // Checked again because the loop can run out of rounds without the port ever accepting.
        ASSERT_TRUE(PortAccepts(m_port));
        m_smb = std::make_unique<platform::transfer::SmbClient>(
            platform::transfer::SmbClientOptions{m_port});
    }

    void TearDown() override {
        // Only a failed test with a started server prints the server log, so passing runs stay
        // quiet.
        if (HasFailure() && m_server) {
            std::cout << "smbd's output:\n" << ReadAll(m_dir / "smbd" / "log" / "smbd.out");
        }
    }

    fs::path Share() const { return m_dir / "share"; }

    // Lists the share with the stock smbclient tool instead of SmbClient, so the check does not
    // depend on the code under test. Stderr is dropped and a 30 s limit keeps a hung smbclient
    // from stalling the test; only stdout is returned.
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

    // An empty sourcePath only opens the destination: 0 when OpenDestination succeeds, 1
    // otherwise. Any other request runs a full conversion and returns its result code. The opener
    // lambda records each target in m_opened and reports success, which lets
    // OpeningAShareConnectsFirst see what was opened.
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

    std::string m_shareSize;    // a small tmpfs as the share when set
    std::string m_shareOption;  // a line for the share's section
    // Holds src, tmp, temp, the share and smbd's own state for one test.
    TempDir m_dir;
    std::unique_ptr<SmallTmpfs> m_disk;
    int m_port = 0;
    std::unique_ptr<platform::process::ChildProcess> m_server;
    std::unique_ptr<platform::transfer::SmbClient> m_smb;
    // Fakes fill the platform's non-SMB slots. m_ftp refers to m_ftpServer, so it must stay
    // declared after it.
    platform::process::FakeProcessRunner m_processes;
    platform::transfer::FakeFtpServer m_ftpServer;
    platform::transfer::FakeFtpClient m_ftp{m_ftpServer};
    std::vector<std::string> m_opened;
};

// The share is a tmpfs of 200 KiB: two files of 70000 bytes fit, a third does not.
class SambaFullShareTest : public SambaTest {
protected:
    // 3 × 70000 = 210000 bytes exceeds 200 KiB (204800), while 2 × 70000 = 140000 fits.
    SambaFullShareTest() { m_shareSize = "200k"; }
};

// A share that hides and refuses names starting with a dot.
class SambaVetoDotNamesTest : public SambaTest {
protected:
    // smb.conf's veto files takes patterns separated by '/'; .* matches any name that starts with
    // a dot.
    SambaVetoDotNamesTest() { m_shareOption = "veto files = /.*/"; }

    // Sends the item "deck" of m_dir/temp to the share as the test's user.
    int SendDeck(const std::atomic<bool>* cancel) {
        platform::office::FakeOffice office;
        // Sending never opens the destination, so the opener slot is left empty.
        SlidepressPlatform platform{office, m_processes, m_ftp, *m_smb, {}, m_dir / "tmp"};
        SendParam param{ToWide((m_dir / "temp").string()),
                        L"\\\\127.0.0.1\\share",
                        true,
                        ToWide(kUser),
                        ToWide(kPassword),
                        L"deck",
                        cancel};
        // The cancel pointer goes straight into SendParam, so a feeder thread can set it while
        // fnsdExecuteSending is running. Null means no cancel.
        return fnsdExecuteSending(platform, &param);
    }
};

// A share that refuses every temporary name: hidden ones, and those ending in ".tmp".
class SambaVetoTemporaryNamesTest : public SambaVetoDotNamesTest {
protected:
    // Two patterns: names starting with a dot, and names ending in .tmp.
    SambaVetoTemporaryNamesTest() { m_shareOption = "veto files = /.*/*.tmp/"; }
};

}  // namespace

// The third 70000-byte write runs out of space. The test expects "write failed", only the first
// two names to be left, and both to be byte-identical. A partly written slide03 must therefore
// have been removed, and the files must have gone in name order even though they were created in
// reverse.
TEST_F(SambaFullShareTest, FailedFileIsRemovedAndFilesGoInNameOrder) {
    // Written last to first, so that the folder's own order is not the name order.
    for (int i = 5; i >= 1; --i) {
        WriteAll(m_dir / "src" / ("slide0" + std::to_string(i) + ".jpg"), BinaryBytes(i, 70000));
    }
    auto connection = m_smb->Connect("smb://127.0.0.1/share", {true, kUser, kPassword});
    ASSERT_TRUE(connection);
    EXPECT_FALSE(connection->CopyFolder((m_dir / "src").string(), "smb://127.0.0.1/share/deck"));
    EXPECT_NE(connection->LastError().find("write failed"), std::string::npos)
        << connection->LastError();
    EXPECT_EQ(NamesIn(Share() / "deck"), (std::vector<std::string>{"slide01.jpg", "slide02.jpg"}));
    for (const char* name : {"slide01.jpg", "slide02.jpg"}) {
        EXPECT_TRUE(SameBytes(m_dir / "src" / name, Share() / "deck" / name)) << name;
    }
}

TEST_F(SambaFullShareTest, FailedCopyOverAnEarlierExportKeepsEachEarlierFileWhole) {
    std::map<std::string, std::pair<std::string, std::string>> expected;
    for (int i = 1; i <= 5; ++i) {
        const std::string name = "slide0" + std::to_string(i) + ".jpg";
        // Each entry is {earlier bytes on the share, new bytes in src}: 10000 earlier bytes
        // against 70000 new ones.
        expected[name] = {BinaryBytes(i + 10, 10000), BinaryBytes(i, 70000)};
        WriteAll(m_dir / "src" / name, expected[name].second);
        WriteAll(Share() / "deck" / name, expected[name].first);
    }
    auto connection = m_smb->Connect("smb://127.0.0.1/share", {true, kUser, kPassword});
    ASSERT_TRUE(connection);
    EXPECT_FALSE(connection->CopyFolder((m_dir / "src").string(), "smb://127.0.0.1/share/deck"));
    EXPECT_NE(connection->LastError().find("write failed"), std::string::npos)
        << connection->LastError();
    // The test expects no fault, two files holding the new bytes and three still holding their
    // earlier bytes whole. No file may be truncated or mixed.
    const auto held = CompareReplaced(Share() / "deck", expected);
    EXPECT_EQ(held.faults, std::vector<std::string>());
    EXPECT_EQ(held.newer, 2);
    EXPECT_EQ(held.older, 3);
}

TEST_F(SambaTest, CancelStopsBetweenBlocksAndRemovesTheUnfinishedFile) {
    WriteAll(m_dir / "src" / "slide1.jpg", "first");
    // The second file is a pipe that this test feeds: the copy waits for each block.
    const auto pipe = m_dir / "src" / "slide2.jpg";
    // A FIFO lets the feeder decide when each block of slide2.jpg becomes readable to the copy.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto target = Share() / "deck" / "slide2.jpg";
    std::atomic<bool> cancel{false};
    std::thread feeder([&] {
        int fd = -1;
        // A non-blocking open of a FIFO for writing fails until a reader has it open. Retrying
        // every 10 ms, up to 500 times (about 5 s), therefore waits for the copy to start reading
        // slide2.jpg.
        for (int i = 0; i < 500 && fd < 0; ++i) {  // until the copy opens it
            fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (fd < 0) {
            return;
        }
        ::fcntl(fd, F_SETFL, 0);
        const std::string block(65536, 'b');  // one block of the copy
        [[maybe_unused]] ssize_t written = ::write(fd, block.data(), block.size());
        // A 65536-byte file in deck means the share has received the first block. Only then is the
        // flag raised, so the copy sees it between blocks.
        for (int i = 0; i < 500 && !FolderHoldsFileOfSize(target.parent_path(), block.size());
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        cancel = true;
        // The last 100 bytes and the close let the copy's pending read return, so it can reach the
        // point where it checks the flag.
        written = ::write(fd, block.data(), 100);
        ::close(fd);
    });
    auto connection = m_smb->Connect("smb://127.0.0.1/share", {true, kUser, kPassword});
    ASSERT_TRUE(connection);
    connection->SetCancelFlag(&cancel);
    EXPECT_FALSE(connection->CopyFolder((m_dir / "src").string(), "smb://127.0.0.1/share/deck"));
    feeder.join();
    // The feeder sets the flag on every path except when it never managed to open the pipe.
    EXPECT_TRUE(cancel.load()) << "the copy ended before the cancel";
    // slide1.jpg was finished before the cancel and stays; the unfinished slide2.jpg must be gone.
    EXPECT_EQ(NamesIn(Share() / "deck"), std::vector<std::string>{"slide1.jpg"});
}

TEST_F(SambaTest, SlidesAreCopiedIntoTheShareFolder) {
    // FakeOffice produces three slides for the presentation.
    platform::office::FakeOffice office(platform::office::FakeOfficeScript{.slides = 3});
    WriteAll(m_dir / "Quarterly.pptx", "x");
    ConvertRequest r;
    r.sourcePath = ToWide((m_dir / "Quarterly.pptx").string());
    r.destinationKind = kDestinationServer;
    // The destination has a space in a folder name and a trailing backslash. The slides are
    // expected under a folder named after the presentation, Quarterly.
    r.profile = {L"Share", L"\\\\127.0.0.1\\share\\talks 2026\\", true, ToWide(kUser),
                 ToWide(kPassword)};
    ASSERT_EQ(Convert(r, office), kResultSuccess);
    // The pattern is quoted for smbclient because the path contains a space.
    const std::string listing = SmbClientList("\"talks 2026/Quarterly/*\"");
    for (const char* name : {"slide1.jpg", "slide2.jpg", "slide3.jpg"}) {
        EXPECT_NE(listing.find(name), std::string::npos) << listing;
    }
    EXPECT_EQ(ReadAll(Share() / "talks 2026" / "Quarterly" / "slide2.jpg"), "slide 2 1067x800");
    // An empty tmp shows that the conversion left no work files behind.
    EXPECT_TRUE(fs::is_empty(m_dir / "tmp"));

    // A wrong password and an unknown share must both report kResultSendFailed rather than success
    // or a different code.
    r.profile.password = L"wrong";
    EXPECT_EQ(Convert(r, office), kResultSendFailed);
    r.profile.destination = L"\\\\127.0.0.1\\noshare";
    r.profile.password = ToWide(kPassword);
    EXPECT_EQ(Convert(r, office), kResultSendFailed);
}

TEST_F(SambaTest, FoldersAreCopiedWholeAndFilesReplaced) {
    // 200000 bytes is three full 65536-byte blocks (196608) plus 3392, so the copy runs several
    // blocks and a final short one.
    WriteAll(m_dir / "src" / "a.bin", BinaryBytes(1, 200000));
    WriteAll(m_dir / "src" / "sub" / "b.bin", BinaryBytes(2, 10));
    // An existing a.bin must be replaced, not left or appended to.
    WriteAll(Share() / "dst" / "a.bin", "old content that is longer than nothing");
    auto connection = m_smb->Connect("smb://127.0.0.1/share/dst", {true, kUser, kPassword});
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->CopyFolder((m_dir / "src").string(), "smb://127.0.0.1/share/dst"))
        << connection->LastError();
    EXPECT_TRUE(SameBytes(m_dir / "src" / "a.bin", Share() / "dst" / "a.bin"));
    EXPECT_TRUE(SameBytes(m_dir / "src" / "sub" / "b.bin", Share() / "dst" / "sub" / "b.bin"));
    // The connection was opened for the share named share; a target on the share named other must
    // fail.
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
    // With a wrong password the result is 1 and the opener is not called, which shows the
    // connection is tried before anything is opened.
    EXPECT_EQ(Convert(r, office), 1);
    EXPECT_EQ(m_opened.size(), 1u);
    r.profile.authentication = false;  // as a guest
    // The test expects guest access with authentication off to succeed.
    EXPECT_EQ(Convert(r, office), 0);
    EXPECT_EQ(m_opened.size(), 2u);
}

// The files land under temporary names without the dot, each renamed over the earlier one;
// the log says why once.
TEST_F(SambaVetoDotNamesTest, FilesGoUnderTemporaryNamesWithoutTheDotWhenTheHiddenOneIsRefused) {
    platform::office::FakeOffice office(platform::office::FakeOfficeScript{.slides = 3});
    WriteAll(m_dir / "Quarterly.pptx", "x");
    // An earlier slide1.jpg makes the test cover replacing a file, not only creating one.
    WriteAll(Share() / "Quarterly" / "slide1.jpg", "earlier");
    ConvertRequest r;
    r.sourcePath = ToWide((m_dir / "Quarterly.pptx").string());
    r.destinationKind = kDestinationServer;
    r.profile = {L"Share", L"\\\\127.0.0.1\\share", true, ToWide(kUser), ToWide(kPassword)};
    // The log is closed before it is read, so all of its lines are in the file.
    InitDebugLog(1, m_dir / "Slidepress.log");
    const int result = Convert(r, office);
    CloseDebugLog();
    EXPECT_EQ(result, kResultSuccess);
    EXPECT_EQ(NamesIn(Share() / "Quarterly"),
              (std::vector<std::string>{"slide1.jpg", "slide2.jpg", "slide3.jpg"}));
    EXPECT_EQ(ReadAll(Share() / "Quarterly" / "slide1.jpg"), "slide 1 1067x800");
    const std::string log = ReadAll(m_dir / "Slidepress.log");
    const std::string why =
        "temporary name refused (No such file or directory); files are stored under "
        "temporary names without the leading dot";
    const auto first = log.find(why);
    EXPECT_NE(first, std::string::npos) << log;
    // Searching again from first + 1 finds a second copy of the message if one was written.
    EXPECT_EQ(log.find(why, first + 1), std::string::npos) << "logged more than once: " << log;
}

// A picture the share marks read-only is not replaced, as before files were renamed over
// the earlier ones; the others are.
TEST_F(SambaTest, ReadOnlyPictureIsNotReplaced) {
    WriteAll(m_dir / "src" / "a.jpg", BinaryBytes(1, 5000));
    WriteAll(m_dir / "src" / "b.jpg", BinaryBytes(2, 5000));
    WriteAll(Share() / "deck" / "a.jpg", "earlier");
    WriteAll(Share() / "deck" / "b.jpg", "earlier");
    // Marked read-only through the share, as a user of it would.
    platform::process::RunOptions options;
    options.captureStdout = true;
    options.timeLimit = std::chrono::seconds(30);
    // setmode +r sets the read-only attribute through smbd, as a client of the share would.
    const auto marked = platform::process::ProcessRunner().Run(
        {"smbclient", "-p", std::to_string(m_port), "//127.0.0.1/share",
         std::string("--user=") + kUser + "%" + kPassword, "-c", "setmode deck/b.jpg +r"},
        options);
    ASSERT_TRUE(marked.Succeeded()) << marked.output;
    auto connection = m_smb->Connect("smb://127.0.0.1/share", {true, kUser, kPassword});
    ASSERT_TRUE(connection);
    EXPECT_FALSE(connection->CopyFolder((m_dir / "src").string(), "smb://127.0.0.1/share/deck"));
    // The error names only b.jpg. a.jpg is still replaced, b.jpg keeps its earlier bytes, and no
    // temporary names stay in the folder.
    EXPECT_EQ(connection->LastError(), "read-only file: b.jpg");
    EXPECT_EQ(ReadAll(Share() / "deck" / "b.jpg"), "earlier");
    EXPECT_TRUE(SameBytes(m_dir / "src" / "a.jpg", Share() / "deck" / "a.jpg"));
    EXPECT_EQ(NamesIn(Share() / "deck"), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

// A share path names its folders as typed: '%' is no escape there, as it never was.
TEST_F(SambaTest, PercentSignsInASharePathStandForThemselves) {
    platform::office::FakeOffice office(platform::office::FakeOfficeScript{.slides = 1});
    WriteAll(m_dir / "Quarterly.pptx", "x");
    ConvertRequest r;
    r.sourcePath = ToWide((m_dir / "Quarterly.pptx").string());
    r.destinationKind = kDestinationServer;
    r.profile = {L"Share", L"\\\\127.0.0.1\\share\\100% a%20b\\", true, ToWide(kUser),
                 ToWide(kPassword)};
    ASSERT_EQ(Convert(r, office), kResultSuccess);
    EXPECT_EQ(ReadAll(Share() / "100% a%20b" / "Quarterly" / "slide1.jpg"), "slide 1 1067x800");
    // %20 must not be decoded: no folder with a space in its place may appear.
    EXPECT_FALSE(fs::exists(Share() / "100% a b"));
}

// A re-export to a share that refuses names starting with a dot, cancelled while the share
// takes the first, the second or the last picture (a pipe that the test feeds holds the copy
// there): every earlier picture stays whole, the ones before are the new ones, and no
// temporary file is left.
TEST_F(SambaVetoDotNamesTest, CancelDuringAReExportKeepsEveryEarlierPicture) {
    constexpr std::size_t kBlock = 65536;  // one block of the copy
    for (int cancelled = 1; cancelled <= 3; ++cancelled) {
        SCOPED_TRACE("cancelled during picture " + std::to_string(cancelled));
        // Each round starts with empty source and share folders so earlier rounds leave nothing
        // behind.
        fs::remove_all(m_dir / "temp");
        fs::remove_all(Share() / "deck");
        std::map<std::string, std::pair<std::string, std::string>> pictures;
        for (int i = 1; i <= 3; ++i) {
            const std::string name = "slide0" + std::to_string(i) + ".jpg";
            // Earlier pictures are 20000 bytes; new ones are kBlock + 100 = 65636 bytes, one full
            // block plus a short one.
            pictures[name] = {BinaryBytes(i + 10, 20000), BinaryBytes(i, kBlock + 100)};
            WriteAll(Share() / "deck" / name, pictures[name].first);
            // The picture being cancelled becomes a FIFO instead of a regular file.
            if (i != cancelled) {
                WriteAll(m_dir / "temp" / "deck" / name, pictures[name].second);
            }
        }
        const auto pipe = m_dir / "temp" / "deck" / ("slide0" + std::to_string(cancelled) + ".jpg");
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        const std::string& bytes = pictures[pipe.filename().string()].second;
        std::atomic<bool> cancel{false};
        std::atomic<bool> seen{false};
        std::thread feeder([&] {
            int fd = -1;
            for (int i = 0; i < 1000 && fd < 0; ++i) {  // until the copy opens it
                fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            if (fd >= 0) {
                ::fcntl(fd, F_SETFL, 0);
                [[maybe_unused]] ssize_t written = ::write(fd, bytes.data(), kBlock);
                // Only the unfinished upload can be exactly 65536 bytes in deck. Earlier pictures
                // are 20000 bytes and finished new ones are 65636.
                for (int i = 0; i < 1000 && !FolderHoldsFileOfSize(Share() / "deck", kBlock); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                // Records whether the first block reached the share before the waiting gave up,
                // after about 10 s.
                seen = FolderHoldsFileOfSize(Share() / "deck", kBlock);
            }
            // The flag is raised whether or not the pipe was opened.
            cancel = true;
            if (fd >= 0) {
                [[maybe_unused]] ssize_t written = ::write(fd, bytes.data() + kBlock, 100);
                ::close(fd);
            }
        });
        const int result = SendDeck(&cancel);
        feeder.join();
        EXPECT_TRUE(seen) << "the share did not take the first block";
        EXPECT_EQ(result, kResultSendFailed);
        const auto held = CompareReplaced(Share() / "deck", pictures);
        EXPECT_EQ(held.faults, std::vector<std::string>());
        // Example: cancelled = 2 leaves slide01 new and slide02 and slide03 earlier, so newer is 1
        // and older is 4 - 2 = 2.
        EXPECT_EQ(held.newer, cancelled - 1);
        EXPECT_EQ(held.older, 4 - cancelled);
        // The FIFO is removed here; the next round's remove_all of temp clears the rest.
        fs::remove(pipe);
    }
}

// Where every temporary name is refused, a picture new to the folder goes under its own name;
// one already there is not written in its place, and the copy fails saying so.
TEST_F(SambaVetoTemporaryNamesTest, OnlyAPictureNewToTheFolderGoesUnderItsOwnName) {
    std::map<std::string, std::pair<std::string, std::string>> pictures;
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "slide0" + std::to_string(i) + ".jpg";
        // slide01 has no earlier version and is absent from the share. slide02 and slide03 are
        // already there with earlier bytes.
        pictures[name] = {i == 1 ? "" : BinaryBytes(i + 10, 20000), BinaryBytes(i, 70000)};
        WriteAll(m_dir / "temp" / "deck" / name, pictures[name].second);
        if (i != 1) {
            WriteAll(Share() / "deck" / name, pictures[name].first);
        }
    }
    InitDebugLog(1, m_dir / "Slidepress.log");
    const int result = SendDeck(nullptr);
    CloseDebugLog();
    EXPECT_EQ(result, kResultSendFailed);
    const auto held = CompareReplaced(Share() / "deck", pictures);
    EXPECT_EQ(held.faults, std::vector<std::string>());
    // Only slide01 may hold new bytes. No fault means slide02 and slide03 kept their earlier bytes
    // whole.
    EXPECT_EQ(held.newer, 1);
    EXPECT_TRUE(ReadAll(Share() / "deck" / "slide01.jpg") == pictures["slide01.jpg"].second)
        << "slide01.jpg is not the new picture";
    const std::string log = ReadAll(m_dir / "Slidepress.log");
    // The log must state the fallback to own names and which existing picture was not written.
    EXPECT_NE(log.find("files new to the folder are stored under their own names"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("slide02.jpg is on the share already and is not stored in its place"),
              std::string::npos)
        << log;
}
