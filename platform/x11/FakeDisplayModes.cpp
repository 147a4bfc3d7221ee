/*
 * Answers display-mode queries from its public fields for tests, failing with
 * kDisplayErrorNoDisplay when a fail flag is set. Each ChangeMode is recorded before its outcome
 * is decided.
 */
#include "platform/x11/FakeDisplayModes.h"

namespace platform::x11 {

bool FakeDisplayModes::ListModes(std::vector<DisplayMode>& out, int& error) {
    if (failList) {
        error = kDisplayErrorNoDisplay;
        return false;
    }
    out = modes;
    return true;
}

bool FakeDisplayModes::GetCurrentMode(DisplayMode& mode, int& error) {
    if (failCurrent) {
        error = kDisplayErrorNoDisplay;
        return false;
    }
    mode = current;
    return true;
}

int FakeDisplayModes::ChangeMode(const DisplayMode& mode) {
    // Recorded even when changeResult makes the call fail, so tests see refused requests too.
    changes.push_back(mode);
    if (changeResult != kDisplayChangeSuccessful) {
        return changeResult;
    }
    // A width or height of 0 leaves both alone, and bits 0 keeps the depth.
    if (mode.width != 0 && mode.height != 0) {
        current.width = mode.width;
        current.height = mode.height;
    }
    if (mode.bitsPerPixel != 0) {
        current.bitsPerPixel = mode.bitsPerPixel;
    }
    return kDisplayChangeSuccessful;
}

}  // namespace platform::x11
