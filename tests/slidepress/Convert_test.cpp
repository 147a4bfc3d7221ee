#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/office/FakeOffice.h"
#include "platform/process/FakeProcessRunner.h"
#include "platform/transfer/FakeTransfer.h"
#include "slidepress/ConvertController.h"
#include "slidepress/DebugLog.h"
#include "slidepress/TextConvert.h"
#include "slidepress/Transfer.h"

using namespace slidepress;
using platform::office::FakeOffice;
using platform::office::FakeOfficeScript;
using skvtest::NamesIn;
using skvtest::ReadAll;
using skvtest::TempDir;
using skvtest::WriteAll;

namespace {

std::vector<std::string> Listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        names.push_back(std::filesystem::relative(e.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One run against fakes: a source file, a private temporary root, a local destination.
class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteAll(Source(), "not read by the fake");
        std::filesystem::create_directories(TempRoot());
    }
    void TearDown() override { CloseDebugLog(); }

    std::filesystem::path Source() const { return m_dir / "in" / "Quarterly.pptx"; }
    std::filesystem::path TempRoot() const { return m_dir / "tmp"; }
    std::filesystem::path Dest() const { return m_dir / "out" / "new"; }

    SlidepressPlatform Platform(FakeOffice& office) {
        return SlidepressPlatform{office,
                                  m_processes,
                                  m_ftpClient,
                                  m_smb,
                                  [this](const std::string& t) {
                                      m_opened.push_back(t);
                                      return true;
                                  },
                                  TempRoot()};
    }

    void Prepare(ConvertRequest& r) const {
        r.sourcePath = ToWide(Source().string());
        r.destinationKind = kDestinationLocal;
        r.localFolder = ToWide(Dest().string());
        r.resolutionIndex = 1;
        r.keepAspect = true;
    }

    int Run(FakeOffice& office, ConvertRequest& r) {
        auto platform = Platform(office);
        return ConvertController(platform).ConvertionStart(r);
    }

    bool TempRootEmpty() const { return std::filesystem::is_empty(TempRoot()); }

    TempDir m_dir;
    platform::process::FakeProcessRunner m_processes;
    platform::transfer::FakeFtpServer m_ftp;
    platform::transfer::FakeFtpClient m_ftpClient{m_ftp};
    platform::transfer::FakeSmbClient m_smb;
    std::vector<std::string> m_opened;
};

}  // namespace

TEST(FitToAspect, KeepsTheSlideShapeInsideTheTableSize) {
    struct Case {
        int W, H;
        float w, h;
        int width, height;
    } cases[] = {
        {1280, 800, 720, 540, 1067, 800},                                         // 4:3 at WXGA
        {1280, 800, 960, 540, 1280, 720},                                         // 16:9 at WXGA
        {1024, 768, 720, 540, 1024, 768},                                         // 4:3 at XGA
        {1024, 768, 793.7f, 446.5f, 1024, 576}, {1280, 800, 540, 720, 600, 800},  // portrait
    };
    for (const auto& c : cases) {
        auto size = FitToAspect(c.W, c.H, c.w, c.h);
        EXPECT_EQ(size, std::make_pair(c.width, c.height)) << c.w << "x" << c.h;
    }
}

TEST(SourceChecks, ExtensionAndNameDecideTheCode) {
    struct Case {
        std::wstring path;
        int code;
    } cases[] = {
        {L"/data/talk.ppt", 0},
        {L"/data/talk.PPTX", 0},
        {L"/data/my.talk.pptx", 0},
        {L"", 10},
        {L"/data/talk.pps", 14},
        {L"/data/talk", 14},
        {L"/data.v2/talk", 14},
        {L"/data/...pptx", 14},  // item name ".."
        {L"/data/.pptx", 14},
        {L"/data/a\x01"
         L"b.pptx",
         14},
        {L"/data/a\r\nMKD x.pptx", 14},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fnjgCheckPptExtension(c.path), c.code) << ToNarrow(c.path);
    }
}

// The documentation names the presentation formats Slidepress takes: each must pass the check.
TEST(SourceChecks, FormatsTheReadmeNamesAreAccepted) {
    std::ifstream readme(SP_README);
    ASSERT_TRUE(readme);
    std::string line;
    std::string sentence;
    while (std::getline(readme, line)) {
        if (line.find("The Slidepress core turns each slide") != std::string::npos) {
            sentence = line;
            break;
        }
    }
    ASSERT_FALSE(sentence.empty());
    sentence = sentence.substr(0, sentence.find("presentation"));
    const std::regex extension(R"(\.[A-Za-z]+)");
    std::vector<std::string> named;
    for (std::sregex_iterator it(sentence.begin(), sentence.end(), extension), end; it != end;
         ++it) {
        named.push_back(it->str());
        EXPECT_EQ(fnjgCheckPptExtension(L"/home/user/talk" + ToWide(it->str())), 0) << it->str();
    }
    EXPECT_EQ(named, (std::vector<std::string>{".ppt", ".pptx"}));
}

TEST(SourceChecks, FileOpenCodes) {
    TempDir dir;
    WriteAll(dir / "a.pptx", "x");
    EXPECT_EQ(fnjgCheckFileOpen(ToWide((dir / "a.pptx").string())), 0);
    EXPECT_EQ(fnjgCheckFileOpen(ToWide((dir / "missing.pptx").string())), 13);
    EXPECT_EQ(fnjgCheckFileOpen(ToWide(dir.path().string())), 15);
    EXPECT_EQ(fnjgCheckFileOpen(L""), 10);
    WriteAll(dir / "empty.pptx", "");  // the office program would make a blank slide of it
    EXPECT_EQ(fnjgCheckFileOpen(ToWide((dir / "empty.pptx").string())), 15);
}

TEST_F(ConvertTest, SlideFilesAreNumberedWithTheDigitsOfTheCount) {
    struct Case {
        int slides;
        std::vector<std::string> some;
        std::size_t count;
    } cases[] = {
        {0, {}, 0},
        {9, {"slide1.jpg", "slide9.jpg"}, 9},
        {12, {"slide01.jpg", "slide07.jpg", "slide12.jpg"}, 12},
        {100, {"slide001.jpg", "slide100.jpg"}, 100},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(Dest());
        FakeOffice office(FakeOfficeScript{.slides = c.slides});
        ConvertRequest r;
        Prepare(r);
        ASSERT_EQ(Run(office, r), kResultSuccess) << c.slides;
        auto item = Dest() / "Quarterly";
        ASSERT_TRUE(std::filesystem::is_directory(item)) << c.slides;
        EXPECT_EQ(Listing(item).size(), c.count);
        for (const auto& name : c.some) {
            EXPECT_TRUE(std::filesystem::exists(item / name)) << name;
        }
        EXPECT_TRUE(TempRootEmpty());
        EXPECT_EQ(office.Record().opened, std::vector<std::string>{Source().string()});
    }
}

TEST_F(ConvertTest, ExportSizeFollowsTheTableAndTheAspectFlag) {
    struct Case {
        int resolution;
        bool keep;
        float w, h;
        int width, height;
    } cases[] = {
        {1, true, 720, 540, 1067, 800},
        {1, false, 720, 540, 1280, 800},
        {0, true, 720, 540, 1024, 768},
        {1, true, 960, 540, 1280, 720},
    };
    for (const auto& c : cases) {
        FakeOffice office(FakeOfficeScript{.slides = 1, .master = {c.w, c.h}});
        ConvertRequest r;
        Prepare(r);
        r.resolutionIndex = c.resolution;
        r.keepAspect = c.keep;
        ASSERT_EQ(Run(office, r), kResultSuccess);
        auto exports = office.Record().exports;
        ASSERT_EQ(exports.size(), 1u);
        EXPECT_EQ(exports[0].width, c.width);
        EXPECT_EQ(exports[0].height, c.height);
    }
}

TEST_F(ConvertTest, FailuresGiveTheirCodesAndAlwaysCleanUp) {
    struct Case {
        const char* what;
        FakeOfficeScript script;
        int code;
        std::size_t exports;
    } cases[] = {
        {"no application", {.createFails = true}, 11, 0},
        {"not opened", {.openFails = true}, 11, 0},
        {"no slides", {.slidesFail = true}, 11, 0},
        {"no item", {.slides = 3, .itemFailsAt = 2}, 11, 1},
        {"no master", {.slides = 3, .masterFailsAt = 3}, 11, 2},
        {"export raises", {.slides = 3, .exportThrowsAt = 2}, 18, 1},
    };
    for (const auto& c : cases) {
        FakeOffice office(c.script);
        ConvertRequest r;
        Prepare(r);
        EXPECT_EQ(Run(office, r), c.code) << c.what;
        auto rec = office.Record();
        EXPECT_EQ(rec.exports.size(), c.exports) << c.what;
        EXPECT_EQ(rec.released, rec.created) << c.what;
        EXPECT_EQ(rec.quit, rec.created) << c.what;
        EXPECT_EQ(rec.closed, c.script.openFails || c.script.createFails ? 0 : 1) << c.what;
        EXPECT_TRUE(TempRootEmpty()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(Dest())) << c.what;
    }
}

TEST_F(ConvertTest, RunningOfficeIsLeftRunning) {
    for (bool running : {false, true}) {
        FakeOffice office;
        if (running) {
            m_processes.SetProcesses({{1, "init"}, {4242, "FakeOffice"}});
        } else {
            m_processes.SetProcesses({{1, "init"}});
        }
        ConvertRequest r;
        Prepare(r);
        ASSERT_EQ(Run(office, r), kResultSuccess);
        EXPECT_EQ(office.Record().quit, running ? 0 : 1);
        EXPECT_EQ(office.Record().released, 1);
    }
}

TEST_F(ConvertTest, CancelStopsBeforeTheStartOrBetweenSlides) {
    {
        FakeOffice office;
        ConvertRequest r;
        Prepare(r);
        r.cancel = true;
        EXPECT_EQ(Run(office, r), kResultCancelled);
        EXPECT_EQ(office.Record().created, 0);
        EXPECT_TRUE(TempRootEmpty());
    }
    {
        FakeOffice office(FakeOfficeScript{.slides = 5});
        ConvertRequest r;
        Prepare(r);
        office.beforeExport = [&r](int slide) {
            if (slide == 2) {
                r.cancel = true;  // this slide still finishes
            }
        };
        EXPECT_EQ(Run(office, r), kResultCancelled);
        EXPECT_EQ(office.Record().exports.size(), 2u);
        EXPECT_EQ(office.Record().quit, 1);
        EXPECT_TRUE(TempRootEmpty());
        EXPECT_FALSE(std::filesystem::exists(Dest()));
    }
}

TEST_F(ConvertTest, TemporaryFolderIsPrivateAndHoldsOnlyTheItemFolder) {
    FakeOffice office(FakeOfficeScript{.slides = 1});
    ConvertRequest r;
    Prepare(r);
    std::filesystem::path seen;
    mode_t mode = 0;
    office.beforeExport = [&](int) {
        seen = TempRoot();
        for (const auto& e : std::filesystem::directory_iterator(TempRoot())) {
            seen = e.path();
        }
        struct stat st {};
        ::stat(seen.c_str(), &st);
        mode = st.st_mode & 0777;
    };
    ASSERT_EQ(Run(office, r), kResultSuccess);
    EXPECT_EQ(seen.filename().string().rfind(".Slidepress.temp", 0), 0u) << seen;
    EXPECT_EQ(mode, 0700u);
    EXPECT_TRUE(TempRootEmpty());
}

TEST_F(ConvertTest, LocalCopyReplacesFilesAndMakesMissingFolders) {
    WriteAll(Dest() / "Quarterly" / "slide1.jpg", "old");
    WriteAll(Dest() / "Quarterly" / "keep.txt", "mine");
    FakeOffice office(FakeOfficeScript{.slides = 2});
    ConvertRequest r;
    Prepare(r);
    ASSERT_EQ(Run(office, r), kResultSuccess);
    EXPECT_EQ(ReadAll(Dest() / "Quarterly" / "slide1.jpg"), "slide 1 1067x800");
    EXPECT_EQ(ReadAll(Dest() / "Quarterly" / "keep.txt"), "mine");

    SendParam missing;
    EXPECT_EQ(fnsdExecuteCopying(&missing), kResultSendMissingArgument);
    EXPECT_EQ(fnsdExecuteCopying(nullptr), kResultSendMissingArgument);
    SendParam noSource{
        ToWide((m_dir / "nothing").string()), ToWide(Dest().string()), false, L"", L"", L"item"};
    EXPECT_EQ(fnsdExecuteCopying(&noSource), kResultSendFailed);
}

TEST_F(ConvertTest, BadSourceNamesAreRefusedBeforeAnythingStarts) {
    FakeOffice office;
    ConvertRequest r;
    Prepare(r);
    r.sourcePath = ToWide((m_dir / "in" / "...pptx").string());
    EXPECT_EQ(Run(office, r), kResultWrongExtension);
    r.sourcePath = L"";
    EXPECT_EQ(Run(office, r), kResultMissingArgument);
    Prepare(r);
    r.resolutionIndex = 2;
    EXPECT_EQ(Run(office, r), kResultMissingArgument);
    EXPECT_EQ(office.Record().created, 0);
    EXPECT_TRUE(TempRootEmpty());
}

TEST(CheckType, DestinationKinds) {
    struct Case {
        std::wstring destination;
        int kind;
    } cases[] = {
        {L"ftp://host/dir/", 1},   {L"FTP://host", 1},         {L"Ftp://h", 1},
        {L"\\\\server\\share", 2}, {L"/home/user/out", 9},     {L"ftp:/host", 9},
        {L"\\server", 9},          {L"smb://server/share", 9}, {L"", 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(actCheckType(c.destination), c.kind) << ToNarrow(c.destination);
    }
}

TEST_F(ConvertTest, ServerSendMapsEveryFailureToItsCode) {
    struct Case {
        const char* what;
        std::wstring destination;
        bool openFails;
        std::string requiredUser;
        std::string folder;  // made on the fake server before the run
        int code;
    } cases[] = {
        {"local path as server", L"/srv/out", false, "", "", 23},
        {"internet handle", L"ftp://h/", true, "", "", 21},
        {"login refused", L"ftp://h/", false, "someone-else", "", 22},
        {"start folder missing", L"ftp://h/nowhere/", false, "", "", 23},
        {"upload", L"FTP://h:2121/dir/", false, "alice", "/dir", 0},
    };
    for (const auto& c : cases) {
        FakeOffice office(FakeOfficeScript{.slides = 2});
        m_ftp.openFails = c.openFails;
        m_ftp.requiredUser = c.requiredUser;
        m_ftp.requiredPassword = "pw";
        m_ftp.folders = {"/"};
        m_ftp.files.clear();
        m_ftp.logins.clear();
        if (!c.folder.empty()) {
            m_ftp.folders.insert(c.folder);
        }
        ConvertRequest r;
        Prepare(r);
        r.destinationKind = kDestinationServer;
        r.profile = {L"Hall", c.destination, true, L"alice", L"pw"};
        EXPECT_EQ(Run(office, r), c.code) << c.what;
        EXPECT_TRUE(TempRootEmpty()) << c.what;
    }
    ASSERT_EQ(m_ftp.logins.size(), 1u);
    EXPECT_EQ(m_ftp.logins[0].port, 2121);
    EXPECT_EQ(m_ftp.files.size(), 2u);
    EXPECT_EQ(m_ftp.files["/dir/Quarterly/slide2.jpg"], "slide 2 1067x800");
}

TEST_F(ConvertTest, FtpLoginComesFromTheProfileNotTheUrl) {
    struct Case {
        bool authentication;
        bool useLogin;
        std::string user;
        std::string password;
    } cases[] = {{true, true, "alice", "pw"}, {false, false, "", ""}};
    for (const auto& c : cases) {
        m_ftp.logins.clear();
        FakeOffice office(FakeOfficeScript{.slides = 1});
        ConvertRequest r;
        Prepare(r);
        r.destinationKind = kDestinationServer;
        r.profile = {L"Hall", L"ftp://urluser:urlpass@h", c.authentication, L"alice", L"pw"};
        ASSERT_EQ(Run(office, r), kResultSuccess);
        ASSERT_EQ(m_ftp.logins.size(), 1u);
        EXPECT_EQ(m_ftp.logins[0].useLogin, c.useLogin);
        EXPECT_EQ(m_ftp.logins[0].user, c.user);
        EXPECT_EQ(m_ftp.logins[0].password, c.password);
        EXPECT_EQ(m_ftp.logins[0].port, 21);
        EXPECT_EQ(m_ftp.logins[0].passive, false);
        EXPECT_EQ(m_ftp.files.count("/Quarterly/slide1.jpg"), 1u);
    }
}

TEST_F(ConvertTest, ShareSendConnectsToTheShareAndCopiesTheItemFolder) {
    FakeOffice office(FakeOfficeScript{.slides = 1});
    ConvertRequest r;
    Prepare(r);
    r.destinationKind = kDestinationServer;
    r.profile = {L"Share", L"\\\\fileserver\\talks\\2026\\", true, L"DOM\\bob", L"pw"};
    ASSERT_EQ(Run(office, r), kResultSuccess);
    ASSERT_EQ(m_smb.connects.size(), 1u);
    EXPECT_EQ(m_smb.connects[0].first, "smb://fileserver/talks/2026");
    EXPECT_TRUE(m_smb.connects[0].second.useLogin);
    EXPECT_EQ(m_smb.connects[0].second.user, "DOM\\bob");
    ASSERT_EQ(m_smb.copies.size(), 1u);
    EXPECT_EQ(m_smb.copies[0].second, "smb://fileserver/talks/2026/Quarterly");
    EXPECT_EQ(std::filesystem::path(m_smb.copies[0].first).filename(), "Quarterly");

    m_smb.connectFails = true;
    EXPECT_EQ(Run(office, r), kResultSendFailed);
    r.profile.destination = L"\\\\onlyhost";
    m_smb.connectFails = false;
    EXPECT_EQ(Run(office, r), kResultSendFailed);
    EXPECT_TRUE(TempRootEmpty());
}

TEST_F(ConvertTest, OpeningADestinationNeverPassesThePassword) {
    struct Case {
        int kind;
        std::wstring destination;
        bool authentication;
        std::wstring user;
        bool ok;
        std::string opened;
    } cases[] = {
        {1, L"ftp://host/dir/", true, L"alice", true, "ftp://alice@host/dir/"},
        {1, L"ftp://host:2121/", true, L"", true, "ftp://host:2121/"},
        {1, L"ftp://host/", false, L"alice", true, "ftp://host/"},
        {1, L"ftp://u:secret@host/", false, L"", true, "ftp://u@host/"},
        {1, L"ftp://u:secret@host/", true, L"a@b c", true, "ftp://a%40b%20c@host/"},
        {1, L"ftp://host/my dir/100% #1/\u00e4/", false, L"", true,
         "ftp://host/my%20dir/100%25%20%231/%C3%A4/"},
        // A saved "%20" is the space it always stood for, not "%2520".
        {1, L"ftp://host/a%20b/50% off/", false, L"", true, "ftp://host/a%20b/50%25%20off/"},
        {1, L"\\\\srv\\share\\sub", true, L"bob", true, "smb://srv/share/sub"},
        {1, L"/local/as/server", false, L"", false, ""},
        {0, L"/home/me/slides", false, L"", true, "/home/me/slides"},
    };
    for (const auto& c : cases) {
        m_opened.clear();
        FakeOffice office;
        auto platform = Platform(office);
        ConvertRequest r;
        r.destinationKind = c.kind;
        r.localFolder = c.destination;
        r.profile = {L"x", c.destination, c.authentication, c.user, L"secret"};
        EXPECT_EQ(ConvertController(platform).OpenDestination(r), c.ok) << c.opened;
        if (c.ok) {
            ASSERT_EQ(m_opened.size(), 1u);
            EXPECT_EQ(m_opened[0], c.opened);
        } else {
            EXPECT_TRUE(m_opened.empty());
        }
    }
}

// A share is mounted by the desktop's virtual file system with the saved login on standard
// input, and the mounted place is opened; without that file system the URL is opened.
TEST_F(ConvertTest, ShareIsMountedWithTheSavedLoginBeforeItIsOpened) {
    const std::filesystem::path mounted = m_dir / "gvfs" / "smb-share";
    std::filesystem::create_directories(mounted);
    struct Case {
        const char* name;
        bool authentication;
        std::wstring user;
        int mountExit;
        std::vector<std::string> mountCommand;
        std::string answers;
        std::string opened;
    } cases[] = {
        {"login with a domain",
         true,
         L"OFFICE\\bob",
         0,
         {"gio", "mount", "smb://srv/share/sub"},
         "bob\nOFFICE\nsecret\n",
         mounted.string()},
        {"login",
         true,
         L"bob",
         0,
         {"gio", "mount", "smb://srv/share/sub"},
         "bob\n\nsecret\n",
         mounted.string()},
        {"anonymous",
         false,
         L"",
         0,
         {"gio", "mount", "--anonymous", "smb://srv/share/sub"},
         "",
         mounted.string()},
        {"no virtual file system",
         true,
         L"bob",
         2,
         {"gio", "mount", "smb://srv/share/sub"},
         "bob\n\nsecret\n",
         "smb://srv/share/sub"},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::vector<std::string>, std::string>> runs;
        platform::process::FakeProcessRunner runner(
            [&](const std::vector<std::string>& argv, const platform::process::RunOptions& o) {
                runs.emplace_back(argv, o.standardInput);
                platform::process::RunResult result;
                result.started = true;
                result.exitCode = argv[1] == "mount" ? c.mountExit : 0;
                if (argv[1] == "info") {
                    result.output = "display name: sub\nlocal path: " + mounted.string() + "\n";
                }
                return result;
            });
        m_opened.clear();
        FakeOffice office;
        SlidepressPlatform platform{office,
                                    runner,
                                    m_ftpClient,
                                    m_smb,
                                    [this](const std::string& t) {
                                        m_opened.push_back(t);
                                        return true;
                                    },
                                    TempRoot()};
        ConvertRequest r;
        r.destinationKind = kDestinationServer;
        r.profile = {L"x", L"\\\\srv\\share\\sub", c.authentication, c.user, L"secret"};
        ASSERT_TRUE(ConvertController(platform).OpenDestination(r)) << c.name;
        ASSERT_FALSE(runs.empty()) << c.name;
        EXPECT_EQ(runs[0].first, c.mountCommand) << c.name;
        EXPECT_EQ(runs[0].second, c.answers) << c.name;
        for (const auto& [argv, input] : runs) {
            for (const std::string& argument : argv) {
                EXPECT_EQ(argument.find("secret"), std::string::npos) << c.name;
            }
        }
        EXPECT_EQ(m_opened, std::vector<std::string>{c.opened}) << c.name;
    }
}

TEST_F(ConvertTest, LogHoldsNeitherPasswordNorUrlCredentials) {
    InitDebugLog(3, m_dir / "Slidepress.log");
    FakeOffice office(FakeOfficeScript{.slides = 1});
    for (const wchar_t* destination : {L"ftp://u:urlsecret@h/", L"\\\\srv\\share"}) {
        ConvertRequest r;
        Prepare(r);
        r.destinationKind = kDestinationServer;
        r.profile = {L"Hall", destination, true, L"alice", L"profilesecret"};
        ASSERT_EQ(Run(office, r), kResultSuccess);
    }
    CloseDebugLog();
    const std::string log = ReadAll(m_dir / "Slidepress.log");
    EXPECT_NE(log.find("\"fnsdExecuteSending\",\"[Info]\",\" Send:Dst[ftp://***@h/]\""),
              std::string::npos);
    EXPECT_NE(log.find("PptToJpeg:(1280)x(800)."), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST(MaskUrlCredentials, HidesUserInfoOnly) {
    EXPECT_EQ(MaskUrlCredentials(L"ftp://u:p@h:21/a@b"), L"ftp://***@h:21/a@b");
    EXPECT_EQ(MaskUrlCredentials(L"ftp://h/a@b"), L"ftp://h/a@b");
    EXPECT_EQ(MaskUrlCredentials(L"ftp://p@ss@h"), L"ftp://***@h");
    EXPECT_EQ(MaskUrlCredentials(L"\\\\srv\\share"), L"\\\\srv\\share");
}

namespace {

std::string SlideBytes(int seed) {
    std::string bytes(70000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 13 + static_cast<std::size_t>(seed)) & 0xFF);
    }
    return bytes;
}

}  // namespace

TEST(LocalCopy, FullFolderKeepsNoHalfWrittenSlideAndCopiesInNameOrder) {
    // With an earlier export of the same names, each picture stays the earlier one until
    // the new one is whole.
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier export" : "into an empty folder");
        TempDir dir;
        // 50 pages of 4 KiB: two slides of 70000 bytes fit beside five earlier ones of
        // 10000 bytes, the third does not.
        skvtest::SmallTmpfs disk(dir / "disk", "200k");
        if (!disk.Problem().empty()) {
            GTEST_SKIP() << "a private tmpfs needs root: " << disk.Problem();
        }
        std::map<std::string, std::pair<std::string, std::string>> expected;
        // Written last to first, so that the folder's own order is not the name order.
        for (int i = 5; i >= 1; --i) {
            const std::string name = "slide0" + std::to_string(i) + ".jpg";
            WriteAll(dir / "temp" / "deck" / name, SlideBytes(i));
            if (earlier) {
                WriteAll(dir / "disk" / "deck" / name, SlideBytes(i + 10).substr(0, 10000));
            }
            expected[name] = {SlideBytes(i + 10).substr(0, 10000), SlideBytes(i)};
        }
        InitDebugLog(1, dir / "Slidepress.log");
        SendParam param{ToWide((dir / "temp").string()),
                        ToWide((dir / "disk").string()),
                        false,
                        L"",
                        L"",
                        L"deck"};
        EXPECT_EQ(fnsdExecuteCopying(&param), kResultSendFailed);
        CloseDebugLog();
        if (earlier) {
            const auto held = skvtest::CompareReplaced(dir / "disk" / "deck", expected);
            EXPECT_EQ(held.faults, std::vector<std::string>());
            EXPECT_EQ(held.newer, 2);
            EXPECT_EQ(held.older, 3);
        } else {
            EXPECT_EQ(NamesIn(dir / "disk" / "deck"),
                      (std::vector<std::string>{"slide01.jpg", "slide02.jpg"}));
        }
        EXPECT_TRUE(ReadAll(dir / "disk" / "deck" / "slide01.jpg") == SlideBytes(1));
        EXPECT_TRUE(ReadAll(dir / "disk" / "deck" / "slide02.jpg") == SlideBytes(2));
        const std::string log = ReadAll(dir / "Slidepress.log");
        EXPECT_NE(log.find("slide03.jpg: No space left on device"), std::string::npos) << log;
    }
}

TEST(LocalCopy, CancelStopsBetweenBlocksAndRemovesTheUnfinishedFile) {
    TempDir dir;
    WriteAll(dir / "temp" / "deck" / "slide1.jpg", "first");
    // The second slide is a pipe that this test feeds: the copy waits for each block.
    const auto pipe = dir / "temp" / "deck" / "slide2.jpg";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto target = dir / "out" / "deck" / "slide2.jpg";
    std::atomic<bool> cancel{false};
    std::thread feeder([&] {
        int fd = -1;
        for (int i = 0; i < 500 && fd < 0; ++i) {  // until the copy opens it
            fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (fd < 0) {
            return;
        }
        const std::string block(4096, 'b');
        [[maybe_unused]] ssize_t written = ::write(fd, block.data(), block.size());
        for (int i = 0;
             i < 500 && !skvtest::FolderHoldsFileOfSize(target.parent_path(), block.size()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        cancel = true;
        written = ::write(fd, block.data(), block.size());
        ::close(fd);
    });
    SendParam param{
        ToWide((dir / "temp").string()), ToWide((dir / "out").string()), false, L"", L"", L"deck"};
    param.cancel = &cancel;
    EXPECT_EQ(fnsdExecuteCopying(&param), kResultSendFailed);
    feeder.join();
    EXPECT_TRUE(cancel.load()) << "the copy ended before the cancel";
    EXPECT_EQ(NamesIn(dir / "out" / "deck"), std::vector<std::string>{"slide1.jpg"});
}

namespace {

unsigned ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs this test again as nobody (no capabilities, none to gain): root may write a read-only
// file, so what a user meets shows only there. Empty when it passed, else its output.
std::string RunThisTestAsNobody() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    const std::string command =
        "setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all "
        "--no-new-privs /proc/" +
        std::to_string(::getpid()) + "/exe --gtest_filter=" + filter + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "popen failed";
    }
    std::string output;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, got);
    }
    return ::pclose(pipe) == 0 ? "" : output;
}

}  // namespace

// A re-export over the pictures of an earlier one: each new picture keeps the earlier one's
// mode, a read-only picture stays as it was (root alone may write it), and a symbolic link
// stays a link, the picture it leads to being replaced in its own folder.
TEST(LocalCopy, ReplacedPicturesKeepTheirModeReadOnlyOnesStayAndLinksAreFollowed) {
    const bool root = ::geteuid() == 0;
    enum Earlier { ePicture, eLink, eLinkToLink };
    struct Case {
        const char* what;
        Earlier earlier;
        unsigned mode;  // of the earlier picture
        bool refusedAsUser;
    };
    const Case cases[] = {
        {"a private picture", ePicture, 0600, false},
        {"a picture the group may change", ePicture, 0664, false},
        {"a read-only picture", ePicture, 0444, true},
        {"a link to a private picture in another folder", eLink, 0600, false},
        {"an absolute link to a link to a picture", eLinkToLink, 0640, false},
        {"a link to a read-only picture", eLink, 0444, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteAll(dir / "temp" / "deck" / "slide1.jpg", "new picture");
        const auto earlier = dir / "out" / "deck" / "slide1.jpg";
        const auto pictures = dir / "pictures";
        const auto written = c.earlier == ePicture ? earlier : pictures / "kept.jpg";
        WriteAll(written, "earlier picture");
        ASSERT_EQ(::chmod(written.c_str(), c.mode), 0);
        // Root replacing a user's picture leaves it the user's.
        const uid_t owner = root ? 65534 : ::geteuid();
        if (root) {
            ASSERT_EQ(::chown(written.c_str(), owner, owner), 0);
        }
        std::filesystem::create_directories(earlier.parent_path());
        if (c.earlier == eLink) {
            ASSERT_EQ(::symlink("../../pictures/kept.jpg", earlier.c_str()), 0);
        } else if (c.earlier == eLinkToLink) {
            ASSERT_EQ(::symlink("kept.jpg", (pictures / "link.jpg").c_str()), 0);
            ASSERT_EQ(::symlink((pictures / "link.jpg").c_str(), earlier.c_str()), 0);
        }
        InitDebugLog(1, dir / "Slidepress.log");
        SendParam param{ToWide((dir / "temp").string()),
                        ToWide((dir / "out").string()),
                        false,
                        L"",
                        L"",
                        L"deck"};
        const int result = fnsdExecuteCopying(&param);
        CloseDebugLog();
        const bool refused = c.refusedAsUser && !root;
        EXPECT_EQ(result, refused ? kResultSendFailed : kResultSuccess);
        EXPECT_EQ(ReadAll(written), refused ? "earlier picture" : "new picture");
        EXPECT_EQ(ModeOf(written), c.mode) << "mode " << std::oct << ModeOf(written);
        struct stat st {};
        ASSERT_EQ(::stat(written.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, owner) << "the picture's owner is kept";
        EXPECT_EQ(std::filesystem::is_symlink(earlier), c.earlier != ePicture)
            << "a link stays a link";
        EXPECT_EQ(ReadAll(earlier), ReadAll(written));
        // No temporary is left, in either folder.
        EXPECT_EQ(NamesIn(earlier.parent_path()), std::vector<std::string>{"slide1.jpg"});
        if (c.earlier != ePicture) {
            auto names = NamesIn(pictures);
            std::sort(names.begin(), names.end());
            const std::vector<std::string> expected =
                c.earlier == eLink ? std::vector<std::string>{"kept.jpg"}
                                   : std::vector<std::string>{"kept.jpg", "link.jpg"};
            EXPECT_EQ(names, expected);
        }
        const std::string log = ReadAll(dir / "Slidepress.log");
        EXPECT_NE(log.find("\" Copy:Dst[" + (dir / "out").string() + "]\""), std::string::npos)
            << log;
        if (refused) {
            EXPECT_NE(log.find(written.filename().string() + ": Permission denied"),
                      std::string::npos)
                << log;
        }
    }
    if (root) {
        EXPECT_EQ(RunThisTestAsNobody(), "") << "as a user who is not root";
    }
}

// The desktop opener: xdg-open's own quick refusal is a failure, a later end is not.
TEST(DesktopOpener, OnlyTheOpenersQuickRefusalIsAFailure) {
    struct Case {
        const char* script;  // body of the stand-in xdg-open; empty: none on PATH
        bool opened;
    };
    const Case cases[] = {
        {"exit 0", true},
        {"exit 3", false},
        {"exit 4", false},
        {"exit 5", true},
        {"/bin/sleep 3; exit 4", true},
        {"", false},
    };
    const char* oldPath = ::getenv("PATH");
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    for (const Case& c : cases) {
        TempDir bin;
        if (*c.script != '\0') {
            const std::filesystem::path stub = bin.path() / "xdg-open";
            std::ofstream(stub) << "#!/bin/sh\n" << c.script << "\n";
            std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
        }
        ::setenv("PATH", (bin.path().string() + ":/nonexistent").c_str(), 1);
        EXPECT_EQ(slidepress::DefaultPlatform().openInShell("/tmp"), c.opened)
            << "xdg-open: " << (*c.script != '\0' ? c.script : "(none)");
        ::setenv("PATH", savedPath.c_str(), 1);
    }
}
