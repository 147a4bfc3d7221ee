// Display controller logic on a fake list of modes.
#include <gtest/gtest.h>

#include "model/projection/DisplayController.h"
#include "platform/x11/FakeDisplayModes.h"

namespace tavex::pathwick::model {
namespace {

using platform::x11::DisplayMode;
using platform::x11::FakeDisplayModes;

// Only the width and height are set; every other field of the DisplayResolution keeps its default
// value.
DisplayResolution Target(std::uint32_t width, std::uint32_t height) {
    DisplayResolution target;
    target.width = width;
    target.height = height;
    return target;
}

// Each recorded change becomes "WxH@bpp " with a trailing space, so no changes give an empty
// string and every expected string in the case table ends with a space.
std::string Describe(const std::vector<DisplayMode>& changes) {
    std::string text;
    for (const auto& m : changes) {
        text += std::to_string(m.width) + "x" + std::to_string(m.height) + "@" +
                std::to_string(m.bitsPerPixel) + " ";
    }
    return text;
}

// The seven modes hold one duplicate (1024x768@32), so six remain. They are ordered by area,
// largest first, then by width, then by depth, highest first, as 1280x800@32 before 1280x800@16
// shows. Only 1280x800 and 1024x768 carry a name here; the other sizes have an empty one.
TEST(DisplayControllerTest, ModeListIsUniqueAndSortedByAreaWidthAndDepth) {
    FakeDisplayModes fake;
    fake.modes = {{1024, 768, 32}, {1280, 800, 16}, {1280, 800, 32}, {1024, 768, 32},
                  {1366, 768, 32}, {1280, 820, 32}, {1920, 1080, 32}};
    CDisplayController controller(fake);
    std::vector<std::string> order;
    for (const auto& r : controller.GetSystemResolutions()) {
        order.push_back(std::to_string(r.width) + "x" + std::to_string(r.height) + "@" +
                        std::to_string(r.bitsPerPixel) + ":" + r.name);
    }
    // 1366x768 (1049088) and 1280x820 (1049600): the larger area wins over the wider.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "1920x1080@32:", "1280x820@32:", "1366x768@32:", "1280x800@32:WXGA",
                         "1280x800@16:WXGA", "1024x768@32:XGA"}));
}

// Each case asks for 1280x800 and checks the mode changes the fake records. As the case names
// describe, a zero width and height go with a change of depth only, and a zero depth with a change
// of size only. In the third case the current 1024x768@16 is too small, and 1280x768 is the
// tallest mode of width 1280 not above 800 (1024 and 960 are), so it is picked.
TEST(DisplayControllerTest, ChangeFollowsTheTargetTheDepthAndTheList) {
    struct Case {
        const char* name;
        DisplayMode current;
        std::vector<DisplayMode> modes;
        std::string changes;
    };
    const Case cases[] = {
        {"larger desktop, 16-bit mode of its size",
         {1920, 1080, 32},
         {{1920, 1080, 32}, {1920, 1080, 16}},
         "0x0@16 "},
        {"larger desktop, no 16-bit mode", {1920, 1080, 32}, {{1920, 1080, 32}}, ""},
        {"16 bits, the highest lower mode of that width",
         {1024, 768, 16},
         {{1280, 1024, 16}, {1280, 960, 16}, {1280, 768, 16}, {1024, 768, 16}},
         "1280x768@0 "},
        {"no mode of that width: depth only",
         {1024, 768, 32},
         {{1024, 768, 32}, {1024, 768, 16}},
         "0x0@16 "},
        {"exact size and its 16-bit mode",
         {1024, 768, 32},
         {{1280, 800, 32}, {1280, 800, 16}, {1024, 768, 32}},
         "1280x800@16 "},
        {"exact size, no 16-bit mode (fixed X depth)",
         {1024, 768, 32},
         {{1280, 800, 32}, {1024, 768, 32}},
         "1280x800@0 "},
        {"large enough at 16 bits", {1366, 800, 16}, {{1366, 800, 16}}, ""},
    };
    // A new fake and controller for each case keep the recorded changes and any saved mode from
    // carrying over into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisplayModes fake;
        fake.current = c.current;
        fake.modes = c.modes;
        CDisplayController controller(fake);
        CResult result;
        // The call succeeds with no code even in the cases that record no change at all.
        EXPECT_TRUE(controller.ChangeSystemCapability(Target(1280, 800), result));
        EXPECT_TRUE(result.GetCodes().empty());
        EXPECT_EQ(Describe(fake.changes), c.changes);
    }
}

// Two changes in a row keep the mode from before the first one as the backup (1024x768@32, named
// XGA). The first restore puts it back, and the second one records no further change.
TEST(DisplayControllerTest, RestorePutsBackTheFirstSavedModeOnce) {
    FakeDisplayModes fake;
    fake.current = {1024, 768, 32};
    fake.modes = {{1280, 800, 32}, {1280, 800, 16}, {1024, 768, 32}, {1024, 768, 16}};
    CDisplayController controller(fake);
    CResult result;
    ASSERT_TRUE(controller.ChangeSystemCapability(Target(1280, 800), result));
    ASSERT_TRUE(controller.ChangeSystemCapability(Target(1280, 800), result));  // keeps backup
    EXPECT_EQ(controller.GetBackup().width, 1024u);
    EXPECT_EQ(controller.GetBackup().name, "XGA");
    ASSERT_TRUE(controller.RestoreSystemCapability(result));
    EXPECT_EQ(fake.current.width, 1024u);
    EXPECT_EQ(fake.current.height, 768u);
    EXPECT_EQ(fake.current.bitsPerPixel, 32u);
    const std::size_t changes = fake.changes.size();
    ASSERT_TRUE(controller.RestoreSystemCapability(result));
    EXPECT_EQ(fake.changes.size(), changes);
    EXPECT_TRUE(result.GetCodes().empty());
}

// Each block fails in a different way, and every one adds just code 72.
TEST(DisplayControllerTest, FailuresAddCode72) {
    {
        SCOPED_TRACE("current mode unreadable (no display)");
        FakeDisplayModes fake;
        // With both the mode list and the current mode failing, the resolution list is empty and
        // the change fails.
        fake.failList = true;
        fake.failCurrent = true;
        CDisplayController controller(fake);
        EXPECT_TRUE(controller.GetSystemResolutions().empty());
        CResult result;
        EXPECT_FALSE(controller.ChangeSystemCapability(Target(1280, 800), result));
        EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{72});
    }
    {
        SCOPED_TRACE("change refused");
        FakeDisplayModes fake;
        fake.current = {1024, 768, 32};
        fake.modes = {{1280, 800, 32}};
        // The fake reports the change as refused, so even an available 1280x800 mode fails.
        fake.changeResult = platform::x11::kDisplayChangeBadMode;
        CDisplayController controller(fake);
        CResult result;
        EXPECT_FALSE(controller.ChangeSystemCapability(Target(1280, 800), result));
        EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{72});
    }
    {
        SCOPED_TRACE("empty mode");
        FakeDisplayModes fake;
        CDisplayController controller(fake);
        CResult result;
        // A zero height fails before the fake is asked for anything, so it records no change.
        EXPECT_FALSE(controller.ChangeCapability(Target(1280, 0), result));
        EXPECT_EQ(result.GetCodes(), std::vector<std::int32_t>{72});
        EXPECT_TRUE(fake.changes.empty());
    }
}

}  // namespace
}  // namespace tavex::pathwick::model
