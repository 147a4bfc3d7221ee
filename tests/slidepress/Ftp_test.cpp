// Uploads to a real FTP server on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "platform/office/FakeOffice.h"
#include "platform/process/FakeProcessRunner.h"
#include "platform/transfer/CurlFtp.h"
#include "platform/transfer/FakeTransfer.h"
#include "slidepress/ConnectProfile.h"
#include "slidepress/ConvertController.h"
#include "slidepress/DebugLog.h"
#include "slidepress/TextConvert.h"
#include "slidepress/Transfer.h"
#include "tests/slidepress/SilentFtpPeer.h"
#include "tests/slidepress/TestSupport.h"
#include "tests/support/FtpPeer.h"

using namespace slidepress;
using namespace skvtest;

namespace {

// Sends the item "deck" from dir/temp to the peer's top folder as alice (password "pw"), with
// the debug log in dir/Slidepress.log.
int SendDeckAsAlice(const FtpPeer& peer, const std::filesystem::path& dir) {
    platform::office::FakeOffice office;
    platform::process::FakeProcessRunner processes;
    platform::transfer::CurlFtpClient ftp;
    platform::transfer::FakeSmbClient smb;
    SlidepressPlatform platform{office, processes, ftp, smb, {}, {}};
    SendParam param{
        ToWide((dir / "temp").string()), ToWide(peer.Url("/")), true, L"alice", L"pw", L"deck"};
    InitDebugLog(1, dir / "Slidepress.log");
    const int result = fnsdExecuteSending(platform, &param);
    CloseDebugLog();
    return result;
}

using Pictures = std::map<std::string, std::pair<std::string, std::string>>;

// A re-export of "deck": the pictures slide01.jpg... of `size` bytes in dir/temp/deck, and
// in dir/server/deck the earlier export's pictures of the numbers in `earlier` (20000 bytes
// each). Each name's earlier bytes (empty: none) and new bytes.
Pictures ReExport(const std::filesystem::path& dir, int count, const std::set<int>& earlier,
                  std::size_t size = 70000) {
    Pictures pictures;
    std::filesystem::create_directories(dir / "server" / "deck");
    for (int i = 1; i <= count; ++i) {
        const std::string name = "slide0" + std::to_string(i) + ".jpg";
        pictures[name].second = BinaryBytes(i, size);
        WriteAll(dir / "temp" / "deck" / name, pictures[name].second);
        if (earlier.count(i) != 0) {
            pictures[name].first = BinaryBytes(i + 10, 20000);
            WriteAll(dir / "server" / "deck" / name, pictures[name].first);
        }
    }
    return pictures;
}

// How often the text is in the log.
std::size_t Occurrences(const std::string& log, const std::string& text) {
    std::size_t count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++count;
    }
    return count;
}

class FtpSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(Root());
        ASSERT_GT(m_peer.Port(), 0);
    }
    std::filesystem::path Root() const { return m_dir / "server"; }
    std::filesystem::path Temp() const { return m_dir / "temp"; }

    // The temporary folder as the export leaves it: the item folder with the slides.
    void MakeSlides(const std::string& item, int count) {
        for (int i = 1; i <= count; ++i) {
            WriteAll(Temp() / item / ("slide" + std::to_string(i) + ".jpg"),
                     BinaryBytes(i, 70000 + static_cast<std::size_t>(i)));
        }
    }

    int Send(const std::string& url, bool authentication, const std::string& user,
             const std::string& password, const std::string& item) {
        SendParam param{ToWide(Temp().string()), ToWide(url), authentication, ToWide(user),
                        ToWide(password),        ToWide(item)};
        return fnsdExecuteSending(m_platform, &param);
    }

    TempDir m_dir;
    FtpPeer m_peer{m_dir / "server", "alice", "pa ss:w@rd", true};
    platform::office::FakeOffice m_office;
    platform::process::FakeProcessRunner m_processes;
    platform::transfer::CurlFtpClient m_ftp;
    platform::transfer::FakeSmbClient m_smb;
    SlidepressPlatform m_platform{m_office, m_processes, m_ftp, m_smb, {}, {}};
};

}  // namespace

TEST_F(FtpSendTest, SlidesArriveByteIdenticalBelowTheStartFolder) {
    std::filesystem::create_directories(Root() / "dir");
    const std::string item = "Q3 Bericht \xc3\xa4";
    MakeSlides(item, 3);
    ASSERT_EQ(Send("FTP://127.0.0.1:" + std::to_string(m_peer.Port()) + "/dir/", true, "alice",
                   "pa ss:w@rd", item),
              kResultSuccess);
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "slide" + std::to_string(i) + ".jpg";
        EXPECT_TRUE(SameBytes(Temp() / item / name, Root() / "dir" / item / name)) << name;
    }
    // A second run replaces the files; the existing item folder is no failure.
    WriteAll(Temp() / item / "slide1.jpg", BinaryBytes(99, 10));
    ASSERT_EQ(Send(m_peer.Url("/dir"), true, "alice", "pa ss:w@rd", item), kResultSuccess);
    EXPECT_TRUE(SameBytes(Temp() / item / "slide1.jpg", Root() / "dir" / item / "slide1.jpg"));
}

TEST_F(FtpSendTest, FoldersAreNamedInTheUrlAsTheyAreNamedOnTheServer) {
    MakeSlides("deck", 1);
    const std::string folders[] = {
        "my dir", "a#b", "100%", "\xC3\xA4 \xE6\x97\xA5", "q?x;y=1", "my dir/sub #2/50% off",
    };
    for (const auto& folder : folders) {
        std::filesystem::create_directories(Root() / folder);
        EXPECT_EQ(Send(m_peer.Url("/" + folder + "/"), true, "alice", "pa ss:w@rd", "deck"),
                  kResultSuccess)
            << folder;
        EXPECT_TRUE(
            SameBytes(Temp() / "deck" / "slide1.jpg", Root() / folder / "deck" / "slide1.jpg"))
            << folder;
    }
}

// Locations saved with "%20" for a space, as they had to be written, keep meaning that
// folder; a '%' typed as part of a folder's name stands for itself. Saved in the list file
// the program reads and read back from it.
TEST_F(FtpSendTest, SavedEscapesAndTypedPercentSignsLandInTheirFolders) {
    const std::pair<std::string, std::string> cases[] = {
        {"a%20b", "a b"},
        {"100%", "100%"},
        {"x/50% off/%zz", "x/50% off/%zz"},
        {"%C3%A4%20%231", "\xC3\xA4 #1"},
    };
    const auto file = m_dir / "Slidepress Server List.dat";
    {
        ConnProfController saving{ConnectProfile(file, ScrambleKey{})};
        ASSERT_TRUE(saving.Init());
        for (const auto& [written, folder] : cases) {
            ASSERT_TRUE(
                saving.AddConnectProfile({ToWide(written), ToWide(m_peer.Url("/" + written + "/")),
                                          true, L"alice", L"pa ss:w@rd"}));
        }
    }
    ConnProfController saved{ConnectProfile(file, ScrambleKey{})};
    ASSERT_TRUE(saved.Init());
    ASSERT_EQ(saved.GetProfileCount(), static_cast<int>(std::size(cases)));
    MakeSlides("deck", 1);
    for (int i = 0; i < saved.GetProfileCount(); ++i) {
        const auto& [written, folder] = cases[i];
        ConnectProfileData profile;
        ASSERT_TRUE(saved.GetConnectProfile(i, profile));
        std::filesystem::create_directories(Root() / folder);
        EXPECT_EQ(Send(ToNarrow(profile.destination), true, "alice", "pa ss:w@rd", "deck"),
                  kResultSuccess)
            << written;
        EXPECT_TRUE(
            SameBytes(Temp() / "deck" / "slide1.jpg", Root() / folder / "deck" / "slide1.jpg"))
            << written;
    }
    EXPECT_FALSE(std::filesystem::exists(Root() / "a%20b"));
    EXPECT_FALSE(std::filesystem::exists(Root() / "%C3%A4%20%231"));
}

// A server that refuses names starting with a dot gets the files under temporary names
// without the dot, each renamed over the earlier picture; the log says why once.
TEST(FtpDotNames, ServerRefusingDotNamesGetsTheFilesUnderTemporaryNamesWithoutTheDot) {
    TempDir dir;
    FtpPeer peer(dir / "server", "alice", "pw", false, std::nullopt, true, false);
    ASSERT_GT(peer.Port(), 0);
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "slide" + std::to_string(i) + ".jpg";
        WriteAll(dir / "temp" / "deck" / name, BinaryBytes(i, 70000));
        if (i == 1) {
            WriteAll(dir / "server" / "deck" / name, "earlier");
        }
    }
    EXPECT_EQ(SendDeckAsAlice(peer, dir.path()), kResultSuccess);
    EXPECT_EQ(NamesIn(dir / "server" / "deck"),
              (std::vector<std::string>{"slide1.jpg", "slide2.jpg", "slide3.jpg"}));
    for (const char* name : {"slide1.jpg", "slide2.jpg", "slide3.jpg"}) {
        EXPECT_TRUE(SameBytes(dir / "temp" / "deck" / name, dir / "server" / "deck" / name))
            << name;
    }
    const std::string log = ReadAll(dir / "Slidepress.log");
    const std::string why =
        "refused (Upload failed (at start/before it took off); server: 550 "
        "Names starting with a dot are not allowed.); files are stored "
        "under temporary names without the leading dot";
    const auto first = log.find(why);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(why, first + 1), std::string::npos) << "logged more than once: " << log;
}

TEST_F(FtpSendTest, UrlWithoutPathUploadsIntoTheLoginFolderAnonymously) {
    MakeSlides("deck", 1);
    ASSERT_EQ(Send("ftp://127.0.0.1:" + std::to_string(m_peer.Port()), false, "", "", "deck"),
              kResultSuccess);
    EXPECT_TRUE(SameBytes(Temp() / "deck" / "slide1.jpg", Root() / "deck" / "slide1.jpg"));
}

TEST_F(FtpSendTest, FailuresGiveTheirResultCodes) {
    MakeSlides("deck", 1);
    struct Case {
        const char* what;
        std::string url;
        std::string password;
        int code;
    } cases[] = {
        {"missing start folder", m_peer.Url("/missing/"), "pa ss:w@rd", kResultSendFailed},
        {"wrong password", m_peer.Url("/"), "wrong", kResultFtpConnectFailed},
        {"nobody listening", "ftp://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/",
         "pa ss:w@rd", kResultFtpConnectFailed},
        {"no host", "ftp:///dir", "pa ss:w@rd", kResultSendFailed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Send(c.url, true, "alice", c.password, "deck"), c.code) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(Root() / "deck"));
    EXPECT_FALSE(std::filesystem::exists(Root() / "missing"));
}

TEST_F(FtpSendTest, WholeRunUploadsTheExportedSlides) {
    platform::office::FakeOffice office(platform::office::FakeOfficeScript{.slides = 12});
    SlidepressPlatform platform{office, m_processes, m_ftp, m_smb, {}, m_dir.path()};
    WriteAll(m_dir / "Talk.pptx", "x");
    std::filesystem::create_directories(Root() / "up");
    ConvertRequest r;
    r.sourcePath = ToWide((m_dir / "Talk.pptx").string());
    r.destinationKind = kDestinationServer;
    r.profile = {L"Hall", ToWide(m_peer.Url("/up/")), true, L"alice", L"pa ss:w@rd"};
    ASSERT_EQ(ConvertController(platform).ConvertionStart(r), kResultSuccess);
    EXPECT_EQ(ReadAll(Root() / "up" / "Talk" / "slide12.jpg"), "slide 12 1067x800");
    EXPECT_TRUE(std::filesystem::exists(Root() / "up" / "Talk" / "slide01.jpg"));
}

namespace {

// A run whose upload waits on the server; the cancel comes from another thread, as the
// progress dialog's Cancel sets it.
class FtpCancelTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteAll(m_dir / "Talk.pptx", "x");
        std::filesystem::create_directories(TempRoot());
    }
    std::filesystem::path TempRoot() const { return m_dir / "tmp"; }

    TempDir m_dir;
    platform::office::FakeOffice m_office{platform::office::FakeOfficeScript{.slides = 3}};
    platform::process::FakeProcessRunner m_processes;
    platform::transfer::CurlFtpClient m_ftp;
    platform::transfer::FakeSmbClient m_smb;
    SlidepressPlatform m_platform{m_office, m_processes, m_ftp, m_smb, {}, TempRoot()};
};

}  // namespace

TEST_F(FtpCancelTest, CancelEndsTheRunWhileTheServerDoesNotAnswer) {
    using Silence = SilentFtpPeer::Silence;
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* what;
        const char* property;
        Silence silence;
    } cases[] = {
        {"no greeting", "cancel_ms_no_greeting", Silence::eFromTheStart},
        {"no answer after the login", "cancel_ms_after_login", Silence::eAfterLogin},
        {"no reply after the data", "cancel_ms_after_data", Silence::eAfterData},
        {"no reply to the clean-up either", "cancel_ms_after_data_and_dele",
         Silence::eAfterDataAndDelete},
    };
    for (const auto& c : cases) {
        SilentFtpPeer peer(c.silence);
        ASSERT_GT(peer.Port(), 0);
        ConvertRequest r;
        r.sourcePath = ToWide((m_dir / "Talk.pptx").string());
        r.destinationKind = kDestinationServer;
        r.profile = {L"Hall", ToWide(peer.Url("/up/")), true, L"alice", L"pw"};
        std::atomic<int> result{-1};
        std::thread run([&] { result = ConvertController(m_platform).ConvertionStart(r); });
        // Until the peer holds the run: connected, or all of the first slide's data read.
        const auto waiting = [&] {
            return peer.DataEnded() ||
                   (c.silence != Silence::eAfterData && c.silence != Silence::eAfterDataAndDelete &&
                    peer.Accepted() > 0);
        };
        for (int i = 0; i < 500 && !waiting(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(waiting()) << c.what;
        EXPECT_EQ(peer.Accepted(), 1) << c.what;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // waiting on the peer
        const auto cancelledAt = Clock::now();
        r.cancel = true;
        // Far below the transfer's own 60 s limits.
        for (int i = 0; i < 500 && result == -1; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cancelledAt);
        EXPECT_NE(result, -1) << c.what << ": still running 5 s after the cancel";
        run.join();
        RecordProperty(c.property, static_cast<int>(took.count()));
        EXPECT_EQ(result, kResultCancelled) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(TempRoot())) << c.what;
        if (c.silence == Silence::eAfterData || c.silence == Silence::eAfterDataAndDelete) {
            // The file the server took is removed through a new login, as far as it answers.
            EXPECT_EQ(peer.DataBytes(), static_cast<long>(std::string("slide 1 1067x800").size()));
            // Stored under a temporary name beside it, which is what goes.
            const auto deleted = peer.Deleted();
            ASSERT_EQ(deleted.size(), 1u) << c.what;
            EXPECT_EQ(deleted[0].rfind("/up/Talk/.slide1.jpg.", 0), 0u) << deleted[0];
        }
    }
}

TEST(FtpFullServer, FailedSlideIsDeletedAndTheServersReplyLogged) {
    // With an earlier export of the same names, each picture stays the earlier one until
    // the new one is whole.
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier export" : "into an empty folder");
        TempDir dir;
        // Room for two slides and part of the third.
        FtpPeer peer(dir / "server", "alice", "pw", false, 150000);
        ASSERT_GT(peer.Port(), 0);
        std::map<std::string, std::pair<std::string, std::string>> expected;
        // Written last to first, so that the folder's own order is not the name order.
        for (int i = 5; i >= 1; --i) {
            const std::string name = "slide0" + std::to_string(i) + ".jpg";
            expected[name] = {BinaryBytes(i + 10, 10000), BinaryBytes(i, 70000)};
            WriteAll(dir / "temp" / "deck" / name, expected[name].second);
            if (earlier) {
                WriteAll(dir / "server" / "deck" / name, expected[name].first);
            }
        }
        EXPECT_EQ(SendDeckAsAlice(peer, dir.path()), kResultSendFailed);

        if (earlier) {
            const auto held = CompareReplaced(dir / "server" / "deck", expected);
            EXPECT_EQ(held.faults, std::vector<std::string>());
            EXPECT_EQ(held.newer, 2);
            EXPECT_EQ(held.older, 3);
        } else {
            EXPECT_EQ(NamesIn(dir / "server" / "deck"),
                      (std::vector<std::string>{"slide01.jpg", "slide02.jpg"}));
        }
        for (const char* name : {"slide01.jpg", "slide02.jpg"}) {
            EXPECT_TRUE(SameBytes(dir / "temp" / "deck" / name, dir / "server" / "deck" / name));
        }
        const std::string log = ReadAll(dir / "Slidepress.log");
        EXPECT_NE(log.find("FtpPutFileW() failed. (Transferred a partial file; server: 426 "),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("inet_ntop"), std::string::npos) << log;
    }
}

// A re-export onto a server whose disk is full. vsftpd answers every create it cannot make
// with 553, whatever the cause, and empties an existing file it is asked to store before its
// write fails with 451; other servers refuse the create with 452 or 552. Every earlier
// picture stays byte for byte, and nothing else is left.
TEST(FtpFullServer, ReExportKeepsEveryEarlierPictureByteForByte) {
    struct Case {
        std::string reply;
        std::set<int> earlier;
    } cases[] = {
        {"553 Could not create file.", {1, 2}},
        {"553 Could not create file.", {}},
        {"452 Insufficient storage space.", {1, 2}},
        {"552 Exceeded storage allocation.", {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply + (c.earlier.empty() ? ", empty folder" : ", over an earlier export"));
        TempDir dir;
        FtpPeer peer(dir / "server", "alice", "pw", false, std::nullopt, true, true,
                     {"--full-disk", c.reply});
        ASSERT_GT(peer.Port(), 0);
        const Pictures pictures = ReExport(dir.path(), 3, c.earlier);
        EXPECT_EQ(SendDeckAsAlice(peer, dir.path()), kResultSendFailed);
        const auto held = CompareReplaced(dir / "server" / "deck", pictures);
        EXPECT_EQ(held.faults, std::vector<std::string>());
        EXPECT_EQ(held.older, 3);
        const std::string log = ReadAll(dir / "Slidepress.log");
        EXPECT_NE(log.find("FtpPutFileW() failed. ("), std::string::npos) << log;
        EXPECT_NE(log.find("server: " + c.reply), std::string::npos) << log;
    }
}

// A server that refuses every temporary name (here names ending in ".tmp"): a picture new to
// the folder goes under its own name, a picture already there is not stored in its place
// and fails the run, which the log says.
TEST(FtpRefusedTemporaryNames, OnlyAPictureNewToTheFolderGoesUnderItsOwnName) {
    TempDir dir;
    FtpPeer peer(dir / "server", "alice", "pw", false, std::nullopt, true, true,
                 {"--refuse-names", "\\.tmp$"});
    ASSERT_GT(peer.Port(), 0);
    Pictures pictures = ReExport(dir.path(), 3, {2, 3});
    EXPECT_EQ(SendDeckAsAlice(peer, dir.path()), kResultSendFailed);
    const auto held = CompareReplaced(dir / "server" / "deck", pictures);
    EXPECT_EQ(held.faults, std::vector<std::string>());
    EXPECT_TRUE(ReadAll(dir / "server" / "deck" / "slide01.jpg") == pictures["slide01.jpg"].second)
        << "slide01.jpg is not the new picture";
    EXPECT_EQ(held.older, 2);
    const std::string log = ReadAll(dir / "Slidepress.log");
    EXPECT_EQ(Occurrences(log,
                          "553 File name not allowed.); files new to the folder are "
                          "stored under their own names"),
              1u)
        << log;
    EXPECT_NE(log.find("slide02.jpg is on the server already and is not stored in its place"),
              std::string::npos)
        << log;
}

// A server that keeps files from being read refuses SIZE with 550 for a picture that is
// there, while MDTM tells its time. Where no temporary file can be renamed over it (every
// temporary name refused, or no renames), that picture is still not stored in its place,
// also when the disk is full.
TEST(FtpRefusedTemporaryNames, PictureWhoseSizeTheServerRefusesIsNotStoredInItsPlace) {
    struct Case {
        const char* what;
        bool renames;
        std::vector<std::string> options;
    } cases[] = {
        {"temporary names refused", true, {"--size-refused", "--refuse-names", "\\.tmp$"}},
        {"temporary names refused, full disk",
         true,
         {"--size-refused", "--refuse-names", "\\.tmp$", "--quota", "30000"}},
        {"no renames", false, {"--size-refused"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        FtpPeer peer(dir / "server", "alice", "pw", false, std::nullopt, c.renames, true,
                     c.options);
        ASSERT_GT(peer.Port(), 0);
        const Pictures pictures = ReExport(dir.path(), 3, {1, 2});
        EXPECT_EQ(SendDeckAsAlice(peer, dir.path()), kResultSendFailed);
        const auto held = CompareReplaced(dir / "server" / "deck", pictures);
        EXPECT_EQ(held.faults, std::vector<std::string>());
        EXPECT_EQ(held.older, 3);
        const std::string log = ReadAll(dir / "Slidepress.log");
        EXPECT_NE(log.find("slide01.jpg is on the server already and is not stored in its place"),
                  std::string::npos)
            << log;
    }
}

// Another client removes the temporary file before its rename: the picture is sent again
// under a new temporary name, a few times at most; then it fails, the earlier one whole.
TEST(FtpLostTemporary, PictureWhoseTemporaryIsRemovedIsSentAgain) {
    struct Case {
        const char* lost;
        int result;
        int newer;
    } cases[] = {
        {"1", kResultSuccess, 3}, {"2,3", kResultSuccess, 3}, {"all", kResultSendFailed, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("stored files removed: ") + c.lost);
        TempDir dir;
        FtpPeer peer(dir / "server", "alice", "pw", false, std::nullopt, true, true,
                     {"--lose-stored", c.lost});
        ASSERT_GT(peer.Port(), 0);
        const Pictures pictures = ReExport(dir.path(), 3, {1, 2, 3});
        EXPECT_EQ(SendDeckAsAlice(peer, dir.path()), c.result);
        const auto held = CompareReplaced(dir / "server" / "deck", pictures);
        EXPECT_EQ(held.faults, std::vector<std::string>());
        EXPECT_EQ(held.newer, c.newer);
        const std::string log = ReadAll(dir / "Slidepress.log");
        EXPECT_EQ(log.find("own names"), std::string::npos) << log;
        EXPECT_EQ(log.find("rename refused"), std::string::npos) << log;
        if (c.result != kResultSuccess) {
            EXPECT_NE(log.find("removed before its rename"), std::string::npos) << log;
        }
    }
}

// Two copies of the program send the same deck into one folder at once, over an earlier
// export and leftovers of a cancelled run an hour old: neither removes the other's temporary
// file, both succeed, and the folder ends with every picture whole and nothing else.
TEST(FtpTwoCopies, SendingToOneFolderAtOnceLeavesEachOthersTemporariesAlone) {
    TempDir dir;
    // Each upload received slowly: a picture takes about two seconds.
    FtpPeer peer(dir / "server", "alice", "pw", false, std::nullopt, true, true,
                 {"--rate", "75000"});
    ASSERT_GT(peer.Port(), 0);
    const Pictures pictures = ReExport(dir.path(), 3, {1, 2, 3}, 150000);
    const auto folder = dir / "server" / "deck";
    const std::string leftovers[] = {".slide01.jpg.0ld0ld00.tmp", "slide02.jpg.l3ft0ver.tmp"};
    for (const auto& name : leftovers) {
        WriteAll(folder / name, "left");
        std::filesystem::last_write_time(
            folder / name, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    platform::office::FakeOffice office;
    platform::process::FakeProcessRunner processes;
    platform::transfer::CurlFtpClient ftp;
    platform::transfer::FakeSmbClient smb;
    SlidepressPlatform platform{office, processes, ftp, smb, {}, {}};
    const SendParam param{
        ToWide((dir / "temp").string()), ToWide(peer.Url("/")), true, L"alice", L"pw", L"deck"};
    InitDebugLog(1, dir / "Slidepress.log");
    std::atomic<int> first{-1};
    std::atomic<int> second{-1};
    std::thread one([&] { first = fnsdExecuteSending(platform, &param); });
    // The first copy's temporary file of the first picture is on its way.
    const auto storing = [&] {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find("slide01.jpg.") != std::string::npos && name != leftovers[0] &&
                entry.file_size(ec) >= 16384) {
                return true;
            }
        }
        return false;
    };
    for (int i = 0; i < 3000 && !storing() && first == -1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(storing()) << "the first copy's upload was not seen";
    std::thread two([&] { second = fnsdExecuteSending(platform, &param); });
    one.join();
    two.join();
    CloseDebugLog();
    const std::string log = ReadAll(dir / "Slidepress.log");
    EXPECT_EQ(first, kResultSuccess) << log;
    EXPECT_EQ(second, kResultSuccess) << log;
    const auto held = CompareReplaced(folder, pictures);
    EXPECT_EQ(held.faults, std::vector<std::string>());
    EXPECT_EQ(held.newer, 3);
    EXPECT_EQ(log.find("rename refused"), std::string::npos) << log;
    EXPECT_EQ(log.find("own names"), std::string::npos) << log;
    EXPECT_EQ(log.find("removed before its rename"), std::string::npos) << log;
}
