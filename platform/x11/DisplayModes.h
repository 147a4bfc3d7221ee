#pragma once
// Display modes of the primary output: list, read and change. The colour depth is the X
// server's, fixed while it runs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::x11 {

struct DisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bitsPerPixel = 0;
};

// Results of ChangeMode.
inline constexpr int kDisplayChangeSuccessful = 0;
inline constexpr int kDisplayChangeFailed = -1;
inline constexpr int kDisplayChangeBadMode = -2;

// Error numbers of ListModes and GetCurrentMode.
inline constexpr int kDisplayErrorNoDisplay = 1;
inline constexpr int kDisplayErrorNoOutput = 2;

class IDisplayModes {
public:
    virtual ~IDisplayModes() = default;
    // Every mode the output offers, in the server's order. False with an error number when
    // they cannot be read.
    virtual bool ListModes(std::vector<DisplayMode>& modes, int& error) = 0;
    virtual bool GetCurrentMode(DisplayMode& mode, int& error) = 0;
    // Sets the size when width and height are not 0 and the depth when bits is not 0; one of
    // the kDisplayChange results.
    virtual int ChangeMode(const DisplayMode& mode) = 0;
};

// XRandR on `display` ($DISPLAY when empty). Without a display every call fails.
std::unique_ptr<IDisplayModes> CreateXRandRDisplayModes(const std::string& display = {});

}  // namespace platform::x11
