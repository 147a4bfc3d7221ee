// Termination signals reach the handler on the UI thread, whichever thread they hit, and one
// caught before a handler was set waits for it. The exit deadline ends a process whose end
// takes too long, at once on a further signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

// How a process with an exit deadline ends: what started the bound, and the exit status.
TEST(ExitDeadline, EndsTheProcessAtTheBoundOrAtOnceOnAFurtherSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        int raised;  // SIGTERMs; 0: StartExitDeadline
        std::chrono::milliseconds bound;
        int status;
    } cases[] = {
        {"the bound after one signal", 1, 300ms, 128 + SIGTERM},
        {"a second signal, long before the bound", 2, 120s, 128 + SIGTERM},
        {"a close that started the bound", 0, 300ms, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
                CUiApplication application("deadline-test");
                CatchTerminationSignals();
                const CExitDeadline deadline(c.bound, [] { std::fputs("log ended\n", stderr); });
                if (c.raised == 0) {
                    StartExitDeadline();
                }
                for (int i = 0; i < c.raised; ++i) {
                    ::raise(SIGTERM);
                    std::this_thread::sleep_for(50ms);
                }
                // A UI thread that never gets to end the session.
                std::this_thread::sleep_for(60s);
                std::exit(99);
            },
            ::testing::ExitedWithCode(c.status), "log ended");
    }
}

}  // namespace
}  // namespace tavex::platform::ui
