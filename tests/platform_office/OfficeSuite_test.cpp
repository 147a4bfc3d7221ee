// The real office suite on a marked profile: it skips its graphics self-test, which it runs on
// an unmarked new profile (its log of that test shows which).
#include <gtest/gtest.h>

#include "platform/office/LibreOffice.h"
#include "platform/office/OfficeProfile.h"
#include "platform/process/Process.h"
#include "tests/slidepress/TestSupport.h"
#include "tests/support/OfficeDocuments.h"

using namespace platform::office;
namespace fs = std::filesystem;

TEST(OfficeSuite, AMarkedProfileStartsWithoutTheGraphicsSelfTest) {
    if (FindProgram("soffice").empty()) {
        GTEST_SKIP() << "no office suite";
    }
    // The version must be readable, since the marked profile is made with it.
    const std::string version = InstalledSuiteVersion("soffice");
    ASSERT_FALSE(version.empty()) << "the installed suite's version was not found";
    skvtest::TempDir dir;
    skvtest::WriteAll(dir.path() / "deck.fodp", skvtest::FlatPresentation(1, 28.0, 15.75, 0));
    // The unmarked run goes first, and its profile folder is left for the suite to create on
    // start.
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "marked" : "unmarked");
        const fs::path profile = dir.path() / (marked ? "marked" : "unmarked");
        if (marked) {
            ASSERT_TRUE(MakeMarkedProfile(profile, version));
        }
        const fs::path out = dir.path() / ("out-" + profile.filename().string());
        platform::process::RunOptions options;
        options.timeLimit = std::chrono::minutes(10);
        options.discardStderr = true;
        options.captureStdout = true;
        // TMPDIR points into the test folder, so the suite's temporaries stay with it.
        options.extraEnv = {"TMPDIR=" + dir.path().string()};
        const OfficePipeSweep pipes("/tmp");
        ASSERT_TRUE(platform::process::ProcessRunner()
                        .Run({"soffice", "-env:UserInstallation=file://" + profile.string(),
                              "--headless", "--norestore", "--convert-to", "pdf", "--outdir",
                              out.string(), (dir.path() / "deck.fodp").string()},
                             options)
                        .Succeeded());
        EXPECT_TRUE(fs::exists(out / "deck.pdf"));
        // The graphics self-test log appears only on the unmarked profile.
        EXPECT_EQ(fs::exists(profile / "user" / "GraphicsRenderTests.log"), !marked);
    }
}
