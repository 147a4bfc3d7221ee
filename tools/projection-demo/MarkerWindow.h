// A small window in the screen's top left corner whose colour the demo changes at known times.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace tavex::tools::projectiondemo {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// Colours far apart, so a JPEG picture still tells them apart.
inline constexpr std::array<Rgb, 6> kMarkerColours = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}}};

// Index into kMarkerColours nearest to the colour, or -1 when none is close.
int NearestMarkerColour(Rgb colour);

struct MarkerChange {
    std::chrono::steady_clock::time_point at;  // after the X server has it
    int colour = 0;
};

class MarkerWindow {
public:
    static constexpr int kX = 8, kY = 8, kSize = 48;

    MarkerWindow();  // opens $DISPLAY; Ok() tells whether it worked
    ~MarkerWindow();
    MarkerWindow(const MarkerWindow&) = delete;
    MarkerWindow& operator=(const MarkerWindow&) = delete;

    bool Ok() const { return m_display != nullptr; }
    // Paints the next colour on top of everything and returns when the server has done it.
    MarkerChange Next();
    // The screen's size as the server reports it now.
    std::pair<int, int> ScreenSize();

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    int m_next = 0;
};

}  // namespace tavex::tools::projectiondemo
