// The main view on a private X display of 1600x1000 pixels at 192 dpi: switching to the
// advanced layout keeps the window's top-left where the grown window fits, and otherwise
// moves it inside the screen. The X server's own view of the window is read with xwininfo;
// the screenshots go to VIEW_SCREENSHOT_DIR.
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "tests/view/MainViewFakes.h"
#include "tests/view/QtTestEnvironment.h"
#include "tests/view/XDisplayEnvironment.h"
#include "view/main/MainView.h"

namespace tavex::pathwick::view {
namespace {

using skvtest::FakeDialogs;
using skvtest::FakeListener;
using skvtest::ProcessEventsFor;
using skvtest::ProcessEventsUntil;
using skvtest::RunCommand;

[[maybe_unused]] ::testing::Environment* const g_display =
    ::testing::AddGlobalTestEnvironment(new skvtest::XDisplayEnvironment(
        "skyvane-main-view-192dpi", VIEW_SCREENSHOT_DIR, nullptr, "1600x1000x24", 192));

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1000;

// The window's place and size in screen pixels, as the X server has it.
struct XGeometry {
    int x = -1, y = -1, width = 0, height = 0;
};

XGeometry ReadXGeometry(const QWidget& window) {
    const std::string info = RunCommand("xwininfo -id " + std::to_string(window.winId()) + " 2>&1");
    XGeometry geometry;
    const auto read = [&](const char* label, int& value) {
        std::smatch match;
        if (std::regex_search(info, match, std::regex(std::string(label) + ":\\s+(-?[0-9]+)"))) {
            value = std::stoi(match[1]);
        }
    };
    read("Absolute upper-left X", geometry.x);
    read("Absolute upper-left Y", geometry.y);
    read("Width", geometry.width);
    read("Height", geometry.height);
    return geometry;
}

struct Start {
    const char* name;
    bool nearBottomRight;  // else near the top-left
};

void PrintTo(const Start& start, std::ostream* out) {
    *out << start.name;
}

class MainViewHighDpiTest : public ::testing::TestWithParam<Start> {};

TEST_P(MainViewHighDpiTest, AdvancedLayoutStaysOnTheScreen) {
    const Start& start = GetParam();
    FakeListener listener;
    FakeDialogs::Log log;
    listener.adHocAvailable = false;
    CMainView view(nullptr, std::make_unique<FakeDialogs>(log), 1033);
    view.SetViewEventListener(&listener);
    view.InitializeDialog();
    const QRect area = view.screen()->availableGeometry();
    const QSize simple = view.size();
    const QPoint place = start.nearBottomRight ? QPoint(area.right() + 1 - simple.width() - 20,
                                                        area.bottom() + 1 - simple.height() - 20)
                                               : QPoint(area.x() + 20, area.y() + 20);
    view.move(place);
    view.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return listener.Count("ExtractHelpFiles") == 1; }));
    common::CScopedProjectorList none;
    view.OnUpdatedInfraProjectorList(none.get());
    ASSERT_TRUE(ProcessEventsUntil([&] { return view.isEnabled(); }));
    ProcessEventsFor(300);

    // The simple window stands where it was put, two screen pixels for each of its own.
    const XGeometry before = ReadXGeometry(view);
    EXPECT_EQ(before.width, 800) << start.name;
    EXPECT_EQ(before.height, 496) << start.name;

    QTest::mouseClick(view.Control(CMainView::kAdvancedButton), Qt::LeftButton);
    ASSERT_TRUE(view.IsAdvancedLayout());
    ProcessEventsFor(500);
    skvtest::GrabScreen(std::filesystem::path(VIEW_SCREENSHOT_DIR) /
                        (std::string("main-view-192dpi-") + start.name + ".png"));

    const XGeometry after = ReadXGeometry(view);
    EXPECT_EQ(after.width, 1440) << start.name;
    EXPECT_EQ(after.height, 784) << start.name;
    EXPECT_GE(after.x, 0) << start.name;
    EXPECT_GE(after.y, 0) << start.name;
    EXPECT_LE(after.x + after.width, kScreenWidth) << start.name;
    EXPECT_LE(after.y + after.height, kScreenHeight) << start.name;
    if (start.nearBottomRight) {
        // Moved just enough: its right and bottom edges on the screen's.
        EXPECT_EQ(after.x + after.width, kScreenWidth) << start.name;
        EXPECT_EQ(after.y + after.height, kScreenHeight) << start.name;
    } else {
        EXPECT_EQ(after.x, before.x) << start.name;
        EXPECT_EQ(after.y, before.y) << start.name;
    }
    // The title bar's close button, the rightmost control, is on the screen too.
    const QWidget* close = view.Control(CMainView::kClose);
    EXPECT_TRUE(area.contains(QRect(close->mapToGlobal(QPoint(0, 0)), close->size())))
        << start.name;
}

INSTANTIATE_TEST_SUITE_P(Starts, MainViewHighDpiTest,
                         ::testing::Values(Start{"top-left", false}, Start{"bottom-right", true}),
                         [](const ::testing::TestParamInfo<Start>& info) {
                             return std::string(info.param.nearBottomRight ? "NearBottomRight"
                                                                           : "NearTopLeft");
                         });

}  // namespace
}  // namespace tavex::pathwick::view
