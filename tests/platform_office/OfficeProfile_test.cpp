// The mark on a new office profile: the installed version read beside the program, and the
// backend's profile made with it before the suite first starts.
#include "platform/office/OfficeProfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/office/LibreOffice.h"
#include "platform/process/FakeProcessRunner.h"
#include "tests/slidepress/TestSupport.h"

using namespace platform::office;
namespace fs = std::filesystem;

namespace {

// An install tree as the suite's package lays it out: <root>/program/soffice and
// <root>/share/registry/main.xcd holding `version`; empty `version`: no settings file.
fs::path FakeInstall(const fs::path& root, const std::string& version) {
    fs::create_directories(root / "program");
    // A shell script that exits 0, made executable, so the returned path is a runnable program.
    skvtest::WriteAll(root / "program" / "soffice", "#!/bin/sh\nexit 0\n");
    ::chmod((root / "program" / "soffice").c_str(), 0755);
    if (!version.empty()) {
        fs::create_directories(root / "share" / "registry");
        // The version value sits on its own indented line after the property tag, so the reader
        // has to accept whitespace between tag and value.
        skvtest::WriteAll(
            root / "share" / "registry" / "main.xcd",
            "<oor:data><node oor:name=\"Product\"><prop oor:name=\"ooName\"><value>"
            "Suite</value></prop><prop oor:name=\"ooSetupVersion\">\n        <value>" +
                version + "</value>\n</prop></node></oor:data>");
    }
    return root / "program" / "soffice";
}

}  // namespace

TEST(OfficeProfile, TheInstalledVersionIsReadBesideTheProgramAndOnlyAsPlainDigits) {
    skvtest::TempDir dir;
    struct Case {
        const char* name;
        std::string version;
        std::string expected;
    };
    // Only digits and dots are accepted. Markup, shell text and a blank value all give empty, as
    // does a tree without main.xcd.
    const Case cases[] = {
        {"plain", "7.4", "7.4"},      {"three parts", "24.2.1", "24.2.1"},
        {"markup", "7.4<evil/>", ""}, {"a command", "7.4; rm -rf /", ""},
        {"empty", " ", ""},           {"no settings", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path program = FakeInstall(dir.path() / c.name, c.version);
        EXPECT_EQ(InstalledSuiteVersion(program.string()), c.expected);
    }
    // Through a link on a bin folder, as the package installs the program.
    FakeInstall(dir.path() / "lib" / "suite", "7.5");
    fs::create_directories(dir.path() / "bin");
    fs::create_symlink(dir.path() / "lib" / "suite" / "program" / "soffice",
                       dir.path() / "bin" / "soffice");
    // The link is followed before looking beside the program, so the version comes from lib/suite
    // and not from bin.
    EXPECT_EQ(InstalledSuiteVersion((dir.path() / "bin" / "soffice").string()), "7.5");
    // A program that cannot be found gives an empty version.
    EXPECT_EQ(InstalledSuiteVersion("no-such-office-program"), "");
}

// For each version, the fake converter looks at the profile named in argv[1] at the moment it runs
// and records what it finds there.
TEST(OfficeProfile, TheBackendMarksTheProfileBeforeTheSuiteStartsAndOnlyWithAVersion) {
    for (const std::string version : {"7.4", ""}) {
        SCOPED_TRACE("version \"" + version + "\"");
        skvtest::TempDir dir;
        LibreOfficeOptions options;
        options.soffice = FakeInstall(dir.path() / "suite", version).string();
        options.pdfinfo = "echo";
        options.pdftoppm = "cat";
        options.tempRoot = dir.path() / "tmp";
        fs::create_directories(options.tempRoot);
        // Stays as set when the profile folder does not exist yet when the converter starts.
        std::string markSeen = "no profile";
        platform::process::FakeProcessRunner runner(
            [&](const std::vector<std::string>& argv, const platform::process::RunOptions&) {
                platform::process::RunResult r;
                r.started = true;
                r.exitCode = 0;
                if (argv[0] == options.soffice) {
                    const std::string prefix = "-env:UserInstallation=file://";
                    const fs::path profile = argv[1].substr(prefix.size());
                    const fs::path mark = profile / "user" / "registrymodifications.xcu";
                    if (fs::exists(mark)) {
                        markSeen = skvtest::ReadAll(mark);
                    } else if (fs::exists(profile)) {
                        markSeen = "a profile without the mark";
                    }
                    const auto out = std::find(argv.begin(), argv.end(), "--outdir");
                    // Every converter run writes presentation.pdf into --outdir so that Open can
                    // succeed and the mark check is reached.
                    std::ofstream(fs::path(*(out + 1)) / "presentation.pdf") << "%PDF";
                } else {
                    r.output = "Pages:           1\nPage    1 size: 720 x 540 pts\n";
                }
                return r;
            });
        LibreOffice office(runner, options);
        auto app = office.CreateApplication();
        ASSERT_TRUE(app);
        skvtest::WriteAll(dir.path() / "deck.pptx", "deck");
        ASSERT_TRUE(app->Open((dir.path() / "deck.pptx").string()));
        // Without a version no profile is prepared ahead of the suite. With one, the profile
        // already holds an ooSetupLastVersion fuse entry carrying that version when the suite
        // starts.
        if (version.empty()) {
            EXPECT_EQ(markSeen, "no profile");
        } else {
            EXPECT_NE(
                markSeen.find("<prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\"><value>" +
                              version + "</value>"),
                std::string::npos)
                << markSeen;
        }
    }
}
