/*
 * Tests the file utility's path queries and its recursive listing on real temporary folders.
 * ListFiles appends to the caller's two vectors instead of replacing them, pairing each regular
 * file with its containing folder written with a trailing slash. The tests therefore read files
 * and folders side by side, index by index.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/brindle/FileUtility.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempFiles.h"

namespace tavex::brindle::common {
namespace {

using TempDir = skvtest::TempFolder;
using skvtest::WriteText;
using ::testing::UnorderedElementsAre;

TEST(FileUtilityTest, ExistsAndIsDirectory) {
    TempDir dir;
    WriteText(dir / "file", "x");
    const struct {
        std::filesystem::path path;
        bool exists;
        bool isDirectory;
    } cases[] = {
        {dir.path(), true, true},
        {dir / "file", true, false},
        {dir / "missing", false, false},  // a path that cannot be read is no folder
        {dir / "file" / "below", false, false},
    };
    CFileUtilityImpl utility;
    for (const auto& c : cases) {
        const std::wstring path = c.path.wstring();
        EXPECT_EQ(utility.Exists(path.c_str()), c.exists) << c.path;
        EXPECT_EQ(utility.IsDirectory(path.c_str()), c.isDirectory) << c.path;
    }
}

TEST(FileUtilityTest, ListsEveryFileWithItsFolder) {
    TempDir dir;
    const std::wstring root = (dir / "root").wstring();
    WriteText(dir / "root" / "a", "1");
    WriteText(dir / "root" / "b", "2");
    WriteText(dir / "root" / "s" / "c", "3");
    WriteText(dir / "outside" / "secret", "4");
    std::filesystem::create_directories(dir / "root" / "empty");
    // Links are neither listed nor followed.
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "root" / "dirlink").c_str()), 0);
    ASSERT_EQ(symlink((dir / "outside" / "secret").c_str(), (dir / "root" / "filelink").c_str()),
              0);

    // The pre-filled entries show that ListFiles appends. Empty folders contribute nothing, and
    // each folder ends with a slash.
    std::vector<std::wstring> files = {L"kept"}, folders = {L"kept/"};
    CFileUtilityImpl utility;
    ASSERT_TRUE(utility.ListFiles(root.c_str(), files, folders));
    ASSERT_EQ(files.size(), folders.size());
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    for (std::size_t i = 0; i < files.size(); ++i)
        pairs.emplace_back(files[i], folders[i]);
    EXPECT_THAT(pairs,
                UnorderedElementsAre(std::pair<std::wstring, std::wstring>{L"kept", L"kept/"},
                                     std::pair{root + L"/a", root + L"/"},
                                     std::pair{root + L"/b", root + L"/"},
                                     std::pair{root + L"/s/c", root + L"/s/"}));
}

// A failed listing must leave both vectors as they were, here empty.
TEST(FileUtilityTest, ListingMissingFolderFailsAndAddsNothing) {
    TempDir dir;
    std::vector<std::wstring> files, folders;
    CFileUtilityImpl utility;
    const std::wstring missing = (dir / "missing").wstring();
    EXPECT_FALSE(utility.ListFiles(missing.c_str(), files, folders));
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(folders.empty());
}

}  // namespace
}  // namespace tavex::brindle::common
