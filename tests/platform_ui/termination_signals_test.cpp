// Termination signals reach the handler on the UI thread, whichever thread they hit, and one
// caught before a handler was set waits for it. The exit deadline ends a process whose end
// takes too long, at once on a further signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QObject>

#include "platform/ui/TerminationSignals.h"
#include "platform/ui/UiApplication.h"

namespace tavex::platform::ui {
namespace {

using namespace std::chrono_literals;

// Gives the signals back their default action when the test ends.
class DefaultActionsAfterwards {
public:
    ~DefaultActionsAfterwards() {
        for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
            std::signal(signal, SIG_DFL);
        }
    }
};

TEST(TerminationSignals, EachReachesTheHandlerOnTheUiThread) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    DefaultActionsAfterwards restore;
    CUiApplication application("termination-test");
    ASSERT_TRUE(CatchTerminationSignals());

    ::raise(SIGHUP);  // before any handler: kept for the first one
    QObject context;
    std::vector<int> caught;
    std::vector<std::thread::id> threads;
    SetTerminationHandler(&context, [&](int signal) {
        caught.push_back(signal);
        threads.push_back(std::this_thread::get_id());
    });
    EXPECT_TRUE(caught.empty()) << "handed over from inside SetTerminationHandler";

    ::raise(SIGTERM);
    std::thread([] { ::raise(SIGINT); }).join();  // handled on that thread, told to this one

    const auto end = std::chrono::steady_clock::now() + 10s;
    while (caught.size() < 3 && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    std::sort(caught.begin(), caught.end());
    std::vector<int> expected = {SIGTERM, SIGHUP, SIGINT};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(caught, expected);
    for (const std::thread::id& thread : threads) {
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
}

// A handler whose context is gone is not called; the next handler takes over.
TEST(TerminationSignals, HandlerEndsWithItsContext) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    DefaultActionsAfterwards restore;
    CUiApplication application("termination-test");
    ASSERT_TRUE(CatchTerminationSignals());
    int stale = 0;
    {
        QObject context;
        SetTerminationHandler(&context, [&](int) { ++stale; });
    }
    ::raise(SIGTERM);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(stale, 0);

    QObject context;
    int current = 0;
    SetTerminationHandler(&context, [&](int) { ++current; });
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (current == 0 && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(current, 1) << "the signal the stale handler did not take";
    EXPECT_EQ(stale, 0);
}

// How a process with an exit deadline ends: what started the bound, which signals came when,
// and the exit status. The body never ends the session itself; it says on standard error that
// it still runs `alive` after the last signal.
TEST(ExitDeadline, EndsTheProcessAtTheBoundOrAtOnceOnARepeatedRequest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Raise {
        std::chrono::milliseconds after;  // since the previous one
        int signal;                       // 0: StartExitDeadline with `startStatus`
    };
    struct Case {
        const char* name;
        std::vector<Raise> raises;
        std::chrono::milliseconds bound;
        int startStatus;
        int status;
        const char* output;
    } cases[] = {
        {"the bound after one signal", {{0ms, SIGTERM}}, 300ms, 0, 128 + SIGTERM, "log ended"},
        {"SIGTERM, SIGHUP 10 ms later: one request, ended at the bound",
         {{0ms, SIGTERM}, {10ms, SIGHUP}},
         2500ms,
         0,
         128 + SIGTERM,
         "still running.*log ended"},
        {"a repeated signal after the first one's window: at once",
         {{0ms, SIGTERM}, {kSameRequestWindow + 300ms, SIGTERM}},
         120s,
         0,
         128 + SIGTERM,
         "log ended"},
        {"a close that started the bound", {{0ms, 0}}, 300ms, 0, 0, "log ended"},
        {"a lost display that started the bound", {{0ms, 0}}, 300ms, 1, 1, "log ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
                CUiApplication application("deadline-test");
                CatchTerminationSignals();
                const CExitDeadline deadline(c.bound, [] { std::fputs("log ended\n", stderr); });
                for (const Raise& r : c.raises) {
                    std::this_thread::sleep_for(r.after);
                    if (r.signal == 0) {
                        StartExitDeadline(c.startStatus);
                    } else {
                        ::raise(r.signal);
                    }
                }
                // A UI thread that never gets to end the session.
                std::this_thread::sleep_for(1500ms);
                std::fputs("still running\n", stderr);
                std::this_thread::sleep_for(60s);
                std::exit(99);
            },
            ::testing::ExitedWithCode(c.status), c.output);
    }
}

// The end at the bound does not wait for a finish that never returns (a log another thread
// holds): the process exits once the finish's grace is over.
TEST(ExitDeadline, ExitsWhenTheFinishHangs) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            CUiApplication application("deadline-test");
            CatchTerminationSignals();
            static std::mutex held;
            held.lock();
            const CExitDeadline deadline(300ms, [] {
                std::fputs("finish began\n", stderr);
                const std::lock_guard wait(held);
            });
            ::raise(SIGTERM);
            std::this_thread::sleep_for(60s);
            std::exit(99);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "finish began");
}

// A signal that was ignored when the program started (SIGHUP under nohup) stays ignored; the
// others are still caught.
TEST(TerminationSignals, OneIgnoredAtStartStaysIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            std::signal(SIGHUP, SIG_IGN);
            CUiApplication application("nohup-test");
            CatchTerminationSignals();
            QObject context;
            SetTerminationHandler(&context, [](int signal) {
                std::fprintf(stderr, "caught %d\n", signal);
                std::exit(signal == SIGHUP ? 98 : 42);
            });
            const CExitDeadline deadline(30s, [] {});
            ::raise(SIGHUP);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 500);
            std::fputs("still running after SIGHUP\n", stderr);
            ::raise(SIGTERM);
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (std::chrono::steady_clock::now() < end) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            }
            std::exit(99);
        },
        ::testing::ExitedWithCode(42), "still running after SIGHUP\ncaught 15");
}

}  // namespace
}  // namespace tavex::platform::ui
