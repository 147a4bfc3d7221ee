/*
 * Tests the writing of desktop entries. QuoteExecArgument must apply both escape layers, and
 * FormatDesktopEntry must produce exact text that desktop-file-validate accepts, even for awkward
 * folders. WriteExecutableFile must create missing folders, replace the whole file with mode 0755
 * and leave no other file behind. It must also fail when the folder cannot be made or when the
 * store refuses the data at close, keeping the old file. That last test needs root and /dev/fuse
 * and is skipped otherwise.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/Process.h"
#include "platform/shell/DesktopEntry.h"
#include "tests/support/TempFiles.h"
#include "tests/support/WriteBehindFs.h"

namespace tavex::platform::shell {
namespace {

using namespace std::chrono_literals;
using skvtest::ReadText;
using skvtest::TempFolder;

// Runs desktop-file-validate on the file; its exit status and what it printed.
std::pair<int, std::string> Validate(const std::filesystem::path& file) {
    ::platform::process::RunOptions options;
    // The tool gets 30 s and up to 65536 bytes of captured output; a tool that did not start or
    // that timed out is reported as status -1.
    options.timeLimit = 30s;
    options.captureStdout = true;
    options.outputLimit = 65536;
    auto result = ::platform::process::DefaultProcessRunner().Run(
        {"desktop-file-validate", file.native()}, options);
    if (!result.started) {
        return {-1, "desktop-file-validate did not start"};
    }
    return {result.timedOut ? -1 : result.exitCode, result.output};
}

TEST(DesktopEntry, ExecQuotingFollowsBothEscapeLayers) {
    struct Case {
        std::string path;
        std::string exec;
    };
    // The Exec layer wraps the path in double quotes and puts a backslash before ", $, ` and \;
    // the string layer then doubles each backslash. So /a"q becomes "/a\\"q, a single backslash
    // ends up as four, % becomes %%, and a newline becomes the two characters \n.
    const Case cases[] = {
        {"/opt/Skyvane", "\"/opt/Skyvane\""},
        {"/a b/Slidepress", "\"/a b/Slidepress\""},
        {"/a\"q/$x/`c`", "\"/a\\\\\"q/\\\\$x/\\\\`c\\\\`\""},
        {"/back\\slash", "\"/back\\\\\\\\slash\""},
        {"/100%/p", "\"/100%%/p\""},
        {"/new\nline", "\"/new\\nline\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteExecArgument(c.path), c.exec) << c.path;
    }
}

TEST(DesktopEntry, ShortcutsWithAwkwardPathsPassTheValidator) {
    TempFolder temp;
    const std::string folders[] = {"/tmp/My Programs/TAVEX Slidepress Kelda",
                                   "/tmp/Ordner für Programme", "/tmp/odd \"$`\\% chars",
                                   "/tmp/保存"};
    for (const auto& folder : folders) {
        const DesktopShortcut shortcut{"Slidepress", folder + "/Slidepress", folder + "/",
                                       "application-x-executable"};
        const auto file = temp.path() / "Slidepress.desktop";
        ASSERT_TRUE(WriteExecutableFile(file, FormatDesktopEntry(shortcut)));
        const auto [status, output] = Validate(file);
        EXPECT_EQ(status, 0) << folder << "\n" << output << ReadText(file);
        // The validator may exit 0 and still print errors, so its output is checked for the word
        // too.
        EXPECT_EQ(output.find("error"), std::string::npos) << output;
    }
}

TEST(DesktopEntry, EntryHoldsTheShortcutsKeys) {
    const DesktopShortcut shortcut{"Skyvane", "/home/u/apps/Skyvane", "/home/u/apps/",
                                   "application-x-executable"};
    // Exec is quoted even for a path without spaces, while Path is written as it stands.
    EXPECT_EQ(FormatDesktopEntry(shortcut),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Skyvane\n"
              "Exec=\"/home/u/apps/Skyvane\"\n"
              "Path=/home/u/apps/\n"
              "Icon=application-x-executable\n"
              "Terminal=false\n");
}

TEST(DesktopEntry, WriteReplacesWholeFileExecutableAndLeavesNoTemporary) {
    TempFolder temp;
    // The Desktop folder does not exist yet, so the first write must create it.
    const auto file = temp.path() / "Desktop" / "Skyvane.desktop";  // folder is missing
    ASSERT_TRUE(WriteExecutableFile(file, "a much longer first version\n"));
    // The second text is shorter than the first, so it can equal "second\n" only if the whole file
    // was replaced rather than overwritten in place.
    ASSERT_TRUE(WriteExecutableFile(file, "second\n"));
    EXPECT_EQ(ReadText(file), "second\n");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(file.parent_path())) {
        ++entries;
    }
    // One entry in the folder means no temporary file was left beside the entry.
    EXPECT_EQ(entries, 1u);
}

TEST(DesktopEntry, WriteFailsWhenFolderCannotBeMade) {
    TempFolder temp;
    // A plain file sits where a folder is needed, so the folder cannot be made and the write must
    // fail.
    skvtest::WriteText(temp.path() / "plain", "a file, not a folder");
    EXPECT_FALSE(WriteExecutableFile(temp.path() / "plain" / "x.desktop", "x"));
}

TEST(DesktopEntry, AWriteRefusedAtCloseFailsAndKeepsTheOldFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounts need root";
    }
    if (!std::filesystem::exists("/dev/fuse")) {
        GTEST_SKIP() << "no /dev/fuse";
    }
    // A file system that stores a file when it is closed: a full store shows only there.
    skvtest::WriteBehindFs store("256k");
    ASSERT_EQ(store.Problem(), "");
    ASSERT_TRUE(WriteExecutableFile(store.Mount() / "Skyvane.desktop", "first\n"));
    // With the store full, the new data can only be refused when the file is closed, so this
    // checks that a failure at close is reported.
    ASSERT_TRUE(store.FillStore());
    EXPECT_FALSE(WriteExecutableFile(store.Mount() / "Skyvane.desktop", "second\n"));
    EXPECT_EQ(ReadText(store.Store() / "Skyvane.desktop"), "first\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(store.Store())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Only the filler and the old entry remain in the store, so the failed write left no temporary
    // file behind.
    EXPECT_EQ(names, (std::vector<std::string>{".filler", "Skyvane.desktop"}));
}

}  // namespace
}  // namespace tavex::platform::shell
