// Real runs of the office suite and pdftoppm on presentations that the suite itself saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

#include "TestSupport.h"
#include "platform/office/LibreOffice.h"
#include "platform/process/Process.h"
#include "platform/transfer/FakeTransfer.h"
#include "slidepress/ConvertController.h"
#include "slidepress/TextConvert.h"
#include "tests/support/OfficeDocuments.h"

using namespace slidepress;
using namespace skvtest;
namespace fs = std::filesystem;

namespace {

// Counts every program started through it.
class CountingRunner : public platform::process::IProcessRunner {
public:
    // Counts before forwarding, so every start attempt is counted even when the real run fails;
    // the counter is atomic so it can be read on another thread while runs go on.
    platform::process::RunResult Run(const std::vector<std::string>& argv,
                                     const platform::process::RunOptions& options) override {
        ++started;
        return m_real.Run(argv, options);
    }
    // Forwards unchanged; listing processes is not counted as a start.
    std::vector<platform::process::ProcessEntry> ListProcesses() override {
        return m_real.ListProcesses();
    }
    std::atomic<int> started{0};

private:
    platform::process::ProcessRunner m_real;
};

// Width and height as djpeg decodes them; (0, 0) when it cannot.
std::pair<int, int> DecodedSize(const fs::path& jpeg) {
    platform::process::RunOptions options;
    options.captureStdout = true;
    // 64 bytes is enough for the PNM header; the pixel data after it is not needed.
    options.outputLimit = 64;
    options.discardStderr = true;
    auto r = platform::process::ProcessRunner().Run({"djpeg", "-pnm", jpeg.string()}, options);
    int w = 0;
    int h = 0;
    // The header is "P" and a digit, then width and height separated by whitespace; "%*d" skips
    // the digit. When djpeg fails the output is empty, fewer than two numbers are read, and (0, 0)
    // is returned.
    if (std::sscanf(r.output.c_str(), "P%*d %d %d", &w, &h) != 2) {
        return {0, 0};
    }
    return {w, h};
}

// The sockets the office processes working below a folder hold, collected while it runs.
class OfficeSocketWatch {
public:
    // The thread polls every 20 ms until the jthread's destructor requests stop and joins it.
    // Paths only accumulate and are never removed, so a socket seen once stays listed after its
    // process exits.
    explicit OfficeSocketWatch(fs::path folder)
        : m_thread([this, folder = std::move(folder)](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  auto paths = UnixSocketPaths(ProcessesUsing(folder));
                  {
                      std::lock_guard lock(m_mutex);
                      m_paths.insert(paths.begin(), paths.end());
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    std::set<std::string> Paths() {
        std::lock_guard lock(m_mutex);
        return m_paths;
    }
    // The collected sockets still on disk.
    std::vector<std::string> Left() {
        std::vector<std::string> left;
        for (const auto& path : Paths()) {
            // symlink_status does not follow the path, so a socket file or a link left behind
            // counts as present.
            if (fs::exists(fs::symlink_status(path))) {
                left.push_back(path);
            }
        }
        return left;
    }

private:
    std::mutex m_mutex;
    std::set<std::string> m_paths;
    // Declared last so the thread starts after the mutex and the set exist and is stopped and
    // joined before they are destroyed.
    std::jthread m_thread;
};

// A space-separated listing of a folder's entries, used only in failure messages.
std::string Names(const fs::path& folder) {
    std::string names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names += e.path().filename().string() + " ";
    }
    return names;
}

class OfficeRunTest : public ::testing::Test {
protected:
    // Both folders must exist before the office object is built with TempRoot as its temporary
    // root.
    void SetUp() override {
        fs::create_directories(SystemTemp());
        fs::create_directories(TempRoot());
        platform::office::LibreOfficeOptions options;
        options.tempRoot = TempRoot();
        m_office = std::make_unique<platform::office::LibreOffice>(m_runner, options);
    }
    fs::path TempRoot() const { return m_dir / "tmp"; }
    // The temporary folder of the test process, and so of what it starts.
    fs::path SystemTemp() const { return m_dir / "system-tmp"; }
    SlidepressPlatform Platform() {
        return SlidepressPlatform{*m_office, m_runner, m_ftp, m_smb, {}, TempRoot()};
    }
    // Each call builds a fresh platform and controller; with cancel set the request is cancelled
    // before the conversion starts.
    int Convert(const fs::path& source, int resolution, const fs::path& dest, bool cancel = false) {
        ConvertRequest r;
        r.sourcePath = ToWide(source.string());
        r.localFolder = ToWide(dest.string());
        r.resolutionIndex = resolution;
        r.keepAspect = true;
        r.cancel = cancel;
        auto platform = Platform();
        return ConvertController(platform).ConvertionStart(r);
    }

    TempDir m_dir;
    // m_dir is declared above, so SystemTemp() has its path when TMPDIR is set here, before SetUp
    // runs.
    ScopedEnv m_tmpdir{"TMPDIR", SystemTemp().string()};
    // Declared before m_office, so the runner is built before and destroyed after the office
    // object it is given to.
    CountingRunner m_runner;
    std::unique_ptr<platform::office::LibreOffice> m_office;
    platform::transfer::FakeFtpServer m_server;
    // m_server is declared first because the fake client is built from it.
    platform::transfer::FakeFtpClient m_ftp{m_server};
    platform::transfer::FakeSmbClient m_smb;
};

}  // namespace

TEST_F(OfficeRunTest, PresentationsExportEverySlideAtTheTableSizes) {
    const fs::path work = m_dir / "fixtures";
    // 28 by 15.75 is 16:9 and 25.4 by 19.05 is 4:3; the suite saves these flat files as pptx and
    // ppt before the tests convert them.
    WriteAll(work / "wide.fodp", skvtest::FlatPresentation(3, 28.0, 15.75, 2));
    WriteAll(work / "classic.fodp", skvtest::FlatPresentation(12, 25.4, 19.05, 5));
    ASSERT_TRUE(skvtest::SaveAs(work, {work / "wide.fodp", work / "classic.fodp"}, "pptx"));
    ASSERT_TRUE(skvtest::SaveAs(work, {work / "classic.fodp"}, "ppt"));

    struct Case {
        const char* file;
        int resolution;
        int slides;
        int width;
        int height;
    } cases[] = {
        {"classic.pptx", 1, 12, 1067, 800},
        {"classic.ppt", 0, 12, 1024, 768},
        {"wide.pptx", 1, 3, 1280, 720},
    };
    for (const auto& c : cases) {
        const fs::path dest = m_dir / "out" / c.file;
        ASSERT_EQ(Convert(work / c.file, c.resolution, dest), kResultSuccess) << c.file;
        // The slides land in a folder named after the file's stem below the destination, e.g.
        // out/classic.pptx/classic.
        const fs::path item = dest / fs::path(c.file).stem();
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(item)) {
            names.insert(e.path().filename().string());
            EXPECT_EQ(DecodedSize(e.path()), std::make_pair(c.width, c.height))
                << c.file << " " << e.path().filename();
        }
        std::set<std::string> expected;
        for (int i = 1; i <= c.slides; ++i) {
            char name[32];
            // With 10 or more slides the number is padded to two digits: 12 slides give
            // slide01.jpg to slide12.jpg, 3 give slide1.jpg to slide3.jpg.
            std::snprintf(name, sizeof name, c.slides >= 10 ? "slide%02d.jpg" : "slide%d.jpg", i);
            expected.insert(name);
        }
        EXPECT_EQ(names, expected) << c.file;  // the hidden slide included
        // Checked after each conversion, so a leftover from any one case fails it.
        EXPECT_TRUE(fs::is_empty(TempRoot())) << c.file;
    }
}

TEST_F(OfficeRunTest, RenamedTextFileFailsAsNoPresentation) {
    WriteAll(m_dir / "notes.pptx", "These are just notes, not slides.\n");
    int code = Convert(m_dir / "notes.pptx", 1, m_dir / "out");
    // Either failure code is accepted; what must hold is that no output folder is made and the
    // temporary root is left empty.
    EXPECT_TRUE(code == kResultAutomationFailed || code == kResultInternalFailure) << code;
    EXPECT_FALSE(fs::exists(m_dir / "out"));
    EXPECT_TRUE(fs::is_empty(TempRoot()));
}

TEST_F(OfficeRunTest, CancelBeforeTheStartSpawnsNoOfficeProcess) {
    WriteAll(m_dir / "deck.pptx", "x");
    // The file's content is never read by the suite; the cancel flag alone ends the run before any
    // program is started.
    EXPECT_EQ(Convert(m_dir / "deck.pptx", 1, m_dir / "out", true), kResultCancelled);
    EXPECT_EQ(m_runner.started.load(), 0);
    EXPECT_TRUE(fs::is_empty(TempRoot()));
}

TEST_F(OfficeRunTest, CancelWhileTheSuiteConvertsEndsItAtOnce) {
    const fs::path work = m_dir / "fixtures";
    WriteAll(work / "long.fodp", skvtest::FlatPresentation(40, 28.0, 15.75, 0));
    ASSERT_TRUE(skvtest::SaveAs(work, {work / "long.fodp"}, "pptx"));

    ConvertRequest request;
    request.sourcePath = ToWide((work / "long.pptx").string());
    request.localFolder = ToWide((m_dir / "out").string());
    auto platform = Platform();
    // Started before the worker so that sockets bound early in the run are collected too.
    OfficeSocketWatch sockets(TempRoot());
    std::promise<int> done;
    auto result = done.get_future();
    std::thread worker(
        [&] { done.set_value(ConvertController(platform).ConvertionStart(request)); });
    // Cancel once the suite has been started and is busy, with its socket bound.
    bool suiteSeen = false;
    // Polls for up to 600 × 100 ms, a minute, until the suite has been seen (sticky once true) and
    // at least one socket is collected.
    for (int i = 0; i < 600 && !(suiteSeen && !sockets.Paths().empty()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        suiteSeen = suiteSeen || !ProcessesUsing(TempRoot()).empty();
    }
    EXPECT_TRUE(suiteSeen) << "the suite never ran";
    EXPECT_FALSE(sockets.Paths().empty()) << "the suite bound no socket";
    // The extra half second lets the suite get busy converting before the cancel arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto cancelled = std::chrono::steady_clock::now();
    // The worker's controller was given this same request object by reference, so setting the flag
    // here is how the cancel reaches it.
    request.cancel = true;
    const bool ended = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - cancelled);
    // The guard: a missed cancel fails here; the run then ends at the suite's time limit.
    EXPECT_TRUE(ended) << "the run did not end within a minute of the cancel";
    // Joined before reading the result; if the cancel was missed this waits until the run ends by
    // itself.
    worker.join();
    // The time from cancel to end goes into the test report as well as to standard output.
    RecordProperty("cancel_to_end_ms", static_cast<int>(took.count()));
    std::printf("cancel to end of the run: %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_EQ(result.get(), kResultCancelled);
    EXPECT_TRUE(ProcessesUsing(TempRoot()).empty()) << "an office process was left";
    EXPECT_TRUE(fs::is_empty(TempRoot())) << Names(TempRoot());
    EXPECT_TRUE(fs::is_empty(SystemTemp())) << Names(SystemTemp());
    EXPECT_EQ(sockets.Left(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(m_dir / "out"));
}

// A suite that outlasts its time limit is killed, and what it made goes with it: its
// temporary files, its profile and its single-instance socket.
TEST_F(OfficeRunTest, ASuiteKilledAtItsTimeLimitLeavesNothing) {
    const fs::path work = m_dir / "fixtures";
    WriteAll(work / "huge.fodp", skvtest::FlatPresentation(3000, 28.0, 15.75, 0));
    // Records whether any run hit its time limit; the flag stays set once any run reports a
    // timeout.
    struct Recording : platform::process::IProcessRunner {
        platform::process::RunResult Run(const std::vector<std::string>& argv,
                                         const platform::process::RunOptions& options) override {
            auto r = real.Run(argv, options);
            timedOut = timedOut || r.timedOut;
            return r;
        }
        // Reports no processes at all to the office object.
        std::vector<platform::process::ProcessEntry> ListProcesses() override { return {}; }
        platform::process::ProcessRunner real;
        bool timedOut = false;
    } runner;
    platform::office::LibreOfficeOptions options;
    options.tempRoot = TempRoot();
    // Four seconds is meant to be too short for the 3000-slide file, so the suite is killed
    // mid-conversion.
    options.convertLimit = std::chrono::seconds(4);
    platform::office::LibreOffice office(runner, options);
    OfficeSocketWatch sockets(TempRoot());
    {
        auto app = office.CreateApplication();
        ASSERT_TRUE(app);
        EXPECT_FALSE(app->Open((work / "huge.fodp").string()));
    }
    EXPECT_TRUE(runner.timedOut) << "the suite converted 3000 slides within its time limit";
    std::printf("office sockets seen: %zu\n", sockets.Paths().size());
    EXPECT_TRUE(ProcessesUsing(TempRoot()).empty()) << "an office process was left";
    EXPECT_TRUE(fs::is_empty(TempRoot())) << Names(TempRoot());
    EXPECT_TRUE(fs::is_empty(SystemTemp())) << Names(SystemTemp());
    EXPECT_EQ(sockets.Left(), std::vector<std::string>{});
}
