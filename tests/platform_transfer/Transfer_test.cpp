#include "platform/transfer/Transfer.h"

#include <gtest/gtest.h>

#include "platform/transfer/CurlFtp.h"
#include "platform/transfer/PathSafety.h"
#include "tests/slidepress/SilentFtpPeer.h"
#include "tests/slidepress/TestSupport.h"
#include "tests/support/FtpPeer.h"

using namespace platform::transfer;
using namespace skvtest;

// The control cases cover CR LF, tab, DEL and an embedded NUL; the std::string constructor with
// length 5 keeps the NUL that a plain literal would stop at. A CR LF inside a name could end one
// FTP command and start another, as 'DELE x' shows.
TEST(PathSafety, NamesThatCouldLeaveTheirFolderOrChangeACommand) {
    struct Case {
        std::string text;
        bool control;
        bool safeName;
    };
    // Only the exact names '.' and '..' are refused; '..x' and multibyte UTF-8 are ordinary names,
    // while an empty name or any '/' is not.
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

// SplitPath splits on '/' and drops the empty parts left by leading, trailing or doubled slashes.
// It keeps '.' and '..' as parts and does no normalising of its own.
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

// The cases pin the URL rules. The scheme matches without regard to case. The port is 21 when none
// is given, and 0 or 70000 is refused. User and password come before '@', a bracketed host such as
// [::1] is returned without brackets, and the path keeps its leading and trailing slashes.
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
    // Percent-decoding happens once, so '%2520' becomes '%20' and not a space. A decoded CR LF
    // fails the whole URL, as do '#' or '?' after the host, a space in the host, an empty host and
    // any scheme other than ftp. ASSERT stops the test before u is dereferenced when the outcome
    // is not the expected one.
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
    // SmbUrlJoin percent-encodes the appended name, so '#' becomes %23 and cannot start a URL
    // fragment, and the space becomes %20.
    EXPECT_EQ(SmbUrlJoin("smb://srv/share", "Q3 #1"), "smb://srv/share/Q3%20%231");
}

// Each test gets a fresh temporary folder, a peer that serves its 'root' subfolder to user bob, a
// logged-in connection, and the local file file.bin made by BinaryBytes(3, 5000).
class CurlFtpTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so a test never runs without a
    // working connection.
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

    // m_dir must be declared before m_peer: members are built in declaration order and the peer's
    // root comes from m_dir, and they are destroyed in reverse order, so the peer goes before its
    // folder.
    TempDir m_dir;
    FtpPeer m_peer{m_dir / "root", "bob", "pw"};
    // Declared last so that the connection is closed before the peer it talks to is destroyed.
    std::unique_ptr<IFtpConnection> m_connection;
};

// The connection keeps its own current folder. Relative names resolve against it, '..' goes up, an
// absolute path replaces it, and a failed change leaves it where it was, so three.bin still lands
// in /a. CreateDirectory fails on a name that already exists.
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
    // Each expected path is relative to the peer's root, so this checks where every PutFile
    // actually landed, not only that it reported success.
    for (const char* path :
         {"a/new/one.bin", "a/two.bin", "a/three.bin", "a/b/four.bin", "five.bin"}) {
        EXPECT_TRUE(SameBytes(local, Root() / path)) << path;
    }
}

TEST_F(CurlFtpTest, NamesThatWouldChangeACommandAreRefused) {
    const std::string local = (m_dir / "local" / "file.bin").string();
    // These names cover CR LF injection, the parent folder, the empty name, a slash and a tab;
    // each must be refused for folders and for files alike.
    for (const char* name : {"a\r\nDELE x", "..", "", "a/b", "tab\there"}) {
        EXPECT_FALSE(m_connection->CreateDirectory(name)) << name;
        EXPECT_FALSE(m_connection->PutFile(local, name)) << name;
    }
    EXPECT_FALSE(m_connection->SetCurrentDirectory("x\r\nRMD a"));
    // A local file that does not exist also makes PutFile fail.
    EXPECT_FALSE(m_connection->PutFile((m_dir / "none").string(), "x.bin"));
    // An empty root shows that no refused call created a folder, a file or a partial upload.
    EXPECT_TRUE(std::filesystem::is_empty(Root()));
}

// Sending one.bin again replaces its 'earlier' contents completely. Names with spaces, '#' and '%'
// are stored exactly as given and not read as URL syntax. Exactly two entries in the root show
// that no temporary upload name was left behind.
TEST_F(CurlFtpTest, FilesReplaceEarlierOnesWholeAndLeaveNoTemporaryName) {
    const std::string local = (m_dir / "local" / "file.bin").string();
    WriteAll(Root() / "one.bin", "earlier");
    EXPECT_TRUE(m_connection->PutFile(local, "one.bin"));
    EXPECT_TRUE(m_connection->PutFile(local, "two words #1 100%.bin"));
    EXPECT_TRUE(SameBytes(local, Root() / "one.bin"));
    EXPECT_TRUE(SameBytes(local, Root() / "two words #1 100%.bin"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Root()), {}), 2);
}

// A server without renames cannot have a file replaced whole: a file new to the folder goes
// under its own name, one already there is not stored in its place (a failure that says so).
TEST(CurlFtp, ServerWithoutRenamesGetsOnlyNewFilesUnderTheirOwnNames) {
    TempDir dir;
    FtpPeer peer(dir / "root", "bob", "pw", false, std::nullopt, false);
    ASSERT_GT(peer.Port(), 0);
    auto session = CurlFtpClient().Open("Slidepress");
    ASSERT_TRUE(session);
    auto connection = session->Connect({"127.0.0.1", peer.Port(), true, "bob", "pw"});
    ASSERT_TRUE(connection);
    WriteAll(dir / "a.bin", BinaryBytes(1, 3000));
    WriteAll(dir / "root" / "b.bin", "earlier");
    // Only b.bin exists in the root beforehand, so only its upload is expected to fail. Its error
    // text must carry both the server's 550 refusal of the rename and the explanation that the
    // existing file was kept.
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        const bool sent = connection->PutFile((dir / "a.bin").string(), name);
        EXPECT_EQ(sent, std::string(name) != "b.bin") << name << ": " << connection->LastError();
        if (!sent) {
            EXPECT_NE(connection->LastError().find(
                          "rename refused (Quote command returned error; server: 550 "),
                      std::string::npos)
                << connection->LastError();
            EXPECT_NE(connection->LastError().find(
                          "b.bin is on the server already and is not stored in its place"),
                      std::string::npos)
                << connection->LastError();
        }
    }
    EXPECT_TRUE(ReadAll(dir / "root" / "b.bin") == "earlier") << "b.bin was replaced";
    EXPECT_TRUE(SameBytes(dir / "a.bin", dir / "root" / "a.bin"));
    EXPECT_TRUE(SameBytes(dir / "a.bin", dir / "root" / "c.bin"));
    // Three entries are the two new files plus the untouched b.bin, so the refused upload left no
    // temporary name either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "root"), {}), 3);
}

// What a cancelled run left in the folder under the temporary names of a picture this
// connection sends goes once that picture is stored, if the server says that it has not
// changed for minutes (a fresh one may be another copy's, still on its way), or if the server
// cannot say when. Everything else stays: the temporary names of pictures not sent, a user's
// files of a like shape, links and folders, and other folders.
TEST(CurlFtpLeftovers, OnlyOldTemporariesOfThePicturesSentAreRemoved) {
    enum class Kind { eFile, eLink, eFolder };
    struct Entry {
        std::string name;
        Kind kind;
        bool old;
        bool ofASentPicture;  // a temporary name of slide1.jpg or "a b #1.jpg"
    };
    // The rows marked as temporaries of a sent picture have the shape '.name.tag.tmp' or
    // 'name.tag.tmp' with an eight-character lowercase tag. Each other row differs in one way (a
    // link or folder, another picture, an uppercase or short tag, a trailing '~', a prefix, or no
    // picture name) and must survive.
    const Entry entries[] = {
        {".slide1.jpg.k3x9a0qz.tmp", Kind::eFile, true, true},
        {"slide1.jpg.k3x9a0qz.tmp", Kind::eFile, true, true},
        {".a b #1.jpg.00000000.tmp", Kind::eFile, true, true},
        {".slide1.jpg.fresh000.tmp", Kind::eFile, false, true},
        {"a b #1.jpg.fresh000.tmp", Kind::eFile, false, true},
        {".slide1.jpg.abcdefgh.tmp", Kind::eLink, true, false},
        {"slide1.jpg.abcdefgh.tmp", Kind::eFolder, true, false},
        {".report.20240105.tmp", Kind::eFile, true, false},
        {".a b.zzzzzzzz.tmp", Kind::eFile, true, false},
        {".slide2.jpg.k3x9a0qz.tmp", Kind::eFile, true, false},
        {".hidden", Kind::eFile, true, false},
        {"notes.tmp", Kind::eFile, true, false},
        {".slide1.jpg.ABCDEFGH.tmp", Kind::eFile, true, false},
        {".slide1.jpg.abc.tmp", Kind::eFile, true, false},
        {"..12345678.tmp", Kind::eFile, true, false},
        {".slide1.jpg.abcdefgh.tmp~", Kind::eFile, true, false},
        {"x.slide1.jpg.abcdefgh.tmp", Kind::eFile, true, false},
        {"link target", Kind::eFile, true, false},
    };
    namespace fs = std::filesystem;
    // One hour back counts as old. Rows with old == false keep their just-written time and stand
    // for a copy that may still be on its way.
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Run twice; the second peer gets --no-times, so the client cannot learn modification times,
    // and fresh matching temporaries go too.
    for (const bool times : {true, false}) {
        SCOPED_TRACE(times ? "the server says when" : "the server cannot say when");
        TempDir dir;
        const fs::path deck = dir / "root" / "deck";
        for (const auto& e : entries) {
            if (e.kind == Kind::eFile) {
                WriteAll(deck / e.name, "mine");
            } else if (e.kind == Kind::eFolder) {
                fs::create_directories(deck / e.name);
            } else {
                // Each link points at the relative name 'link target', itself a plain file among
                // the entries, so removing a target through its link would be detected.
                fs::create_symlink("link target", deck / e.name);
            }
            // Links are not given an old time, because last_write_time follows the link and would
            // change its target instead.
            if (e.old && e.kind != Kind::eLink) {
                fs::last_write_time(deck / e.name, hourAgo);
            }
        }
        // A matching old temporary in another folder must survive, which shows that the cleanup
        // stays within the current folder /deck.
        WriteAll(dir / "root" / "other" / entries[0].name, "left");
        fs::last_write_time(dir / "root" / "other" / entries[0].name, hourAgo);
        FtpPeer peer(dir / "root", "bob", "pw", false, std::nullopt, true, true,
                     times ? std::vector<std::string>() : std::vector<std::string>{"--no-times"});
        ASSERT_GT(peer.Port(), 0);
        auto session = CurlFtpClient().Open("Slidepress");
        ASSERT_TRUE(session);
        auto connection = session->Connect({"127.0.0.1", peer.Port(), true, "bob", "pw"});
        ASSERT_TRUE(connection);
        WriteAll(dir / "local.bin", BinaryBytes(3, 5000));
        // Uploading into /deck is what limits the cleanup to that folder; both pictures are sent,
        // so temporaries of either name can be removed.
        ASSERT_TRUE(connection->SetCurrentDirectory("/deck"));
        for (const char* picture : {"slide1.jpg", "a b #1.jpg"}) {
            ASSERT_TRUE(connection->PutFile((dir / "local.bin").string(), picture))
                << picture << ": " << connection->LastError();
            EXPECT_TRUE(SameBytes(dir / "local.bin", deck / picture)) << picture;
        }
        for (const auto& e : entries) {
            // A row is expected to go only if it is a temporary of a sent picture and is either
            // old or on a server without times. For example, '.slide1.jpg.fresh000.tmp' stays in
            // the first pass and goes in the second.
            const bool goes = e.ofASentPicture && (e.old || !times);
            // symlink_status looks at a link itself and not at its target, so a link's existence
            // and kind are checked directly.
            const auto status = fs::symlink_status(deck / e.name);
            EXPECT_EQ(fs::exists(status), !goes) << e.name;
            if (goes || !fs::exists(status)) {
                continue;
            }
            // Survivors must be untouched: files still read 'mine', and no entry changed between
            // file, link and folder.
            if (e.kind == Kind::eFile) {
                EXPECT_EQ(ReadAll(deck / e.name), "mine") << e.name;
            }
            EXPECT_EQ(fs::is_symlink(status), e.kind == Kind::eLink) << e.name;
            EXPECT_EQ(fs::is_directory(status), e.kind == Kind::eFolder) << e.name;
        }
        EXPECT_EQ(ReadAll(dir / "root" / "other" / entries[0].name), "left");
    }
}

TEST(TemporaryName, HiddenDistinctAndShortEnough) {
    // Each call gives a different name that starts with a dot, the original name and a dot, and
    // the result passes IsSafeName even when the name holds a space.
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
    EXPECT_TRUE(IsTemporaryNameOf(cut, longName));
    EXPECT_TRUE(IsTemporaryNameOf(PlainTemporaryName(longName), longName));
    // Without the leading dot, for servers that refuse such names.
    const std::string plain = PlainTemporaryName("slide01.jpg");
    // The plain form has the same shape without the leading dot. IsTemporaryName is false for it,
    // yet IsTemporaryNameOf accepts both forms.
    EXPECT_EQ(plain.rfind("slide01.jpg.", 0), 0u);
    EXPECT_FALSE(IsTemporaryName(plain));
    // IsTemporaryNameOf needs the exact original name after at most one dot, then an
    // eight-character lowercase tag and '.tmp' at the very end. Two dots, uppercase, seven
    // characters, a trailing '~', an extra leading character or another picture's name all fail.
    const std::pair<std::string, bool> names[] = {
        {TemporaryName("slide01.jpg"), true},
        {plain, true},
        {".slide01.jpg.abcd1234.tmp", true},
        {"slide01.jpg.abcd1234.tmp", true},
        {"..slide01.jpg.abcd1234.tmp", false},
        {"slide01.jpg.ABCD1234.tmp", false},
        {"slide01.jpg.abcd123.tmp", false},
        {"slide01.jpg.abcd1234.tmp~", false},
        {"xslide01.jpg.abcd1234.tmp", false},
        {".slide02.jpg.abcd1234.tmp", false},
        {"slide01.jpg", false},
    };
    for (const auto& [name, ofSlide01] : names) {
        EXPECT_EQ(IsTemporaryNameOf(name, "slide01.jpg"), ofSlide01) << name;
    }
}

TEST(CurlFtp, LoginFailuresGiveNoConnection) {
    TempDir dir;
    FtpPeer peer(dir / "root", "bob", "pw");
    ASSERT_GT(peer.Port(), 0);
    auto session = CurlFtpClient().Open("Slidepress");
    ASSERT_TRUE(session);
    // A wrong password, an anonymous login and a port other than the peer's each give no
    // connection at all. The last correct login shows that the same session can still connect
    // afterwards.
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
    // Run twice: once with the end reached normally, and once with the cancel flag raised just
    // before the connection is destroyed.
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
        // The flag is raised only after the upload, so only the end of the connection sees the
        // cancel.
        cancel = cancelled;
        const auto start = Clock::now();
        // Destroying the connection is the end being timed.
        connection.reset();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        EXPECT_LT(took.count(), 10000);  // far below the 60 s limit of the session
        // RecordProperty puts the measured time into gtest's XML report, so the real wait can be
        // read even when the test passes.
        RecordProperty(cancelled ? "quit_ms_cancelled" : "quit_ms", static_cast<int>(took.count()));
    }
}
