#pragma once
// Display modes kept in memory, for tests.

#include <vector>

#include "platform/x11/DisplayModes.h"

namespace platform::x11 {

class FakeDisplayModes : public IDisplayModes {
public:
    std::vector<DisplayMode> modes;
    DisplayMode current;
    bool failList = false;
    bool failCurrent = false;
    int changeResult = kDisplayChangeSuccessful;
    std::vector<DisplayMode> changes;  // every ChangeMode request, in order

    bool ListModes(std::vector<DisplayMode>& out, int& error) override;
    bool GetCurrentMode(DisplayMode& mode, int& error) override;
    int ChangeMode(const DisplayMode& mode) override;
};

}  // namespace platform::x11
