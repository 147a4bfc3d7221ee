/*
 * Tests the free file helpers of FileUtility against a temporary folder: checks for files and
 * folders, creating folder trees, listing and sizing folders, deleting trees, moving files,
 * reading files into caller buffers, and writing ANSI, UTF-16LE and raw files. The TempFolder
 * fixture gives wide paths through operator/ for the helpers and native paths for std::filesystem
 * and POSIX checks. Listing, sizing and deletion do not follow symbolic links. Whole-file writers
 * replace the target through a temporary file, so a failed write keeps the old content, and new
 * folders get mode 0700 and new files 0600 whatever the umask. The last test mounts a store that
 * reports a full disk only at close().
 */
#include "common/util/FileUtility.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "TempFolder.h"
#include "tests/support/FileModes.h"
#include "tests/support/WriteBehindFs.h"

namespace tavex::common {
namespace {

namespace fs = std::filesystem;

// Listing order is unspecified, so results are sorted before they are compared.
std::vector<std::wstring> Sorted(std::vector<std::wstring> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class FileUtilityTest : public ::testing::Test {
protected:
    TempFolder dir;
};

TEST_F(FileUtilityTest, ExistenceDistinguishesFilesAndFolders) {
    WriteBytes(dir.native("f"), "x");
    fs::create_directory(dir.native("d"));
    EXPECT_TRUE(FileExists(dir / "f"));
    EXPECT_FALSE(FolderExists(dir / "f"));
    EXPECT_TRUE(FolderExists(dir / "d"));
    EXPECT_FALSE(FileExists(dir / "d"));
    EXPECT_FALSE(FileExists(dir / "missing"));
    EXPECT_FALSE(FolderExists(dir / "missing"));
    // An empty path counts as neither a file nor a folder.
    EXPECT_FALSE(FileExists(L""));
    EXPECT_FALSE(FolderExists(L""));
}

TEST_F(FileUtilityTest, CreateFolderTreeCreatesEveryLevel) {
    EXPECT_TRUE(CreateFolderTree(dir / "a/b/c"));
    EXPECT_TRUE(fs::is_directory(dir.native("a/b/c")));
    EXPECT_TRUE(CreateFolderTree(dir / "a/b/c"));   // already there
    EXPECT_TRUE(CreateFolderTree(dir / "a/x/y/"));  // trailing separator
    EXPECT_TRUE(fs::is_directory(dir.native("a/x/y")));
}

TEST_F(FileUtilityTest, CreateFolderTreeFailsOverAFile) {
    WriteBytes(dir.native("file"), "x");
    // A regular file in the way makes the call fail, both at that path and for any path below it.
    EXPECT_FALSE(CreateFolderTree(dir / "file"));
    EXPECT_FALSE(CreateFolderTree(dir / "file/sub"));
}

TEST_F(FileUtilityTest, EnsureParentFolder) {
    EXPECT_TRUE(EnsureParentFolder(dir / "p/q/file.txt"));
    EXPECT_TRUE(fs::is_directory(dir.native("p/q")));
    // Only the parent folders are created, not the file itself.
    EXPECT_FALSE(fs::exists(dir.native("p/q/file.txt")));
    WriteBytes(dir.native("plain"), "x");
    EXPECT_FALSE(EnsureParentFolder(dir / "plain/file.txt"));
}

TEST_F(FileUtilityTest, ListingShowsNamesWithoutFollowingLinks) {
    fs::create_directories(dir.native("top/s1/deep"));
    fs::create_directory(dir.native("top/s2"));
    WriteBytes(dir.native("top/a"), "1");
    WriteBytes(dir.native("top/b"), "22");
    fs::create_directory_symlink(dir.native("top/s1"), dir.native("top/linkdir"));
    fs::create_symlink(dir.native("top/a"), dir.native("top/linkfile"));
    // Neither the directory link nor the file link appears in either list, and only direct
    // children are listed, so s1/deep is not.
    EXPECT_EQ(Sorted(ListSubfolders(dir / "top")), (std::vector<std::wstring>{L"s1", L"s2"}));
    EXPECT_EQ(Sorted(ListFiles(dir / "top")), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_TRUE(ListSubfolders(dir / "missing").empty());
    EXPECT_TRUE(ListFiles(dir / "missing").empty());
}

TEST_F(FileUtilityTest, FolderSizeCountsEveryDepthButNotLinkedData) {
    fs::create_directories(dir.native("top/s/t"));
    WriteBytes(dir.native("top/a"), std::string(100, 'a'));
    WriteBytes(dir.native("top/s/b"), std::string(20, 'b'));
    WriteBytes(dir.native("top/s/t/c"), std::string(3, 'c'));
    WriteBytes(dir.native("outside"), std::string(5000, 'o'));
    fs::create_symlink(dir.native("outside"), dir.native("top/link"));
    fs::create_directory_symlink(dir.path(), dir.native("top/s/loop"));
    // 100 + 20 + 3 = 123 bytes. The 5000-byte file reached through a link is not counted, and the
    // loop link back to the whole temporary folder is not followed.
    EXPECT_EQ(GetFolderSize(dir / "top"), 123u);
    EXPECT_EQ(GetFolderSize(dir / "missing"), 0u);
}

TEST_F(FileUtilityTest, DeleteFolderTreeRemovesLinksButNotTheirTargets) {
    fs::create_directories(dir.native("keep/inner"));
    WriteBytes(dir.native("keep/inner/precious"), "data");
    fs::create_directories(dir.native("gone/s/t"));
    WriteBytes(dir.native("gone/a"), "1");
    WriteBytes(dir.native("gone/s/t/b"), "2");
    fs::create_directory_symlink(dir.native("keep"), dir.native("gone/s/linkdir"));
    fs::create_symlink(dir.native("keep/inner/precious"), dir.native("gone/linkfile"));
    // The links inside the tree are removed as links, so the data they point to in keep survives.
    DeleteFolderTree(dir / "gone");
    EXPECT_FALSE(fs::exists(dir.native("gone")));
    EXPECT_EQ(ReadBytes(dir.native("keep/inner/precious")), "data");

    // A link given as the folder itself is not followed either.
    fs::create_directory_symlink(dir.native("keep"), dir.native("alias"));
    // A link given as the folder itself is not followed either.
    DeleteFolderTree(dir / "alias");
    EXPECT_EQ(ReadBytes(dir.native("keep/inner/precious")), "data");
    DeleteFolderTree(dir / "missing");  // harmless
}

TEST_F(FileUtilityTest, MoveFileToReplacesDestinationAndCreatesItsFolder) {
    WriteBytes(dir.native("src.log"), "new");
    fs::create_directory(dir.native("dst"));
    WriteBytes(dir.native("dst/app.log"), "old content");
    // An existing destination file is replaced by the moved file.
    EXPECT_TRUE(MoveFileTo(dir / "src.log", dir / "dst/app.log"));
    EXPECT_FALSE(fs::exists(dir.native("src.log")));
    EXPECT_EQ(ReadBytes(dir.native("dst/app.log")), "new");

    WriteBytes(dir.native("src2"), "x");
    // Missing destination folders are created first.
    EXPECT_TRUE(MoveFileTo(dir / "src2", dir / "n1/n2/moved"));
    EXPECT_EQ(ReadBytes(dir.native("n1/n2/moved")), "x");

    // A missing source fails, and no destination is created.
    EXPECT_FALSE(MoveFileTo(dir / "missing", dir / "dst/other"));
    EXPECT_FALSE(fs::exists(dir.native("dst/other")));
}

TEST_F(FileUtilityTest, MoveFileToAnotherFileSystemKeepsBytesAndTime) {
    // /dev/shm is a different file system from the temporary folder on most machines.
    TempFolder other;
    // mkdtemp replaces the X characters to make a unique folder under /dev/shm.
    std::string shm = "/dev/shm/skv_util_XXXXXX";
    if (!fs::is_directory("/dev/shm") || ::mkdtemp(shm.data()) == nullptr) {
        GTEST_SKIP() << "no second file system";
    }
    struct stat a {
    }, b{};
    ::stat(dir.path().c_str(), &a);
    ::stat(shm.c_str(), &b);
    // Equal st_dev means the same file system, so a move there would not cross file systems and
    // the test is skipped.
    if (a.st_dev == b.st_dev) {
        fs::remove_all(shm);
        GTEST_SKIP() << "no second file system";
    }
    WriteBytes(dir.native("f"), std::string(70000, 'z'));
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(48);
    // The modification time is set 48 hours back, so the check below shows the time was carried
    // over rather than set to the moment of the move.
    fs::last_write_time(dir.native("f"), stamp);
    const std::wstring target = fs::path(shm + "/sub/f").wstring();
    EXPECT_TRUE(MoveFileTo(dir / "f", target));
    EXPECT_FALSE(fs::exists(dir.native("f")));
    EXPECT_EQ(ReadBytes(shm + "/sub/f"), std::string(70000, 'z'));
    EXPECT_EQ(fs::last_write_time(shm + "/sub/f"), stamp);
    fs::remove_all(shm);
}

TEST_F(FileUtilityTest, ReadUtf16FileReportsUnitsAndNeedsRoomForATerminator) {
    WriteBytes(dir.native("ten"), std::string("\xFF\xFE"
                                              "a\0b\0c\0d\0",
                                              10));
    std::size_t capacity = 0;
    // The file has 10 bytes, 5 units counting the mark. A size query with a null buffer returns
    // false and stores that count.
    EXPECT_FALSE(ReadUtf16File(dir / "ten", nullptr, capacity));
    EXPECT_EQ(capacity, 5u);

    char16_t buffer[8] = {};
    capacity = 5;
    // Five units leave no room for the terminator, so the call fails and the buffer stays
    // untouched.
    EXPECT_FALSE(ReadUtf16File(dir / "ten", buffer, capacity));
    EXPECT_EQ(buffer[0], 0);
    capacity = 6;
    EXPECT_TRUE(ReadUtf16File(dir / "ten", buffer, capacity));
    // With room for 6, the call succeeds and capacity comes back as the 5 units read. The
    // byte-order mark is part of the result.
    EXPECT_EQ(capacity, 5u);
    EXPECT_EQ(std::u16string(buffer, 5), std::u16string(u"\xFEFF"
                                                        u"abcd"));

    capacity = 99;
    EXPECT_FALSE(ReadUtf16File(dir / "missing", nullptr, capacity));
    // A missing file fails and leaves capacity as it was.
    EXPECT_EQ(capacity, 99u);
    EXPECT_FALSE(ReadUtf16File(dir.wpath(), nullptr, capacity));  // a folder
}

TEST_F(FileUtilityTest, ReadFileBytes) {
    WriteBytes(dir.native("bin"), std::string("\x00\x01\x02", 3));
    std::size_t capacity = 0;
    EXPECT_FALSE(ReadFileBytes(dir / "bin", nullptr, capacity));
    EXPECT_EQ(capacity, 3u);
    std::uint8_t buffer[4] = {};
    capacity = 4;
    EXPECT_TRUE(ReadFileBytes(dir / "bin", buffer, capacity));
    EXPECT_EQ(buffer[2], 2);

    WriteBytes(dir.native("empty"), "");
    capacity = 7;
    // An empty file also returns false, but sets capacity to 0, which tells it apart from a
    // missing file.
    EXPECT_FALSE(ReadFileBytes(dir / "empty", nullptr, capacity));
    EXPECT_EQ(capacity, 0u);

    // A FIFO is no file to read: no hang waiting for a writer.
    ASSERT_EQ(::mkfifo(dir.native("fifo").c_str(), 0600), 0);
    capacity = 7;
    // Opening a FIFO for reading would block until a writer appears; here the call just fails,
    // with capacity unchanged.
    EXPECT_FALSE(ReadFileBytes(dir / "fifo", nullptr, capacity));
    EXPECT_EQ(capacity, 7u);
}

TEST_F(FileUtilityTest, Utf16TextFilesHaveOneBomAndCrLf) {
    const std::wstring path = dir / "log/app.log";
    // The first append creates the log folder and writes the byte-order mark. Later appends add no
    // second mark.
    EXPECT_TRUE(AppendUtf16Text(path, L"ab\n"));
    EXPECT_TRUE(AppendUtf16Text(path, L"\x00E9\U0001F600\n"));
    // 2 mark bytes + 8 for "ab\r\n" + 2 for é + 4 for the surrogate pair of U+1F600 + 4 for the
    // final \r\n = 20 bytes.
    EXPECT_EQ(ReadBytes(dir.native("log/app.log")), std::string("\xFF\xFE"
                                                                "a\0b\0\r\0\n\0"
                                                                "\xE9\0"
                                                                "\x3D\xD8\x00\xDE"
                                                                "\r\0\n\0",
                                                                20));

    // WriteUtf16Text replaces the whole file, again starting with the mark.
    EXPECT_TRUE(WriteUtf16Text(path, L"x\n"));
    EXPECT_EQ(ReadBytes(dir.native("log/app.log")), std::string("\xFF\xFE"
                                                                "x\0\r\0\n\0",
                                                                8));

    EXPECT_FALSE(AppendUtf16Text(path, nullptr));
    EXPECT_FALSE(WriteUtf16Text(path, nullptr));
    // Empty text still gives a file that holds just the mark, in a newly created folder.
    EXPECT_TRUE(WriteUtf16Text(dir / "new/empty.log", L""));
    EXPECT_EQ(ReadBytes(dir.native("new/empty.log")), "\xFF\xFE");
}

TEST_F(FileUtilityTest, Utf16TextIsReadByFileAndIconv) {
    const std::wstring text = L"Logging Start !\n\x65E5\x672C\x8A9E caf\x00E9\n";
    ASSERT_TRUE(WriteUtf16Text(dir / "u.log", text.c_str()));
    FILE* pipe = ::popen(("file -b '" + dir.native("u.log") + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char description[256] = {};
    const std::size_t got = std::fread(description, 1, sizeof description - 1, pipe);
    ::pclose(pipe);
    EXPECT_NE(std::string(description, got).find("UTF-16, little-endian"), std::string::npos)
        << description;
    EXPECT_NE(std::string(description, got).find("CRLF"), std::string::npos) << description;
    const std::string command =
        "iconv -f UTF-16 -t UTF-8 '" + dir.native("u.log") + "' > '" + dir.native("u.txt") + "'";
    // iconv uses the mark to read the file as little-endian, and the UTF-8 result keeps the CRLF
    // line ends.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadBytes(dir.native("u.txt")),
              "Logging Start !\r\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E caf\xC3\xA9\r\n");
}

TEST_F(FileUtilityTest, WritersReplaceWholeFiles) {
    const std::wstring path = dir / "s/settings.json";
    EXPECT_TRUE(WriteAnsiText(path, "line1\nline2"));
    // WriteAnsiText turns each \n into \r\n.
    EXPECT_EQ(ReadBytes(dir.native("s/settings.json")), "line1\r\nline2");
    EXPECT_TRUE(WriteAnsiText(path, "{}"));
    // A shorter text replaces the file entirely, leaving no tail of the earlier content.
    EXPECT_EQ(ReadBytes(dir.native("s/settings.json")), "{}");
    const std::uint8_t bytes[] = {0x00, 0x0A, 0xFF};
    // WriteFileBytes writes bytes as given; the 0x0A is not turned into CRLF.
    EXPECT_TRUE(WriteFileBytes(path, bytes, sizeof bytes));
    EXPECT_EQ(ReadBytes(dir.native("s/settings.json")), std::string("\x00\x0A\xFF", 3));
    // A null buffer with length 0 leaves an empty file.
    EXPECT_TRUE(WriteFileBytes(path, nullptr, 0));
    EXPECT_EQ(ReadBytes(dir.native("s/settings.json")), "");
    EXPECT_FALSE(WriteAnsiText(path, nullptr));
    // No temporary file is left beside the target.
    EXPECT_EQ(ListFiles(dir / "s"), std::vector<std::wstring>{L"settings.json"});
}

TEST_F(FileUtilityTest, WritersKeepTheFileMode) {
    WriteBytes(dir.native("m"), "old");
    // The file mode is narrowed to 0600 first. Replacing the file through a temporary file must
    // carry that mode over.
    fs::permissions(dir.native("m"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(WriteAnsiText(dir / "m", "new"));
    EXPECT_EQ(fs::status(dir.native("m")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FileUtilityTest, NewFoldersAndFilesAreTheUsersOwnWhateverTheMask) {
    // std::to_string prints the mask in decimal, so 0022 names the folder u18 and 0077 names it
    // u63; the names only need to differ per pass.
    for (const mode_t mask : {0000, 0022, 0077}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        skvtest::ScopedUmask scoped(mask);
        const std::string top = "u" + std::to_string(mask);
        EXPECT_TRUE(CreateFolderTree(dir / (top + "/config/Tavex/Skyvane/log")));
        const std::uint8_t bytes[] = {1, 2, 3};
        EXPECT_TRUE(WriteAnsiText(dir / (top + "/settings/user_settings.json"), "{}"));
        EXPECT_TRUE(WriteUtf16Text(dir / (top + "/log/trimmed.log"), L"x\n"));
        EXPECT_TRUE(AppendUtf16Text(dir / (top + "/log/new/app.log"), L"x\n"));
        EXPECT_TRUE(WriteFileBytes(dir / (top + "/log/encrypted.log"), bytes, sizeof bytes));
        EXPECT_TRUE(MoveFileTo(dir / (top + "/log/trimmed.log"), dir / (top + "/log/1/a.log")));
        // Every folder level created by these calls is 0700, including the top folder (the empty
        // suffix) and the folder that MoveFileTo created.
        for (const char* folder :
             {"", "/config", "/config/Tavex", "/config/Tavex/Skyvane", "/config/Tavex/Skyvane/log",
              "/settings", "/log", "/log/new", "/log/1"}) {
            EXPECT_EQ(skvtest::ModeOf(dir.native(top + folder)), 0700) << folder;
        }
        // Files written, appended or moved are 0600 under every mask.
        for (const char* file : {"/settings/user_settings.json", "/log/new/app.log",
                                 "/log/encrypted.log", "/log/1/a.log"}) {
            EXPECT_EQ(skvtest::ModeOf(dir.native(top + file)), 0600) << file;
        }
    }
}

TEST_F(FileUtilityTest, ExistingFoldersAndAppendedFilesKeepTheirModes) {
    skvtest::ScopedUmask scoped(0022);
    fs::create_directory(dir.native("shared"));
    ::chmod(dir.native("shared").c_str(), 0755);
    // Creating a folder inside an existing one leaves the existing folder's 0755 alone, while the
    // new level gets 0700.
    EXPECT_TRUE(CreateFolderTree(dir / "shared/own"));
    EXPECT_EQ(skvtest::ModeOf(dir.native("shared")), 0755);
    EXPECT_EQ(skvtest::ModeOf(dir.native("shared/own")), 0700);

    WriteBytes(dir.native("shared/old.log"), "");
    ::chmod(dir.native("shared/old.log").c_str(), 0644);
    // Appending to an existing 0644 file does not change its mode.
    EXPECT_TRUE(AppendUtf16Text(dir / "shared/old.log", L"x"));
    EXPECT_EQ(skvtest::ModeOf(dir.native("shared/old.log")), 0644);
}

TEST_F(FileUtilityTest, FailedWriteLeavesTheOldFile) {
    // The parent is a regular file: nothing can be written below it.
    WriteBytes(dir.native("parent"), "parent bytes");
    // Neither writer can create anything below a regular file, and the file keeps its bytes.
    EXPECT_FALSE(WriteAnsiText(dir / "parent/child.json", "{}"));
    EXPECT_FALSE(AppendUtf16Text(dir / "parent/child.log", L"x"));
    EXPECT_EQ(ReadBytes(dir.native("parent")), "parent bytes");

    // The target is a folder: the rename fails and the temporary file goes away.
    fs::create_directory(dir.native("folder"));
    EXPECT_FALSE(WriteAnsiText(dir / "folder", "{}"));
    EXPECT_TRUE(fs::is_directory(dir.native("folder")));
    // ListFiles excludes the folder, so "parent" being the only file shows that no temporary file
    // was left behind.
    EXPECT_EQ(ListFiles(dir.wpath()), std::vector<std::wstring>{L"parent"});
}

// On a file system that stores a file when it is closed, a full store shows only as the
// error of close(): every writer reports it, and the file keeps what it held.
TEST(FileUtilityFullStore, AWriteRefusedAtCloseFailsAndKeepsTheOldFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounts need root";
    }
    if (!fs::exists("/dev/fuse")) {
        GTEST_SKIP() << "no /dev/fuse";
    }
    // A whole page of the store: an append needs a page more.
    std::string old = "{\"saved\": \"\"}";
    // The old content is 13 characters; 4083 'b' characters inserted between the empty quotes make
    // it exactly 4096 bytes.
    old.insert(old.size() - 2, std::string(4096 - old.size(), 'b'));
    const std::string more(40000, 'n');
    const std::uint8_t bytes[] = {1, 2, 3};
    struct Writer {
        const char* name;
        std::function<bool(const std::wstring&)> write;
    };
    const Writer writers[] = {
        {"WriteAnsiText",
         [&](const std::wstring& path) { return WriteAnsiText(path, more.c_str()); }},
        {"WriteFileBytes",
         [&](const std::wstring& path) { return WriteFileBytes(path, bytes, sizeof bytes); }},
        {"WriteUtf16Text", [](const std::wstring& path) { return WriteUtf16Text(path, L"x"); }},
        {"AppendUtf16Text", [](const std::wstring& path) { return AppendUtf16Text(path, L"x"); }},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        skvtest::WriteBehindFs store("256k");
        // An empty problem text means the store was mounted and can be used.
        ASSERT_EQ(store.Problem(), "");
        const std::wstring path = (store.Mount() / "user_settings.json").wstring();
        ASSERT_TRUE(WriteAnsiText(path, old.c_str()));
        ASSERT_TRUE(ReadBytes((store.Store() / "user_settings.json").string()) == old);
        // From here the store has no free space, so the next write can only fail when the file is
        // closed.
        ASSERT_TRUE(store.FillStore());

        // Each writer must return false, and the stored file must still hold the old 4096 bytes.
        EXPECT_FALSE(writer.write(path));
        const std::string kept = ReadBytes((store.Store() / "user_settings.json").string());
        EXPECT_TRUE(kept == old) << "the file holds " << kept.size() << " bytes, not the "
                                 << old.size() << " it held";
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(store.Store())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        // Only the filler and the settings file are left in the store, with no temporary file.
        EXPECT_EQ(names, (std::vector<std::string>{".filler", "user_settings.json"}));
    }
}

}  // namespace
}  // namespace tavex::common
