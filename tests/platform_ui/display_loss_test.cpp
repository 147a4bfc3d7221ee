// The loss of the display is seen before the platform plugin ends the process: a real X server
// that goes away under a shown window runs the program's end instead of the plugin's exit(1),
// whether the plugin's event loop or an Xlib call on its connection finds it first.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include "platform/ui/DisplayLoss.h"
#include "tests/support/XvfbServer.h"

// Last: Xlib's macros (Bool, Status, None) break the headers above.
#include "platform/x11/X11Connection.h"

namespace tavex::platform::ui {
namespace {

using namespace std::chrono_literals;

// How the private X server's loss is found once it was killed.
enum class Finder { kEventLoop, kXlibCallOfTheToolkit };

// A window on a private X server that is then killed; the end exits with 7. With
// kXlibCallOfTheToolkit the screen layer's Xlib handlers are installed after the toolkit's, and
// an Xlib call on the toolkit's own connection finds the loss: the toolkit's report still comes.
[[noreturn]] void ShowAWindowAndKillItsServer(Finder finder) {
    skvtest::XvfbServer server("640x480x24");
    ::setenv("DISPLAY", server.Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "display-loss-test";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QWidget window;
    window.show();
    QApplication::processEvents(QEventLoop::AllEvents, 200);
    std::unique_ptr<::platform::x11::X11Connection> ownConnection;
    Display* toolkits = nullptr;
    if (finder == Finder::kXlibCallOfTheToolkit) {
        ownConnection = std::make_unique<::platform::x11::X11Connection>();
        const auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>();
        toolkits = x11 != nullptr ? x11->display() : nullptr;
        if (toolkits == nullptr) {
            std::fprintf(stderr, "no Xlib connection of the toolkit\n");
            std::_Exit(98);
        }
    }
    CatchDisplayLoss([] {
        std::fprintf(stderr, "the end runs; lost: %d\n", IsDisplayLost() ? 1 : 0);
        std::_Exit(7);
    });
    server.Stop();
    if (toolkits != nullptr) {
        std::this_thread::sleep_for(200ms);
        XSync(toolkits, False);
        std::exit(99);
    }
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(10ms);
    }
    std::exit(99);
}

TEST(DisplayLoss, KillingTheXServerRunsTheEndInsteadOfThePluginsExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ShowAWindowAndKillItsServer(Finder::kEventLoop), ::testing::ExitedWithCode(7),
                "The X11 connection broke.*the end runs; lost: 1");
}

TEST(DisplayLoss, AnXlibCallOnTheToolkitsConnectionFindsTheLossAndTheEndRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ShowAWindowAndKillItsServer(Finder::kXlibCallOfTheToolkit),
                ::testing::ExitedWithCode(7), "The X11 connection broke.*the end runs; lost: 1");
}

TEST(DisplayLoss, OnlyThePluginsReportOfABrokenConnectionCounts) {
    struct Case {
        const char* message;
        bool report;
    } cases[] = {
        {"The X11 connection broke (error 1). Did the X11 server die?", true},
        {"The X11 connection broke: I/O error (code 1)", true},
        {"QXcbConnection: XCB error: 3 (BadWindow)", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message != nullptr ? c.message : "(null)");
        EXPECT_EQ(detail::IsDisplayLossReport(c.message), c.report);
    }
}

}  // namespace
}  // namespace tavex::platform::ui
