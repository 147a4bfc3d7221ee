// A local copy into a folder that everyone may write: another user's link, or another user's
// folder in place of the deck's folder, is never written through; the exporting user's own
// links, every link of a chain, are followed as before.
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

extern char** environ;

namespace copy_links_test {

namespace fs = std::filesystem;

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

Account AccountNamed(const char* name) {
    const passwd* entry = ::getpwnam(name);
    return entry == nullptr ? Account{} : Account{entry->pw_uid, entry->pw_gid, name};
}

// Runs a program and waits for it; as a user who is not root it runs without capabilities and
// unable to gain any. Its exit status, or -1.
int RunAs(const Account& who, std::vector<std::string> argv) {
    if (who.uid != 0) {
        argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(who.uid),
                                   "--regid=" + std::to_string(who.gid), "--clear-groups",
                                   "--inh-caps=-all", "--bounding-set=-all", "--no-new-privs"});
    }
    std::vector<char*> args;
    for (auto& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Everything below a folder as lstat shows it, with each file's bytes and each link's text;
// the names in `skip` are left out with what they hold.
std::map<std::string, std::string> Snapshot(const fs::path& folder,
                                            const std::vector<std::string>& skip = {}) {
    std::map<std::string, std::string> seen;
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().lexically_relative(folder).string();
        if (std::find(skip.begin(), skip.end(), name) != skip.end()) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::ostringstream text;
        text << std::oct << st.st_mode << std::dec << " " << st.st_uid << ":" << st.st_gid << " ";
        if (S_ISLNK(st.st_mode)) {
            text << "-> " << fs::read_symlink(it->path()).string();
        } else if (S_ISREG(st.st_mode)) {
            text << skvtest::ReadAll(it->path());
        }
        seen[name] = text.str();
    }
    return seen;
}

std::string LineWith(const std::string& text, const std::string& part) {
    const auto at = text.find(part);
    if (at == std::string::npos) {
        return "";
    }
    const auto start = text.rfind('\n', at);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       text.find('\n', at) - (start == std::string::npos ? 0 : start + 1));
}

enum class Plant {
    eLinkToFile,         // the other user's link to the exporting user's file
    eDanglingLink,       // the other user's link to a file that is not there
    eDeckLink,           // the other user's link in place of the deck's folder
    eDeckFolder,         // the deck's folder made by the other user
    eMixedChain,         // the exporter's link to the other user's link to the file
    eThroughFolderLink,  // the exporter's link through the other user's link to a folder
    eOwnDanglingLink,    // the exporter's own link to a file that is not there
    eSecondName,         // a second name of the exporter's link to the file
    eOwnChain,           // the exporter's link to its link to the file
    eThroughRootsLink,   // the exporter's link through root's link to a folder
    eOwnDeckLink,        // the exporter's link in place of the deck's folder to a folder the
                         // other user made beside it
    eOwnDeckLinkDot,     // the same, its text ending in "/."
};

}  // namespace copy_links_test

using namespace copy_links_test;
using skvtest::ReadAll;
using skvtest::TempDir;
using skvtest::WriteAll;

// Root exports as through the window, and then a user without capabilities, into a folder that
// everyone may write (1777) where another user planted links or the deck's folder before the
// export. The files outside the chosen folder stay as they were, byte for byte with mode and
// owner, and nothing is made there; only the exporter's own links (and root's) are followed.
TEST(LocalCopyLinks, AnotherUsersLinksAreNeverWrittenThroughOwnOnesAreFollowed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "planting links as another user needs root";
    }
    const Account root{0, 0, "root"};
    const Account nobody = AccountNamed("nobody");
    const Account daemon = AccountNamed("daemon");
    ASSERT_FALSE(nobody.name.empty());
    ASSERT_FALSE(daemon.name.empty());
    struct Run {
        Account exporter;
        Account planter;
    };
    const Run runs[] = {{root, nobody}, {nobody, daemon}};
    struct Case {
        const char* what;
        Plant plant;
        bool copied;
        bool othersNamed;  // the failure names the other user
    };
    const Case cases[] = {
        {"another user's link to an existing file", Plant::eLinkToFile, false, true},
        {"another user's dangling link", Plant::eDanglingLink, false, true},
        {"another user's link in place of the deck's folder", Plant::eDeckLink, false, true},
        {"the deck's folder made by another user", Plant::eDeckFolder, false, true},
        {"an own link to another user's link", Plant::eMixedChain, false, true},
        {"an own link through another user's link to a folder", Plant::eThroughFolderLink, false,
         true},
        {"an own dangling link", Plant::eOwnDanglingLink, false, false},
        {"a second name of an own link", Plant::eSecondName, false, false},
        {"an own chain of links", Plant::eOwnChain, true, false},
        {"an own link through root's link to a folder", Plant::eThroughRootsLink, true, false},
        {"an own link in place of the deck's folder to another user's folder", Plant::eOwnDeckLink,
         false, true},
        {"an own link in place of the deck's folder into another user's folder, ending in /.",
         Plant::eOwnDeckLinkDot, false, true},
    };
    for (const Run& run : runs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(run.exporter.name + " exporting, " + c.what);
            const Account& exporter = run.exporter;
            TempDir dir;
            ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
            // The exporter's own files, outside the chosen folder.
            const fs::path home = dir / "home";
            const fs::path secret = home / "secret.txt";
            WriteAll(secret, "earlier secret");
            ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
            ASSERT_EQ(::chown(home.c_str(), exporter.uid, exporter.gid), 0);
            ASSERT_EQ(::chmod(secret.c_str(), 0640), 0);
            const gid_t secretGroup = exporter.uid == 0 ? 42 : exporter.gid;  // root:shadow
            ASSERT_EQ(::chown(secret.c_str(), exporter.uid, secretGroup), 0);
            // The exported slides and the log, the exporter's.
            const fs::path temp = dir / "temp";
            WriteAll(temp / "Deck" / "slide1.jpg", "new picture");
            const fs::path logs = dir / "logs";
            fs::create_directories(logs);
            for (const fs::path& path : {temp, temp / "Deck", temp / "Deck" / "slide1.jpg", logs}) {
                ASSERT_EQ(::chown(path.c_str(), exporter.uid, exporter.gid), 0);
            }
            // The chosen folder, where everyone may add files; the deck's folder is one an
            // earlier export left for everyone to add to, unless the other user made it.
            const fs::path shared = dir / "shared";
            const fs::path deck = shared / "Deck";
            fs::create_directories(shared);
            ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
            if (c.plant != Plant::eDeckLink && c.plant != Plant::eDeckFolder &&
                c.plant != Plant::eOwnDeckLink && c.plant != Plant::eOwnDeckLinkDot) {
                fs::create_directories(deck);
                ASSERT_EQ(::chmod(deck.c_str(), 01777), 0);
                ASSERT_EQ(::chown(deck.c_str(), exporter.uid, exporter.gid), 0);
            }
            const auto own = [&](const fs::path& target, const fs::path& link) {
                ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
                ASSERT_EQ(::lchown(link.c_str(), exporter.uid, exporter.gid), 0);
            };
            const auto planted = [&](std::vector<std::string> argv) {
                ASSERT_EQ(RunAs(run.planter, std::move(argv)), 0);
            };
            const fs::path slide = deck / "slide1.jpg";
            fs::path named = slide;  // the link or folder the failure must name
            switch (c.plant) {
                case Plant::eLinkToFile:
                    planted({"ln", "-s", secret, slide});
                    break;
                case Plant::eDanglingLink:
                    planted({"ln", "-s", home / "new.txt", slide});
                    break;
                case Plant::eDeckLink:
                    planted({"ln", "-s", home, deck});
                    named = deck;
                    break;
                case Plant::eDeckFolder:
                    planted({"mkdir", "-m", "0777", deck});
                    named = deck;
                    break;
                case Plant::eMixedChain:
                    own("hop.jpg", slide);
                    planted({"ln", "-s", secret, deck / "hop.jpg"});
                    named = deck / "hop.jpg";
                    break;
                case Plant::eThroughFolderLink:
                    planted({"ln", "-s", home, deck / "sub"});
                    own("sub/secret.txt", slide);
                    named = deck / "sub";
                    break;
                case Plant::eOwnDanglingLink:
                    own(home / "new.txt", slide);
                    break;
                case Plant::eSecondName:
                    // As another user may where hard links are not restricted
                    // (fs.protected_hardlinks off): root stands in for them here.
                    own(secret, home / "pointer");
                    ASSERT_EQ(::link((home / "pointer").c_str(), slide.c_str()), 0);
                    break;
                case Plant::eOwnChain:
                    own("hop.jpg", slide);
                    own(secret, deck / "hop.jpg");
                    break;
                case Plant::eThroughRootsLink:
                    // As system links on the way are (/var/run to /run).
                    ASSERT_EQ(::symlink(home.c_str(), (dir / "system").c_str()), 0);
                    own(dir / "system" / "secret.txt", slide);
                    break;
                case Plant::eOwnDeckLink:
                    planted({"mkdir", "-m", "0777", shared / "theirs"});
                    own("theirs", deck);
                    named = shared / "theirs";
                    break;
                case Plant::eOwnDeckLinkDot:
                    planted({"mkdir", "-m", "0777", shared / "theirs"});
                    own("theirs/.", deck);
                    named = shared / "theirs" / ".";
                    break;
            }
            if (HasFatalFailure()) {
                return;
            }
            auto expected = Snapshot(dir.path(), {"shared", "logs"});
            const auto inChosenBefore = Snapshot(shared);

            const fs::path log = logs / "Slidepress.log";
            const int result = RunAs(exporter, {SP_LOCAL_COPY, temp, shared, "Deck", log});

            EXPECT_EQ(result, c.copied ? 0 : 23);
            if (c.copied) {
                // The picture the chain leads to is replaced, keeping its mode and owner.
                std::string& entry = expected["home/secret.txt"];
                entry.replace(entry.find("earlier secret"), std::string::npos, "new picture");
            }
            EXPECT_EQ(Snapshot(dir.path(), {"shared", "logs"}), expected)
                << "outside the chosen folder";
            EXPECT_EQ(Snapshot(shared), inChosenBefore)
                << "in the chosen folder: links stay links, no temporary is left, nothing is "
                   "written into another user's folder";
            const std::string failure = LineWith(ReadAll(log), "SHFileOperationW() failed.");
            if (!c.copied) {
                EXPECT_NE(failure.find(named.string() + ": "), std::string::npos) << failure;
                if (c.othersNamed) {
                    EXPECT_NE(failure.find(" " + run.planter.name + " "), std::string::npos)
                        << failure;
                }
            } else {
                EXPECT_EQ(failure, "");
            }
        }
    }
}
