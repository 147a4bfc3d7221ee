#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/log/AppLog.h"
#include "common/util/Thread.h"
#include "tests/common_log/LogTestSupport.h"

namespace tavex::common {
namespace {

using skvtest::FromUtf16Le;
using skvtest::ReadText;
using skvtest::RunProgram;
using TempDir = skvtest::TempFolder;
using skvtest::WriteText;

namespace fs = std::filesystem;

void Worker(int id, const std::atomic<bool>& stop) {
    for (int n = 0; !stop || n < 20; ++n) {
        SKV_LOG(kLogDebug, L"worker %d line %d %s\n", id, n, L"text");
        if (n % 16 == 0)
            LogFlush();
    }
}

// Checks one archived log: starts with the start banner, ends with the end banner, and
// every line in between is whole.
void ExpectWholeLog(const std::wstring& text, const std::string& name) {
    ASSERT_FALSE(text.empty()) << name;
    const std::size_t firstEnd = text.find(L"\r\n");
    ASSERT_NE(firstEnd, std::wstring::npos) << name;
    EXPECT_EQ(text.substr(0, 1), L"[") << name;
    EXPECT_TRUE(text.substr(0, firstEnd).ends_with(L"] Logging Start !")) << name;
    EXPECT_TRUE(text.ends_with(L"] Logging End !\r\n")) << name;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(L"\r\n", start);
        ASSERT_NE(end, std::wstring::npos) << name;
        const std::wstring line = text.substr(start, end - start);
        EXPECT_TRUE(line.starts_with(L"[")) << name;
        EXPECT_TRUE(line.ends_with(L"text") || line.ends_with(L"!")) << name;
        start = end + 2;
    }
}

TEST(AppLogTest, RestartsWhileEightThreadsLog) {
    TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    const fs::path settings = dir / "Tavex" / "Skyvane" / "settings" / "applog_settings.json";
    const fs::path logFolder = dir / "Tavex" / "Skyvane" / "log";

    SKV_LOG(kLogError, L"no log open yet\n");  // dropped without a logger
    InitializeAppLog();
    ASSERT_TRUE(IsAppLogOpen());
    EXPECT_EQ(ReadText(settings),
              "{\"log_compress\":\"true\",\"log_encrypt\":\"true\",\"log_filename\":\"\","
              "\"log_folder_size\":\"50\",\"log_level\":\"0\",\"log_output\":\"2\","
              "\"log_path\":\"Tavex/Skyvane/log/\",\"log_path_relative\":\"true\","
              "\"log_size\":\"10\"}");
    EndAppLog();
    EXPECT_FALSE(IsAppLogOpen());

    // Plain text inside the cabinets, so that they can be read back.
    std::string plain = ReadText(settings);
    plain.replace(plain.find("\"log_encrypt\":\"true\""), 20, "\"log_encrypt\":\"false\"");
    WriteText(settings, plain);
    for (const auto& e : fs::directory_iterator(logFolder))
        fs::remove_all(e.path());

    InitializeAppLog();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(Worker, i, std::cref(stop));
    for (int i = 0; i < 50; ++i) {
        RestartAppLog();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    for (auto& t : threads)
        t.join();
    EndAppLog();
    SKV_LOG(kLogError, L"log ended\n");  // dropped again

    std::vector<fs::path> cabinets;
    for (const auto& e : fs::directory_iterator(logFolder)) {
        EXPECT_EQ(e.path().extension(), ".cab") << e.path();
        cabinets.push_back(e.path());
    }
    EXPECT_EQ(cabinets.size(), 51u);
    for (const fs::path& cab : cabinets) {
        const std::string stamp = cab.stem().string();
        ASSERT_EQ(stamp.size(), 17u);
        const fs::path out = dir / "out" / stamp;
        ASSERT_EQ(RunProgram({"cabextract", "-q", "-d", out.string(), cab.string()}).exitCode, 0);
        const std::string bytes = ReadText(out / stamp / ("app_" + stamp + ".log"));
        ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE") << stamp;
        ExpectWholeLog(FromUtf16Le(bytes.substr(2)), stamp);
    }
    unsetenv("XDG_CONFIG_HOME");
}

// The application-data folder is `dir`, with these log settings; returns the log folder.
fs::path UseLogSettings(const TempDir& dir, const std::string& settings) {
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    const fs::path file = dir / "Tavex" / "Skyvane" / "settings" / "applog_settings.json";
    fs::create_directories(file.parent_path());
    WriteText(file, settings);
    return dir / "Tavex" / "Skyvane" / "log";
}

// A thread whose Run throws is reported in the debug log, and the process goes on.
TEST(AppLogTest, ThreadFailuresReachTheDebugLog) {
    TempDir dir;
    const fs::path logFolder = UseLogSettings(dir, R"({"log_encrypt":"false","log_size":"0"})");

    struct Throwing : IRunnable {
        unsigned int Run(CThread*) override { throw std::runtime_error("worker broke"); }
    } runnable;
    InitializeAppLog();
    ASSERT_TRUE(IsAppLogOpen());
    auto thread = CThreadImpl::CreateInstance(&runnable);
    thread->Start();
    thread->Join();
    EndAppLog();

    std::wstring text;
    for (const auto& e : fs::directory_iterator(logFolder)) {
        const std::string stamp = e.path().stem().string();
        const fs::path out = dir / "out";
        ASSERT_EQ(RunProgram({"cabextract", "-q", "-d", out.string(), e.path().string()}).exitCode,
                  0);
        text += FromUtf16Le(ReadText(out / stamp / ("app_" + stamp + ".log")).substr(2));
    }
    EXPECT_NE(text.find(L"worker broke"), std::wstring::npos);
    unsetenv("XDG_CONFIG_HOME");
}

// A fold keeps its own thread's lines out of the log and counts them, nested folds count into
// the outer ones, and another thread logging meanwhile is not touched.
TEST(AppLogTest, FoldCountsOnlyItsOwnThreadsLines) {
    TempDir dir;
    const fs::path logFolder =
        UseLogSettings(dir, R"({"log_encrypt":"false","log_compress":"false","log_size":"0"})");

    InitializeAppLog();
    SKV_LOG(kLogError, L"before the fold\n");
    std::size_t outer = 0;
    std::size_t inner = 0;
    {
        CLogFold fold;
        std::thread other([] { SKV_LOG(kLogError, L"another thread\n"); });
        other.join();
        SKV_LOG(kLogError, L"folded %d\n", 1);
        {
            CLogFold nested;
            SKV_LOG(kLogDebug, L"folded %d\n", 2);
            SKV_LOG(kLogDebug, L"folded %d\n", 3);
            inner = nested.Lines();
        }
        outer = fold.Lines();
    }
    SKV_LOG(kLogError, L"after the fold\n");
    EndAppLog();
    EXPECT_EQ(inner, 2u);
    EXPECT_EQ(outer, 3u);

    std::wstring text;
    for (auto it = fs::recursive_directory_iterator(logFolder);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().extension() == ".log") {
            text += FromUtf16Le(ReadText(it->path()).substr(2));
        }
    }
    for (const wchar_t* kept : {L"before the fold", L"another thread", L"after the fold"}) {
        EXPECT_NE(text.find(kept), std::wstring::npos) << kept;
    }
    EXPECT_EQ(text.find(L"folded"), std::wstring::npos);
    unsetenv("XDG_CONFIG_HOME");
}

// Standard output of this process goes to a small pipe that nobody reads until Drain.
class BlockedStandardOutput {
public:
    BlockedStandardOutput() {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        if (::pipe(m_pipe) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        ::fcntl(m_pipe[1], F_SETPIPE_SZ, 4096);
        ::fcntl(m_pipe[0], F_SETFL, O_NONBLOCK);
        ::dup2(m_pipe[1], STDOUT_FILENO);
    }
    ~BlockedStandardOutput() {
        Drain();
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    BlockedStandardOutput(const BlockedStandardOutput&) = delete;
    BlockedStandardOutput& operator=(const BlockedStandardOutput&) = delete;

    // Reads what is in the pipe now.
    void Drain() {
        char bytes[4096];
        while (::read(m_pipe[0], bytes, sizeof bytes) > 0) {
        }
    }

private:
    int m_saved = -1;
    int m_pipe[2] = {-1, -1};
};

// The end of the log that must not wait: while another thread is stuck in a write to standard
// output (holding the log), it gives up after its patience and writes nothing; once the log is
// free it writes its last line and ends the log, archived with the end banner.
TEST(AppLogTest, TryEndLeavesALogWhoseWriterIsStuck) {
    using namespace std::chrono_literals;
    TempDir dir;
    const fs::path logFolder = UseLogSettings(
        dir, R"({"log_encrypt":"false","log_compress":"false","log_size":"0","log_output":"3"})");
    InitializeAppLog();
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // Checked once standard output is back: a failure printed into the full pipe would hang.
    bool stuck = false;
    bool returned = false;
    bool gaveUp = false;
    bool ended = false;
    {
        BlockedStandardOutput blocked;
        std::thread writer([&] {
            while (!stop) {
                SKV_LOG(kLogDebug, L"a line for a pipe nobody reads, %d\n", written.load());
                ++written;
            }
        });
        // Stuck once the count stands still for a second.
        int seen = -1;
        int still = 0;
        for (int i = 0; i < 100 && still < 5; ++i) {
            const int now = written.load();
            still = now == seen ? still + 1 : 0;
            seen = now;
            std::this_thread::sleep_for(200ms);
        }
        stuck = still >= 5;

        auto tried = std::async(std::launch::async, [] {
            return TryEndAppLog(300ms, [] { SKV_LOG(kLogWarning, L"not written\n"); });
        });
        returned = tried.wait_for(10s) == std::future_status::ready;
        stop = true;
        // The writer goes on once the pipe is read, and ends its loop.
        while (tried.wait_for(10ms) != std::future_status::ready) {
            blocked.Drain();
        }
        gaveUp = !tried.get();
        for (int i = 0; i < 500 && !ended; ++i) {
            blocked.Drain();
            ended = TryEndAppLog(10ms, [] { SKV_LOG(kLogWarning, L"the last line\n"); });
        }
        writer.join();
    }
    EXPECT_TRUE(stuck) << "the writer never got stuck";
    EXPECT_TRUE(returned) << "the end waited for the stuck writer";
    EXPECT_TRUE(gaveUp) << "the end took the log from the stuck writer";
    EXPECT_TRUE(ended);
    EXPECT_FALSE(IsAppLogOpen());

    std::wstring text;
    for (auto it = fs::recursive_directory_iterator(logFolder);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().extension() == ".log") {
            text += FromUtf16Le(ReadText(it->path()).substr(2));
        }
    }
    EXPECT_EQ(text.find(L"not written"), std::wstring::npos);
    const std::size_t last = text.find(L"the last line");
    ASSERT_NE(last, std::wstring::npos);
    EXPECT_TRUE(text.ends_with(L"] Logging End !\r\n"));
    EXPECT_EQ(text.find(L"a line for", last), std::wstring::npos) << "the last line is the last";
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tavex::common
