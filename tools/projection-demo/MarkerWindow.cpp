/*
 * Shows a small borderless X window near the screen's top left corner and steps its background
 * through kMarkerColours. Each change is stamped only after XSync, so the time follows the
 * server's repaint. NearestMarkerColour maps a colour back to a palette index, or -1 when nothing
 * is close. The constructor must have opened the display (Ok) before Next is called. ScreenSize
 * opens a separate connection on each call.
 */
#include "tools/projection-demo/MarkerWindow.h"

#include <X11/Xutil.h>

#include <climits>

namespace tavex::tools::projectiondemo {

// Compares the squared distance to each palette entry; the strict < keeps the lower index on ties.
// For (200,40,30), red gives 55²+40²+30² = 5525, which is under the 10800 limit, so the result is
// 0.
int NearestMarkerColour(Rgb colour) {
    int best = -1;
    int bestDistance = INT_MAX;
    for (std::size_t i = 0; i < kMarkerColours.size(); ++i) {
        const Rgb& c = kMarkerColours[i];
        const int dr = int(colour.r) - c.r, dg = int(colour.g) - c.g, db = int(colour.b) - c.b;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    // Within about 60 levels on each channel.
    return bestDistance <= 3 * 60 * 60 ? best : -1;
}

MarkerWindow::MarkerWindow() {
    m_display = XOpenDisplay(nullptr);
    if (m_display == nullptr) {
        return;
    }
    XSetWindowAttributes attributes{};
    // Override-redirect keeps a window manager from placing or decorating the window.
    attributes.override_redirect = True;
    attributes.background_pixel = 0;
    m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), kX, kY, kSize, kSize, 0,
                             CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(m_display, m_window);
    XSync(m_display, False);
}

MarkerWindow::~MarkerWindow() {
    if (m_display != nullptr) {
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
}

MarkerChange MarkerWindow::Next() {
    const int index = m_next;
    // Wraps to 0 after the sixth colour, so the palette repeats in a fixed order.
    m_next = (m_next + 1) % static_cast<int>(kMarkerColours.size());
    const Rgb& c = kMarkerColours[static_cast<std::size_t>(index)];
    // A 24-bit true-colour visual, as the demo's Xvfb has.
    const unsigned long pixel = (unsigned long)c.r << 16 | (unsigned long)c.g << 8 | c.b;
    XSetWindowBackground(m_display, m_window, pixel);
    XRaiseWindow(m_display, m_window);
    XClearWindow(m_display, m_window);
    XSync(m_display, False);
    return {std::chrono::steady_clock::now(), index};
}

std::pair<int, int> MarkerWindow::ScreenSize() {
    // A fresh connection: a size changed through RandR shows there at once.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return {0, 0};
    }
    const int screen = DefaultScreen(display);
    std::pair<int, int> size{DisplayWidth(display, screen), DisplayHeight(display, screen)};
    XCloseDisplay(display);
    return size;
}

}  // namespace tavex::tools::projectiondemo
