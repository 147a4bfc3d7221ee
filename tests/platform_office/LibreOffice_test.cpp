// The office backend driven against a scripted process runner: what it starts and how it
// reads the answers. The real programs run in the tests labelled "office".
#include "platform/office/LibreOffice.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

#include "platform/process/FakeProcessRunner.h"
#include "tests/slidepress/TestSupport.h"

using namespace platform::office;
using platform::process::FakeProcessRunner;
using platform::process::RunOptions;
using platform::process::RunResult;

namespace {

// A unix socket bound to a path, listening or not; closing it leaves the path behind, the way
// a killed program leaves its socket.
class BoundSocket {
public:
    // Failures of bind and listen are reported through EXPECT_EQ, not thrown, so a bad path fails
    // the test while the object is still built and its descriptor still closed.
    BoundSocket(const std::filesystem::path& path, bool listening)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed first and at most sun_path minus one bytes are copied, so the path
        // always ends in a terminator; a longer path would be cut short.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
        if (listening) {
            EXPECT_EQ(::listen(m_fd, 1), 0);
        }
    }
    ~BoundSocket() { ::close(m_fd); }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

private:
    int m_fd;
};

// Builds a single-instance pipe name from a fixed prefix, this process's user id and a tag that
// tells the test's sockets apart; the sweep test below relies on the backend recognising this
// pattern.
std::string OfficePipe(const std::string& tag) {
    return "OSL_PIPE_" + std::to_string(::getuid()) + "_SingleOfficeIPC_" + tag;
}

// Stand-ins that exist on every machine, so that the backend finds its programs.
constexpr const char* kSoffice = "true";
constexpr const char* kPdfInfo = "echo";
constexpr const char* kPdfToPpm = "cat";

// Returns the argument after the flag, or empty text when the flag is absent or is the last
// argument.
std::string After(const std::vector<std::string>& argv, const std::string& flag) {
    auto it = std::find(argv.begin(), argv.end(), flag);
    return it != argv.end() && it + 1 != argv.end() ? *(it + 1) : "";
}

// What the scripted programs answer. The default info text reports three pages, and the third (960
// x 540 pts) is wider than the first two.
struct Script {
    bool convertFails = false;
    bool rasterFails = false;
    std::string info =
        "Title:   x\nPages:           3\nPage    1 size: 720 x 540 pts\n"
        "Page    2 size: 720 x 540 pts\nPage    3 size: 960 x 540 pts\n";
};

// Stands in for the three programs, chosen by argv[0]. The converter writes a placeholder
// presentation.pdf into its --outdir unless told to fail, and the info program prints the scripted
// text. The rasteriser writes argv.back() plus .jpg holding its -f page, so an export can be
// checked by its content. Any other program gets a started run with exit 0 and no output.
RunResult Answer(const Script& s, const std::vector<std::string>& argv) {
    RunResult r;
    r.started = true;
    r.exitCode = 0;
    if (argv[0] == kSoffice) {
        if (s.convertFails) {
            r.exitCode = 1;
        } else {
            std::ofstream(std::filesystem::path(After(argv, "--outdir")) / "presentation.pdf")
                << "%PDF";
        }
    } else if (argv[0] == kPdfInfo) {
        r.output = s.info;
    } else if (argv[0] == kPdfToPpm) {
        if (s.rasterFails) {
            r.exitCode = 99;
        } else {
            std::ofstream(argv.back() + ".jpg") << "jpeg " << After(argv, "-f");
        }
    }
    return r;
}

class LibreOfficeTest : public ::testing::Test {
protected:
    LibreOfficeOptions Options() const {
        LibreOfficeOptions o;
        o.soffice = kSoffice;
        o.pdfinfo = kPdfInfo;
        o.pdftoppm = kPdfToPpm;
        // Each call creates the temp root, which the tests later require to be empty again.
        o.tempRoot = m_dir / "tmp";
        std::filesystem::create_directories(o.tempRoot);
        return o;
    }
    FakeProcessRunner Runner() {
        // The lambda reads m_script when each call is made, so a case can change the script after
        // the runner is built.
        return FakeProcessRunner([this](const std::vector<std::string>& argv, const RunOptions&) {
            return Answer(m_script, argv);
        });
    }
    skvtest::TempDir m_dir;
    Script m_script;
};

}  // namespace

TEST_F(LibreOfficeTest, ConvertsAPrivateCopyWithHiddenSlidesAndReadsThePages) {
    // A name with a blank, a semicolon and an uppercase extension checks that the source is copied
    // under a fixed name, not passed on as given.
    skvtest::WriteAll(m_dir / "My Talk; rm -rf.PPTX", "deck");
    auto runner = Runner();
    LibreOffice office(runner, Options());
    auto app = office.CreateApplication();
    ASSERT_TRUE(app);
    auto presentation = app->Open((m_dir / "My Talk; rm -rf.PPTX").string());
    ASSERT_TRUE(presentation);
    EXPECT_EQ(presentation->SlideCount(), 3);

    auto calls = runner.Calls();
    // Opening takes exactly two runs: the conversion, then the page-info query.
    ASSERT_EQ(calls.size(), 2u);
    const auto& convert = calls[0];
    EXPECT_EQ(convert[0], kSoffice);
    for (const char* flag : {"--headless", "--invisible", "--norestore", "--nologo"}) {
        EXPECT_NE(std::find(convert.begin(), convert.end(), flag), convert.end()) << flag;
    }
    EXPECT_NE(After(convert, "--convert-to").find("\"ExportHiddenSlides\""), std::string::npos);
    // The profile option must be argv[1] and point below the temp root, so each conversion uses a
    // profile of the backend's own.
    EXPECT_EQ(convert[1].rfind("-env:UserInstallation=file://" + (m_dir / "tmp").string(), 0), 0u);
    // The converter is handed the private copy named presentation.pptx, not the original path.
    EXPECT_EQ(std::filesystem::path(convert.back()).filename(), "presentation.pptx");
    EXPECT_EQ(calls[1][0], kPdfInfo);

    // Items are numbered from 1; both 0 and one past the count give null.
    auto slide3 = presentation->Item(3);
    ASSERT_TRUE(slide3);
    auto size = slide3->MasterSize();
    ASSERT_TRUE(size);
    EXPECT_FLOAT_EQ(size->width, 960);
    EXPECT_FLOAT_EQ(size->height, 540);
    EXPECT_FALSE(presentation->Item(0));
    EXPECT_FALSE(presentation->Item(4));

    const auto out = m_dir / "slide3.jpg";
    // An export rasterises one page: -l names it (3 here), and the content written by the fake
    // shows that -f carried the same page to the output path.
    slide3->Export(out.string(), "jpg", 1280, 720);
    EXPECT_EQ(skvtest::ReadAll(out), "jpeg 3");
    const auto raster = runner.Calls().back();
    EXPECT_EQ(After(raster, "-scale-to-x"), "1280");
    EXPECT_EQ(After(raster, "-scale-to-y"), "720");
    EXPECT_EQ(After(raster, "-l"), "3");
    // Only the jpg format is accepted; asking for png throws OfficeError.
    EXPECT_THROW(slide3->Export(out.string(), "png", 10, 10), OfficeError);

    presentation->Close();
    app->Quit();
    app.reset();
    // After the presentation is closed and the application quit and released, nothing the backend
    // made under the temp root may remain.
    EXPECT_TRUE(std::filesystem::is_empty(m_dir / "tmp"));
}

TEST_F(LibreOfficeTest, FailuresOfTheProgramsSurfaceAsNullOrOfficeError) {
    skvtest::WriteAll(m_dir / "a.ppt", "deck");
    const std::string source = (m_dir / "a.ppt").string();
    {
        m_script.convertFails = true;
        auto runner = Runner();
        LibreOffice office(runner, Options());
        auto app = office.CreateApplication();
        ASSERT_TRUE(app);
        // A failed conversion and a missing source both give null rather than throwing.
        EXPECT_FALSE(app->Open(source));
        EXPECT_FALSE(app->Open((m_dir / "missing.ppt").string()));
    }
    {
        // An empty file would open as a new, blank presentation: refused unconverted.
        skvtest::WriteAll(m_dir / "empty.pptx", "");
        auto runner = Runner();
        LibreOffice office(runner, Options());
        // The empty source is refused before any program is started.
        EXPECT_FALSE(office.CreateApplication()->Open((m_dir / "empty.pptx").string()));
        EXPECT_TRUE(runner.Calls().empty());
    }
    {
        m_script = Script{};
        // Info text without a page count makes the open fail.
        m_script.info = "garbage";
        auto runner = Runner();
        LibreOffice office(runner, Options());
        EXPECT_FALSE(office.CreateApplication()->Open(source));
    }
    {
        m_script = Script{};
        m_script.rasterFails = true;
        auto runner = Runner();
        LibreOffice office(runner, Options());
        auto app = office.CreateApplication();
        auto presentation = app->Open(source);
        ASSERT_TRUE(presentation);
        // A failed rasteriser throws and leaves no file at the destination.
        EXPECT_THROW(presentation->Item(1)->Export((m_dir / "s.jpg").string(), "jpg", 10, 10),
                     OfficeError);
        EXPECT_FALSE(std::filesystem::exists(m_dir / "s.jpg"));
    }
    {
        auto runner = Runner();
        LibreOfficeOptions missing = Options();
        missing.soffice = "no-such-office-program";
        // A converter that cannot be found makes CreateApplication return null without running
        // anything.
        EXPECT_FALSE(LibreOffice(runner, missing).CreateApplication());
        EXPECT_TRUE(runner.Calls().empty());
    }
    // Every failure path must also leave the temp root empty.
    EXPECT_TRUE(std::filesystem::is_empty(m_dir / "tmp"));
}

// The suite's temporary files go below the application's work folder, and a single-instance
// socket it leaves in the pipe folder when it ends without its clean-up is removed; sockets
// that were there before, or that a live program listens on, stay.
TEST_F(LibreOfficeTest, NothingOfTheSuiteIsLeftAfterAConversionACancelOrATimeLimit) {
    skvtest::WriteAll(m_dir / "deck.ppt", "deck");
    const auto pipes = m_dir / "pipes";
    std::filesystem::create_directories(pipes);
    // Short paths: a socket's path has room for 107 bytes.
    const BoundSocket before(pipes / OfficePipe("before"), false);

    struct Case {
        const char* what;
        bool timedOut;
        bool cancelled;
    } cases[] = {{"converted", false, false}, {"time limit", true, false}, {"cancel", false, true}};
    // Three ways the conversion can end: normally, by time limit or by cancel. Each must leave the
    // pipe folder and the temp root in the same state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<BoundSocket> live;
        std::string tmp;
        // For the converter run only, the fake records the TMPDIR it is given and leaves an
        // office-style folder in it. It also leaves a dead socket named for the case and opens a
        // listening one. It then returns the scripted answer with the case's time-out or cancel
        // flag set.
        FakeProcessRunner runner([&](const std::vector<std::string>& argv, const RunOptions& run) {
            if (argv[0] != kSoffice) {
                return Answer(m_script, argv);
            }
            for (const auto& e : run.extraEnv) {
                if (e.rfind("TMPDIR=", 0) == 0) {
                    tmp = e.substr(7);
                }
            }
            EXPECT_FALSE(tmp.empty()) << "the suite runs without a TMPDIR of its own";
            if (!tmp.empty()) {
                std::filesystem::create_directories(std::filesystem::path(tmp) / "lu1234abc.tmp");
            }
            // This temporary is destroyed at the end of the statement, closing the descriptor but
            // leaving the socket path, as a program killed before its clean-up would.
            BoundSocket(pipes / OfficePipe(std::string("gone-") + c.what), false);
            // Held until the end of the iteration, this socket has a live listener and must
            // survive the sweep.
            live = std::make_unique<BoundSocket>(pipes / OfficePipe("live"), true);
            RunResult r = Answer(m_script, argv);
            r.timedOut = c.timedOut;
            r.cancelled = c.cancelled;
            return r;
        });
        LibreOfficeOptions options = Options();
        options.pipeFolder = pipes;
        LibreOffice office(runner, options);
        auto app = office.CreateApplication();
        ASSERT_TRUE(app);
        auto presentation = app->Open((m_dir / "deck.ppt").string());
        // Only the normal end yields a presentation.
        EXPECT_EQ(presentation != nullptr, !c.timedOut && !c.cancelled);
        // The TMPDIR given to the suite lies exactly two levels below the temp root, so removing
        // the backend's own folder takes it along.
        EXPECT_EQ(std::filesystem::path(tmp).parent_path().parent_path(), m_dir / "tmp") << tmp;
        std::set<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(pipes)) {
            left.insert(e.path().filename().string());
        }
        // Only this case's dead socket is gone; the socket made before the loop and the live one
        // stay.
        EXPECT_EQ(left, (std::set<std::string>{OfficePipe("before"), OfficePipe("live")}));
        presentation.reset();
        app.reset();
        // Releasing the presentation and the application removes the TMPDIR folder, together with
        // the leftover the fake made in it.
        EXPECT_TRUE(std::filesystem::is_empty(m_dir / "tmp"));
        live.reset();
        // The listener is closed first and then its path removed, so the next case starts with
        // only the socket made before the loop.
        std::filesystem::remove(pipes / OfficePipe("live"));
    }
}
