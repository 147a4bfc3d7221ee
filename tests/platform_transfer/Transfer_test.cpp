#include "platform/transfer/Transfer.h"

#include <gtest/gtest.h>

#include "platform/transfer/CurlFtp.h"
#include "platform/transfer/PathSafety.h"
#include "tests/slidepress/SilentFtpPeer.h"
#include "tests/slidepress/TestSupport.h"
#include "tests/support/FtpPeer.h"

using namespace platform::transfer;
using namespace skvtest;

TEST(PathSafety, NamesThatCouldLeaveTheirFolderOrChangeACommand) {
    struct Case {
        std::string text;
        bool control;
        bool safeName;
    };
    const Case cases[] = {
        {"slide1.jpg", false, true},
        {"Quarterly Review", false, true},
        {"..x", false, true},
        {"\xC3\xA9t\xC3\xA9", false, true},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"a/b", false, false},
        {"/", false, false},
        {"a\r\nDELE x", true, false},
        {"tab\there", true, false},
        {"del\x7F", true, false},
        {std::string("nul\0x", 5), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HasControl(c.text), c.control) << c.text;
        EXPECT_EQ(IsSafeName(c.text), c.safeName) << c.text;
    }
}

TEST(PathSafety, SplitPathDropsEmptyParts) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {"/", {}},
        {"a", {"a"}},
        {"/upload//Quarterly Review/", {"upload", "Quarterly Review"}},
        {"../a/./b", {"..", "a", ".", "b"}},
    };
    for (const auto& [path, parts] : cases) {
        EXPECT_EQ(SplitPath(path), parts) << path;
    }
}

TEST(CrackFtpUrl, SplitsWhatTheUrlNames) {
    struct Case {
        std::string url;
        bool ok;
        std::string host;
        int port;
        std::string user, password, path;
    } cases[] = {
        {"ftp://host/dir/", true, "host", 21, "", "", "/dir/"},
        {"FTP://Host:2121", true, "Host", 2121, "", "", ""},
        // '%' and two hexadecimal digits is that byte, as saved locations were written.
        {"ftp://u:p%40x@h/a%20b/", true, "h", 21, "u", "p@x", "/a b/"},
        {"ftp://h/a%2520b/%c3%A4/", true, "h", 21, "", "", "/a%20b/\xC3\xA4/"},
        // Any other character stands for itself, '%' too.
        {"ftp://h/my dir/100% #1/\xC3\xA4?x;y/", true, "h", 21, "", "",
         "/my dir/100% #1/\xC3\xA4?x;y/"},
        {"ftp://h/100%/50% off/%g1/%4/%", true, "h", 21, "", "", "/100%/50% off/%g1/%4/%"},
        {"ftp://h/%0d%0aDELE%20x", false, "", 0, "", "", ""},
        {"ftp://h#x/in", false, "", 0, "", "", ""},
        {"ftp://h?x/in", false, "", 0, "", "", ""},
        {"ftp://host name/in", false, "", 0, "", "", ""},
        {"ftp://[::1]:99/x", true, "::1", 99, "", "", "/x"},
        {"ftp:///dir", false, "", 0, "", "", ""},
        {"ftp://h:0/", false, "", 0, "", "", ""},
        {"ftp://h:70000/", false, "", 0, "", "", ""},
        {"ftp://h/a\r\nb", false, "", 0, "", "", ""},
        {"http://h/", false, "", 0, "", "", ""},
        {"\\\\srv\\share", false, "", 0, "", "", ""},
    };
    for (const auto& c : cases) {
        auto u = CrackFtpUrl(c.url);
        ASSERT_EQ(u.has_value(), c.ok) << c.url;
        if (!u) {
            continue;
        }
        EXPECT_EQ(u->host, c.host) << c.url;
        EXPECT_EQ(u->port, c.port) << c.url;
        EXPECT_EQ(u->user, c.user) << c.url;
        EXPECT_EQ(u->password, c.password) << c.url;
        EXPECT_EQ(u->path, c.path) << c.url;
    }
}

TEST(ShareUrl, FromSharePaths) {
    struct Case {
        std::string path;
        std::optional<std::string> url;
    } cases[] = {
        {"\\\\srv\\share", "smb://srv/share"},
        {"\\\\srv\\share\\Talks 2026\\", "smb://srv/share/Talks%202026"},
        {"//srv/share/a", "smb://srv/share/a"},
        {"\\\\srv", std::nullopt},
        {"\\\\srv\\share\\..\\other", std::nullopt},
        {"\\\\srv\\sh\nare", std::nullopt},
        {"/local/folder", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShareUrlFromPath(c.path), c.url) << c.path;
    }
    EXPECT_EQ(SmbUrlJoin("smb://srv/share", "Q3 #1"), "smb://srv/share/Q3%20%231");
}

class CurlFtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(m_peer.Port(), 0);
        auto session = CurlFtpClient().Open("Slidepress");
        ASSERT_TRUE(session);
        FtpLogin login{"127.0.0.1", m_peer.Port(), true, "bob", "pw"};
        m_connection = session->Connect(login);
        ASSERT_TRUE(m_connection);
        WriteAll(m_dir / "local" / "file.bin", BinaryBytes(3, 5000));
    }
    std::filesystem::path Root() const { return m_dir / "root"; }

    TempDir m_dir;
    FtpPeer m_peer{m_dir / "root", "bob", "pw"};
    std::unique_ptr<IFtpConnection> m_connection;
};

TEST_F(CurlFtpTest, FoldersAreWalkedLikeAServerSideCurrentFolder) {
    std::filesystem::create_directories(Root() / "a" / "b");
    const std::string local = (m_dir / "local" / "file.bin").string();
    EXPECT_TRUE(m_connection->SetCurrentDirectory("a"));
    EXPECT_TRUE(m_connection->CreateDirectory("new"));
    EXPECT_FALSE(m_connection->CreateDirectory("new"));  // exists
    EXPECT_TRUE(m_connection->SetCurrentDirectory("new"));
    EXPECT_TRUE(m_connection->PutFile(local, "one.bin"));
    EXPECT_TRUE(m_connection->SetCurrentDirectory(".."));
    EXPECT_TRUE(m_connection->PutFile(local, "two.bin"));
    EXPECT_FALSE(m_connection->SetCurrentDirectory("missing"));
    EXPECT_TRUE(m_connection->PutFile(local, "three.bin"));  // still in /a
    EXPECT_TRUE(m_connection->SetCurrentDirectory("/a/b"));
    EXPECT_TRUE(m_connection->PutFile(local, "four.bin"));
    EXPECT_TRUE(m_connection->SetCurrentDirectory("/"));
    EXPECT_TRUE(m_connection->PutFile(local, "five.bin"));
    for (const char* path :
         {"a/new/one.bin", "a/two.bin", "a/three.bin", "a/b/four.bin", "five.bin"}) {
        EXPECT_TRUE(SameBytes(local, Root() / path)) << path;
    }
}

TEST_F(CurlFtpTest, NamesThatWouldChangeACommandAreRefused) {
    const std::string local = (m_dir / "local" / "file.bin").string();
    for (const char* name : {"a\r\nDELE x", "..", "", "a/b", "tab\there"}) {
        EXPECT_FALSE(m_connection->CreateDirectory(name)) << name;
        EXPECT_FALSE(m_connection->PutFile(local, name)) << name;
    }
    EXPECT_FALSE(m_connection->SetCurrentDirectory("x\r\nRMD a"));
    EXPECT_FALSE(m_connection->PutFile((m_dir / "none").string(), "x.bin"));
    EXPECT_TRUE(std::filesystem::is_empty(Root()));
}

TEST_F(CurlFtpTest, FilesReplaceEarlierOnesWholeAndLeaveNoTemporaryName) {
    const std::string local = (m_dir / "local" / "file.bin").string();
    WriteAll(Root() / "one.bin", "earlier");
    EXPECT_TRUE(m_connection->PutFile(local, "one.bin"));
    EXPECT_TRUE(m_connection->PutFile(local, "two words #1 100%.bin"));
    EXPECT_TRUE(SameBytes(local, Root() / "one.bin"));
    EXPECT_TRUE(SameBytes(local, Root() / "two words #1 100%.bin"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Root()), {}), 2);
}

TEST(CurlFtp, ServerWithoutRenamesGetsEachFileUnderItsOwnName) {
    TempDir dir;
    FtpPeer peer(dir / "root", "bob", "pw", false, std::nullopt, false);
    ASSERT_GT(peer.Port(), 0);
    auto session = CurlFtpClient().Open("Slidepress");
    ASSERT_TRUE(session);
    auto connection = session->Connect({"127.0.0.1", peer.Port(), true, "bob", "pw"});
    ASSERT_TRUE(connection);
    WriteAll(dir / "a.bin", BinaryBytes(1, 3000));
    WriteAll(dir / "root" / "a.bin", "earlier");
    for (const char* name : {"a.bin", "b.bin"}) {
        EXPECT_TRUE(connection->PutFile((dir / "a.bin").string(), name)) << name;
        EXPECT_TRUE(SameBytes(dir / "a.bin", dir / "root" / name)) << name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "root"), {}), 2);
}

// What a run left behind in the folder under temporary names goes before the first file is
// stored there; a user's own hidden or ".tmp" files, and other folders, stay.
TEST_F(CurlFtpTest, LeftoversOfEarlierRunsGoBeforeTheFirstFileIntoTheirFolder) {
    const std::string ours[] = {".slide1.jpg.k3x9a0qz.tmp", ".a b #1.jpg.00000000.tmp"};
    const std::string others[] = {".hidden",          "notes.tmp",      ".x.ABCDEFGH.tmp",
                                  ".x.abc.tmp",       "..12345678.tmp", "x.abcdefgh.tmp",
                                  ".x.abcdefgh.tmp~", "slide1.jpg"};
    for (const auto& name : ours) {
        WriteAll(Root() / "deck" / name, "left");
    }
    for (const auto& name : others) {
        WriteAll(Root() / "deck" / name, "mine");
    }
    WriteAll(Root() / "other" / ours[0], "left");
    const std::string local = (m_dir / "local" / "file.bin").string();
    ASSERT_TRUE(m_connection->SetCurrentDirectory("/deck"));
    ASSERT_TRUE(m_connection->PutFile(local, "slide2.jpg"));
    for (const auto& name : ours) {
        EXPECT_FALSE(std::filesystem::exists(Root() / "deck" / name)) << name;
    }
    for (const auto& name : others) {
        EXPECT_EQ(ReadAll(Root() / "deck" / name), "mine") << name;
    }
    EXPECT_TRUE(SameBytes(local, Root() / "deck" / "slide2.jpg"));
    EXPECT_TRUE(std::filesystem::exists(Root() / "other" / ours[0]));
}

TEST(TemporaryName, HiddenDistinctAndShortEnough) {
    EXPECT_EQ(TemporaryName("slide01.jpg").rfind(".slide01.jpg.", 0), 0u);
    EXPECT_TRUE(IsTemporaryName(TemporaryName("slide01.jpg")));
    EXPECT_FALSE(IsTemporaryName("slide01.jpg"));
    EXPECT_NE(TemporaryName("slide01.jpg"), TemporaryName("slide01.jpg"));
    EXPECT_TRUE(IsSafeName(TemporaryName("a b")));
    // A long name of two-byte characters is cut between characters.
    std::string longName;
    for (int i = 0; i < 120; ++i) {
        longName += "\xC3\xA4";
    }
    const std::string cut = TemporaryName(longName);
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(cut.substr(1, 200), longName.substr(0, 200));
}

TEST(CurlFtp, LoginFailuresGiveNoConnection) {
    TempDir dir;
    FtpPeer peer(dir / "root", "bob", "pw");
    ASSERT_GT(peer.Port(), 0);
    auto session = CurlFtpClient().Open("Slidepress");
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->Connect({"127.0.0.1", peer.Port(), true, "bob", "bad"}));
    EXPECT_FALSE(session->Connect({"127.0.0.1", peer.Port(), false, "", ""}));  // no anonymous
    EXPECT_FALSE(session->Connect({"127.0.0.1", FreeLoopbackPort(), true, "bob", "pw"}));
    EXPECT_TRUE(session->Connect({"127.0.0.1", peer.Port(), true, "bob", "pw"}));
}

// The end of a session says QUIT; a server that never answers it holds the end for about a
// second, and after a cancel not at all (the library's own limit is that of any reply).
TEST(CurlFtp, ServerThatNeverAnswersQuitHoldsTheEndBriefly) {
    using Clock = std::chrono::steady_clock;
    TempDir dir;
    WriteAll(dir / "a.bin", BinaryBytes(1, 3000));
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "not cancelled");
        SilentFtpPeer peer(SilentFtpPeer::Silence::eAtQuit);
        ASSERT_GT(peer.Port(), 0);
        auto session = CurlFtpClient().Open("Slidepress");
        ASSERT_TRUE(session);
        std::atomic<bool> cancel{false};
        session->SetCancelFlag(&cancel);
        auto connection = session->Connect({"127.0.0.1", peer.Port(), true, "bob", "pw"});
        ASSERT_TRUE(connection);
        EXPECT_TRUE(connection->SetCurrentDirectory("/in"));
        EXPECT_TRUE(connection->PutFile((dir / "a.bin").string(), "a.bin"));
        cancel = cancelled;
        const auto start = Clock::now();
        connection.reset();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        EXPECT_LT(took.count(), 10000);  // far below the 60 s limit of the session
        RecordProperty(cancelled ? "quit_ms_cancelled" : "quit_ms", static_cast<int>(took.count()));
    }
}
