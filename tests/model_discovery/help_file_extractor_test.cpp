// Help extraction: the cabinet the build made, what a run unpacks, keeps and replaces, and
// how each failure ends a run without touching anything but its own temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "model/discovery/HelpFileExtractor.h"
#include "resources/help/HelpResource.h"
#include "tests/model_discovery/SettingsTestSupport.h"

namespace tavex::pathwick::model {
namespace {

namespace fs = skvtest::fs;
using skvtest::ReadText;
using skvtest::WriteText;

// Both the cabinet and every unpacked help folder must hold exactly these eight language folders.
const std::vector<std::string> kLanguages = {"de", "en", "es", "fr", "it", "ja", "nl", "zh"};

// Lists every file and folder under `folder`, recursively and relative to it, so a test can
// compare a whole tree as one set.
std::set<fs::path> Entries(const fs::path& folder) {
    std::set<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries.insert(fs::relative(entry.path(), folder));
    return entries;
}

class HelpFileExtractorTest : public skvtest::SettingsFolderTest {
protected:
    // The folder `TMPDIR` points at is created up front, so the extractor's temporary folder lands
    // where the tests can inspect it.
    HelpFileExtractorTest() { fs::create_directories(Temp()); }

    fs::path Temp() const { return AppData() / "tmp"; }
    // `Start` followed by `Wait` runs one extraction to its end before the caller checks the
    // result. When no finder is given, the run still unpacks the real pages, as the first-run test
    // shows.
    void Extract(bool force, CHelpFileExtractor::ResourceFinder finder = {}) {
        CHelpFileExtractor extractor(std::move(finder));
        extractor.Start(force);
        extractor.Wait();
    }

    skvtest::ScopedEnv m_tmpdir{"TMPDIR", (AppData() / "tmp").string()};
};

TEST(HelpCabinetTest, BuiltCabinetHoldsBothPagesOfEveryLanguage) {
    int status = -1;
    const std::string listing =
        skvtest::ShellOutput("cabextract -l " + skvtest::Quoted(SKV_HELP_CABINET), &status);
    ASSERT_EQ(status, 0) << listing;
    // Entry lines end with " | <name>".
    std::set<std::string> names;
    std::set<std::string> folders;
    std::size_t start = 0;
    while (start < listing.size()) {
        // `find` returns `npos` on a last line that has no newline, so `min` clamps `end` to the
        // listing's size.
        const std::size_t end = std::min(listing.find('\n', start), listing.size());
        const std::string line = listing.substr(start, end - start);
        start = end + 1;
        const std::size_t bar = line.rfind(" | ");
        // A line is treated as an entry only when it holds at least two " | " separators. The name
        // is whatever follows the last one.
        if (bar == std::string::npos || line.find(" | ") == bar)
            continue;  // not an entry line
        const std::string name = line.substr(bar + 3);
        names.insert(name);
        if (name.starts_with("help/"))
            folders.insert(name.substr(5, name.find('/', 5) - 5));
    }
    EXPECT_EQ(folders, std::set<std::string>(kLanguages.begin(), kLanguages.end()));
    for (const std::string& language : kLanguages) {
        for (const char* page : {"index.html", "tr0100.html"})
            EXPECT_TRUE(names.contains("help/" + language + "/" + page)) << language << page;
    }

    // The program carries the same bytes.
    const auto resource =
        resources::FindProgramResource(resources::kHelpResourceType, resources::kHelpResourceId);
    ASSERT_TRUE(resource.has_value());
    const std::string built = ReadText(SKV_HELP_CABINET);
    // The bytes embedded in the program must equal the cabinet file that was built.
    EXPECT_EQ(std::string(resource->begin(), resource->end()), built);
    // A lookup with another id, or with another type under the help id, must find nothing.
    EXPECT_FALSE(resources::FindProgramResource("HELP", 319).has_value());
    EXPECT_FALSE(resources::FindProgramResource("ICON", resources::kHelpResourceId).has_value());
}

TEST_F(HelpFileExtractorTest, FirstRunUnpacksEveryLanguageAndRemovesItsTemporaryFolder) {
    // A folder the extractor did not make must survive the run. Only the extractor's own temporary
    // folder is removed.
    WriteText(Temp() / "someone-else" / "keep.txt", "not ours");
    Extract(false);
    for (const std::string& language : kLanguages) {
        for (const char* page : {"index.html", "tr0100.html"}) {
            const std::string html = ReadText(Help() / language / page);
            EXPECT_NE(html.find("<html lang=\"" + language + "\">"), std::string::npos)
                << language << "/" << page;
            EXPECT_NE(html.find("<h1>"), std::string::npos);
        }
    }
    EXPECT_EQ(Entries(Temp()), (std::set<fs::path>{"someone-else", "someone-else/keep.txt"}));
}

TEST_F(HelpFileExtractorTest, SecondRunKeepsThePagesAndAForcedRunReplacesThem) {
    Extract(false);
    const fs::path page = Help() / "en" / "index.html";
    const std::string original = ReadText(page);
    // The page's modification time and inode are recorded so the next run can be shown not to
    // rewrite the page.
    struct stat before {};
    ASSERT_EQ(::stat(page.c_str(), &before), 0);
    // The marker shows whether a run replaced the help folder as a whole.
    WriteText(Help() / "marker", "");

    Extract(false);
    struct stat after {};
    ASSERT_EQ(::stat(page.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(fs::exists(Help() / "marker"));
    EXPECT_NE(TakeLog().find("The help files are already exist."), std::string::npos);

    WriteText(page, "changed");
    // A forced run removes the marker, restores the changed page to its unpacked bytes, and leaves
    // the temporary folder empty.
    Extract(true);
    EXPECT_FALSE(fs::exists(Help() / "marker"));
    EXPECT_EQ(ReadText(page), original);
    EXPECT_TRUE(Entries(Temp()).empty());
}

TEST_F(HelpFileExtractorTest, FailuresAreLoggedAndLeaveNoHelpFolder) {
    // Starts like a cabinet but cannot be unpacked, so the failure comes from decompression rather
    // than from the lookup.
    static const std::uint8_t kNotACabinet[] = "MSCF but not really a cabinet";
    struct Case {
        const char* label;
        CHelpFileExtractor::ResourceFinder finder;
        const char* tmpdir;  // relative to the application-data folder; nullptr: the default
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"no resource",
         [](std::string_view, int) { return std::optional<std::span<const std::uint8_t>>(); },
         nullptr, "FindResource() is failed."},
        {"empty resource",
         [](std::string_view, int) {
             return std::optional<std::span<const std::uint8_t>>(std::span<const std::uint8_t>());
         },
         nullptr, "SizeofResource() is failed."},
        {"broken cabinet",
         [](std::string_view, int) {
             return std::optional<std::span<const std::uint8_t>>(kNotACabinet);
         },
         nullptr, "Failed to decompress files."},
        {"temporary folder below a file", {}, "tmp/file/below", "File can not be created."},
        {"temporary folder missing", {}, "tmp/missing", "File can not be created."},
    };
    // With this file in place, "tmp/file/below" can never be created as a folder.
    WriteText(Temp() / "file", "a file, not a folder");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::optional<skvtest::ScopedEnv> tmpdir;
        if (c.tmpdir != nullptr)
            tmpdir.emplace("TMPDIR", (AppData() / c.tmpdir).string());
        Extract(false, c.finder);
        EXPECT_FALSE(fs::exists(Help() / "en" / "index.html"));
        EXPECT_EQ(Entries(Temp()), std::set<fs::path>{"file"}) << "only our own folder goes";
        // Clearing the help folder lets each case start with no help folder at all.
        fs::remove_all(Help());
    }
    const std::string log = TakeLog();
    for (const Case& c : cases)
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.label;
}

TEST_F(HelpFileExtractorTest, RelativeTmpdirFallsBackToTmp) {
    std::wstring path;
    {
        skvtest::ScopedEnv tmpdir("TMPDIR", "relative/folder");
        ASSERT_TRUE(CHelpFileExtractor::GetHelpCabTempPath(path));
        // A relative `TMPDIR` is ignored and "/tmp" is used in its place.
        EXPECT_EQ(path, L"/tmp");
    }
    {
        skvtest::ScopedEnv tmpdir("TMPDIR", "/var/tmp/");
        ASSERT_TRUE(CHelpFileExtractor::GetHelpCabTempPath(path));
        // A trailing slash is dropped.
        EXPECT_EQ(path, L"/var/tmp");
    }
    {
        skvtest::ScopedEnv tmpdir("TMPDIR", "/" + std::string(5000, 'x'));
        // A path of 5001 characters makes the lookup fail.
        EXPECT_FALSE(CHelpFileExtractor::GetHelpCabTempPath(path));
    }
}

TEST_F(HelpFileExtractorTest, StartingAgainWhileARunIsGoingWaitsForIt) {
    CHelpFileExtractor extractor;
    extractor.Start(false);
    // Later calls to `Start` wait for the running extraction. After `Wait`, the pages are there
    // and the temporary folder is empty.
    extractor.Start(true);
    extractor.Start(false);
    extractor.Wait();
    EXPECT_TRUE(fs::exists(Help() / "zh" / "tr0100.html"));
    EXPECT_TRUE(Entries(Temp()).empty());
}

}  // namespace
}  // namespace tavex::pathwick::model
