// kwpf-demo-window: shows a colourful window on the X display and moves it across the
// screen for a number of seconds, then keeps it still until it is ended (or for --hold S).

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {
// Both waiting loops poll this flag every 20 ms, so a signal ends the program within about one
// sleep.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}
}  // namespace

int main(int argc, char** argv) {
    double moveSeconds = 3;
    double holdSeconds = -1;  // until a signal
    // Options are read in pairs, so an option given last with no value is ignored rather than
    // reported.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--move") {
            moveSeconds = std::atof(argv[i + 1]);
        } else if (a == "--hold") {
            holdSeconds = std::atof(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: kwpf-demo-window [--move S] [--hold S]\n");
            return 2;
        }
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;  // Xlib must not see an interrupted read
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "kwpf-demo-window: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(d);
    const Window root = DefaultRootWindow(d);
    const int sw = DisplayWidth(d, screen), sh = DisplayHeight(d, screen);
    // The window is at most 480x320 and at most half the screen in each direction, which keeps sw
    // - w and sh - h non-negative for the motion below.
    const int w = std::min(480, sw / 2), h = std::min(320, sh / 2);

    // The window's picture: gradients, stripes and a few solid blocks.
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Red ramps from left to right and green from top to bottom; with w = 480 and x = 479,
            // red is 479 * 255 / 480 = 254.
            uint32_t r = static_cast<uint32_t>(x * 255 / w), g = static_cast<uint32_t>(y * 255 / h);
            // A checkerboard of 20-pixel squares that switches blue between 200 and 40.
            uint32_t b = ((x / 20 + y / 20) % 2) ? 200 : 40;
            // A white band 40 rows high, starting a third of the way down and inset 30 pixels from
            // each side.
            if (y > h / 3 && y < h / 3 + 40 && x > 30 && x < w - 30) {
                r = 255, g = 255, b = 255;
            }
            // Packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, as 32-bit
            // ZPixmap pixels.
            pixels[static_cast<size_t>(y) * w + x] = (r << 16) | (g << 8) | b;
        }
    }
    Pixmap pixmap = XCreatePixmap(d, root, w, h, DefaultDepth(d, screen));
    XImage* image = XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), w, h, 32, 0);
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, w, h);
    // XDestroyImage frees the image's data, but the vector owns that memory, so the pointer is
    // cleared first.
    image->data = nullptr;
    XDestroyImage(image);
    XFreeGC(d, gc);
    XSetWindowAttributes attributes{};
    // With override_redirect the window manager neither places nor decorates the window, so every
    // XMoveWindow position is taken as given.
    attributes.override_redirect = True;
    // With a background pixmap the X server repaints uncovered parts itself, so the program never
    // has to handle Expose events.
    attributes.background_pixmap = pixmap;
    const Window window =
        XCreateWindow(d, root, 0, 0, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixmap, &attributes);
    XMapRaised(d, window);
    XSync(d, False);

    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    while (!g_stop && elapsed() < moveSeconds) {
        const double t = elapsed();
        // 0.5 + 0.5 * sin lies in 0..1, so x stays in 0..sw - w and the window never leaves the
        // screen; the different rates for x and y keep the path from repeating quickly.
        const int x = static_cast<int>((sw - w) * (0.5 + 0.5 * std::sin(t * 1.7)));
        const int y = static_cast<int>((sh - h) * (0.5 + 0.5 * std::cos(t * 1.1)));
        XMoveWindow(d, window, x, y);
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The line is flushed at once so a process reading stdout learns the moment the movement ends.
    std::printf("kwpf-demo-window: still\n");
    std::fflush(stdout);
    // A negative hold waits only for a signal; otherwise the hold time counts on from the end of
    // the move time, measured from the same start.
    while (!g_stop && (holdSeconds < 0 || elapsed() < moveSeconds + holdSeconds)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XFreePixmap(d, pixmap);
    XCloseDisplay(d);
    return 0;
}
