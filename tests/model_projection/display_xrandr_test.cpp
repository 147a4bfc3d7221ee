// Display controller on a real X server: a private Xvfb whose modes xrandr sets up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "model/projection/DisplayController.h"
#include "tests/support/XvfbServer.h"

namespace tavex::pathwick::model {
namespace {

// Runs an X client on the test's display; returns its standard output.
std::string RunOn(const std::string& display, const std::string& command) {
    const std::string line = "DISPLAY=" + display + " " + command + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

std::string Dimensions(const std::string& display) {
    const std::string info = RunOn(display, "xdpyinfo");
    const auto at = info.find("dimensions:");
    if (at == std::string::npos) {
        return {};
    }
    const auto start = info.find_first_not_of(' ', at + 11);
    return info.substr(start, info.find(' ', start) - start);
}

// Xvfb cannot grow past the size it starts with, so it starts at 1280x800 and is switched
// to an added 1024x768 mode before the test.
TEST(DisplayXRandRTest, ChangesToWxgaAndRestoresXga) {
    skvtest::XvfbServer xvfb("1280x800x24");
    const std::string display = xvfb.Display();
    RunOn(display, "xrandr --newmode 1024x768 63.50 1024 1072 1176 1328 768 771 775 798");
    RunOn(display, "xrandr --addmode screen 1024x768");
    RunOn(display, "xrandr --output screen --mode 1024x768");
    ASSERT_EQ(Dimensions(display), "1024x768");

    auto modes = platform::x11::CreateXRandRDisplayModes(display);
    CDisplayController controller(*modes);
    ASSERT_EQ(controller.GetSystemResolutions().size(), 2u);
    EXPECT_EQ(controller.GetSystemResolutions()[0].name, "WXGA");
    EXPECT_EQ(controller.GetSystemResolutions()[0].bitsPerPixel, 32u);

    CResult result;
    ASSERT_TRUE(controller.ChangeSystemCapability(
        tavex::pathwick::common::FindDisplayResolution("WXGA"), result));
    EXPECT_EQ(Dimensions(display), "1280x800");
    ASSERT_TRUE(controller.RestoreSystemCapability(result));
    EXPECT_EQ(Dimensions(display), "1024x768");
    EXPECT_TRUE(result.GetCodes().empty());
}

TEST(DisplayXRandRTest, WithoutADisplayTheChangeFailsWithCode72) {
    int number = 59999;
    while (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0) {
        --number;
    }
    const std::string gone = ":" + std::to_string(number);
    auto modes = platform::x11::CreateXRandRDisplayModes(gone);
    CDisplayController controller(*modes);
    EXPECT_TRUE(controller.GetSystemResolutions().empty());
    CResult result;
    EXPECT_FALSE(controller.ChangeSystemCapability(
        tavex::pathwick::common::FindDisplayResolution("WXGA"), result));
    EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{72});
    EXPECT_TRUE(controller.RestoreSystemCapability(result));  // nothing saved
}

}  // namespace
}  // namespace tavex::pathwick::model
