#pragma once
// A small X client for the tests: shows a window with a given picture, sets the pointer's
// look and position, and changes the screen size through RandR.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace skvtest {

class XTestClient {
public:
    explicit XTestClient(const std::string& display) {
        m_display = XOpenDisplay(display.c_str());
        if (m_display == nullptr) {
            throw std::runtime_error("cannot open " + display);
        }
        m_root = DefaultRootWindow(m_display);
    }
    ~XTestClient() { XCloseDisplay(m_display); }
    XTestClient(const XTestClient&) = delete;
    XTestClient& operator=(const XTestClient&) = delete;

    Display* Get() const { return m_display; }

    // Shows a window at (x, y) whose pixels are color(x, y) as 0x00RRGGBB (window coordinates).
    Window ShowWindow(int x, int y, int w, int h, const std::function<uint32_t(int, int)>& color) {
        const int screen = DefaultScreen(m_display);
        Pixmap pixmap = XCreatePixmap(m_display, m_root, w, h, DefaultDepth(m_display, screen));
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                pixels[static_cast<size_t>(j) * w + i] = color(i, j);
            }
        }
        XImage* image = XCreateImage(m_display, DefaultVisual(m_display, screen),
                                     DefaultDepth(m_display, screen), ZPixmap, 0,
                                     reinterpret_cast<char*>(pixels.data()), w, h, 32, 0);
        GC gc = XCreateGC(m_display, pixmap, 0, nullptr);
        XPutImage(m_display, pixmap, gc, image, 0, 0, 0, 0, w, h);
        image->data = nullptr;
        XDestroyImage(image);
        XFreeGC(m_display, gc);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixmap = pixmap;
        Window window =
            XCreateWindow(m_display, m_root, x, y, w, h, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attributes);
        XMapRaised(m_display, window);
        XFreePixmap(m_display, pixmap);
        XSync(m_display, False);
        return window;
    }

    // A size x size pointer of one colour with its hot spot in the middle, or an invisible one.
    void SetPointer(bool visible, unsigned short red, unsigned short green, unsigned short blue,
                    int size = 8) {
        Pixmap bits = XCreatePixmap(m_display, m_root, size, size, 1);
        GC gc = XCreateGC(m_display, bits, 0, nullptr);
        XSetForeground(m_display, gc, visible ? 1 : 0);
        XFillRectangle(m_display, bits, gc, 0, 0, size, size);
        XFreeGC(m_display, gc);
        XColor fg{};
        fg.red = red;
        fg.green = green;
        fg.blue = blue;
        XColor bg{};
        Cursor cursor = XCreatePixmapCursor(m_display, bits, bits, &fg, &bg, size / 2, size / 2);
        XDefineCursor(m_display, m_root, cursor);
        XFreeCursor(m_display, cursor);
        XFreePixmap(m_display, bits);
        XSync(m_display, False);
    }

    Window Root() const { return m_root; }

    // Draws a filled or outlined rectangle of one 0x00RRGGBB colour on a window.
    void DrawRectangle(Window window, int x, int y, int w, int h, unsigned long rgb,
                       bool filled = true) {
        GC gc = XCreateGC(m_display, window, 0, nullptr);
        XSetForeground(m_display, gc, rgb);
        XSetSubwindowMode(m_display, gc, IncludeInferiors);
        if (filled) {
            XFillRectangle(m_display, window, gc, x, y, w, h);
        } else {
            XDrawRectangle(m_display, window, gc, x, y, w, h);
        }
        XFreeGC(m_display, gc);
        XSync(m_display, False);
    }

    void WarpPointer(int x, int y) {
        XWarpPointer(m_display, None, m_root, 0, 0, 0, 0, x, y);
        XSync(m_display, False);
    }

    // Shrinks the screen: the first output gets a new width x height mode, then the screen
    // takes that size. The mode lives as long as this client's connection.
    void ShrinkScreen(int width, int height) {
        XRRScreenResources* res = XRRGetScreenResources(m_display, m_root);
        if (res == nullptr || res->noutput < 1) {
            throw std::runtime_error("no RandR output");
        }
        RROutput output = res->outputs[0];
        XRROutputInfo* info = XRRGetOutputInfo(m_display, res, output);
        const RRCrtc crtc = info->crtc != None ? info->crtc : res->crtcs[0];
        XRRFreeOutputInfo(info);
        std::string name = std::to_string(width) + "x" + std::to_string(height) + "_test";
        XRRModeInfo mode{};
        mode.width = width;
        mode.height = height;
        mode.hTotal = width + 160;
        mode.vTotal = height + 30;
        mode.dotClock = static_cast<unsigned long>(mode.hTotal) * mode.vTotal * 60;
        mode.name = name.data();
        mode.nameLength = static_cast<unsigned>(name.size());
        const RRMode id = XRRCreateMode(m_display, m_root, &mode);
        XRRAddOutputMode(m_display, output, id);
        const Status status =
            XRRSetCrtcConfig(m_display, res, crtc, CurrentTime, 0, 0, id, RR_Rotate_0, &output, 1);
        XRRFreeScreenResources(res);
        if (status != Success) {
            throw std::runtime_error("XRRSetCrtcConfig failed");
        }
        XRRSetScreenSize(m_display, m_root, width, height, width / 4, height / 4);
        XSync(m_display, False);
    }

private:
    Display* m_display = nullptr;
    Window m_root = 0;
};

}  // namespace skvtest
