/*
 * Reports and changes the mode of one RandR output on an X server. Every public call locks the
 * connection's mutex, then FindPrimary fetches fresh screen resources, picks an output and reads
 * its CRTC. ListModes turns the output's mode ids into sizes through FindMode, GetCurrentMode
 * reads the CRTC's size, and ChangeMode looks for a mode of the asked size and hands it to Apply.
 * The depth reported in each mode comes from the root window's pixmap format.
 */
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/x11/DisplayModes.h"
#include "platform/x11/X11Connection.h"

namespace platform::x11 {

namespace {

// These deleters let unique_ptr release Xrandr replies with their own free functions, so each
// early return in FindPrimary frees what it has fetched.
struct ResourcesDeleter {
    void operator()(XRRScreenResources* p) const { XRRFreeScreenResources(p); }
};
struct OutputDeleter {
    void operator()(XRROutputInfo* p) const { XRRFreeOutputInfo(p); }
};
struct CrtcDeleter {
    void operator()(XRRCrtcInfo* p) const { XRRFreeCrtcInfo(p); }
};
using Resources = std::unique_ptr<XRRScreenResources, ResourcesDeleter>;
using OutputInfo = std::unique_ptr<XRROutputInfo, OutputDeleter>;
using CrtcInfo = std::unique_ptr<XRRCrtcInfo, CrtcDeleter>;

class XRandRDisplayModes : public IDisplayModes {
public:
    explicit XRandRDisplayModes(const std::string& name) {
        try {
            m_connection = std::make_unique<X11Connection>(name);
        } catch (const std::runtime_error&) {
            // A failed connection is swallowed: m_connection stays null, so every later call
            // reports kDisplayErrorNoDisplay and locks m_noConnection instead.
            return;
        }
        Display* d = m_connection->Get();
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        // RandR must be at least 1.2: for example 1.1 fails, while 1.2 and 2.0 pass.
        m_haveRandr = XRRQueryExtension(d, &eventBase, &errorBase) == True &&
                      XRRQueryVersion(d, &major, &minor) != 0 &&
                      (major > 1 || (major == 1 && minor >= 2));
    }

    // Results are appended to modes, which is not cleared first. Mode ids missing from the
    // resources' mode table are skipped, and every entry gets the same bits per pixel.
    bool ListModes(std::vector<DisplayMode>& modes, int& error) override {
        std::lock_guard lock(Mutex());
        Primary primary;
        if (!FindPrimary(primary, error)) {
            return false;
        }
        const std::uint32_t bits = BitsPerPixel();
        for (int i = 0; i < primary.output->nmode; ++i) {
            if (const XRRModeInfo* info =
                    FindMode(primary.resources.get(), primary.output->modes[i])) {
                modes.push_back({info->width, info->height, bits});
            }
        }
        return true;
    }

    bool GetCurrentMode(DisplayMode& mode, int& error) override {
        std::lock_guard lock(Mutex());
        Primary primary;
        if (!FindPrimary(primary, error)) {
            return false;
        }
        // The output has a CRTC id, but XRRGetCrtcInfo may still have returned nothing.
        if (!primary.crtc) {
            error = kDisplayErrorNoOutput;
            return false;
        }
        mode = {primary.crtc->width, primary.crtc->height, BitsPerPixel()};
        return true;
    }

    int ChangeMode(const DisplayMode& mode) override {
        std::lock_guard lock(Mutex());
        Primary primary;
        int error = 0;
        if (!FindPrimary(primary, error) || !primary.crtc) {
            return kDisplayChangeFailed;
        }
        // A bitsPerPixel of 0 accepts whatever depth the server has.
        if (mode.bitsPerPixel != 0 && mode.bitsPerPixel != BitsPerPixel()) {
            return kDisplayChangeBadMode;  // the server's depth cannot change while it runs
        }
        // A zero width or height counts as success and changes nothing.
        if (mode.width == 0 || mode.height == 0) {
            return kDisplayChangeSuccessful;
        }
        if (mode.width == primary.crtc->width && mode.height == primary.crtc->height) {
            return kDisplayChangeSuccessful;
        }
        // The first listed mode of the asked size wins when several share it, for example the same
        // size at different refresh rates.
        RRMode target = None;
        for (int i = 0; i < primary.output->nmode && target == None; ++i) {
            const XRRModeInfo* info = FindMode(primary.resources.get(), primary.output->modes[i]);
            if (info && info->width == mode.width && info->height == mode.height) {
                target = info->id;
            }
        }
        if (target == None) {
            return kDisplayChangeBadMode;
        }
        return Apply(primary, target, mode.width, mode.height);
    }

private:
    struct Primary {
        Resources resources;
        OutputInfo output;
        RROutput outputId = None;
        CrtcInfo crtc;
    };

    // Without a connection there is no X11Connection mutex, so a local one still serialises the
    // calls.
    std::mutex& Mutex() { return m_connection ? m_connection->Mutex() : m_noConnection; }

    // The server's primary output is tried first, then each output in the resources' order. The
    // first one that is connected and has a CRTC is taken.
    bool FindPrimary(Primary& primary, int& error) {
        if (!m_connection || m_connection->IsLost()) {
            error = kDisplayErrorNoDisplay;
            return false;
        }
        if (!m_haveRandr) {
            error = kDisplayErrorNoOutput;
            return false;
        }
        Display* d = m_connection->Get();
        const Window root = DefaultRootWindow(d);
        primary.resources.reset(XRRGetScreenResourcesCurrent(d, root));
        if (!primary.resources) {
            error = kDisplayErrorNoOutput;
            return false;
        }
        XRRScreenResources* res = primary.resources.get();
        auto take = [&](RROutput id) {
            OutputInfo info(XRRGetOutputInfo(d, res, id));
            if (info && info->connection == RR_Connected && info->crtc != None) {
                primary.output = std::move(info);
                primary.outputId = id;
                return true;
            }
            return false;
        };
        const RROutput preferred = XRRGetOutputPrimary(d, root);
        // XRRGetOutputPrimary gives None when no primary output is set, and then only the loop
        // searches.
        bool found = preferred != None && take(preferred);
        for (int i = 0; !found && i < res->noutput; ++i) {
            found = take(res->outputs[i]);
        }
        if (!found) {
            error = kDisplayErrorNoOutput;
            return false;
        }
        primary.crtc.reset(XRRGetCrtcInfo(d, res, primary.output->crtc));
        return true;
    }

    static const XRRModeInfo* FindMode(const XRRScreenResources* res, RRMode id) {
        for (int i = 0; i < res->nmode; ++i) {
            if (res->modes[i].id == id) {
                return &res->modes[i];
            }
        }
        return nullptr;
    }

    // Bits per pixel of the root window's depth (24 is stored in 32).
    std::uint32_t BitsPerPixel() {
        Display* d = m_connection->Get();
        const int depth = DefaultDepth(d, DefaultScreen(d));
        int count = 0;
        std::uint32_t bits = static_cast<std::uint32_t>(depth);
        // Without a matching pixmap format the depth itself is returned. With depth 24 and a
        // format of 32 bits, 32 is returned.
        if (XPixmapFormatValues* formats = XListPixmapFormats(d, &count)) {
            for (int i = 0; i < count; ++i) {
                if (formats[i].depth == depth) {
                    bits = static_cast<std::uint32_t>(formats[i].bits_per_pixel);
                }
            }
            XFree(formats);
        }
        return bits;
    }

    // The output alone at the top left with the new mode, the screen resized around it.
    int Apply(Primary& primary, RRMode target, std::uint32_t width, std::uint32_t height) {
        Display* d = m_connection->Get();
        const int screen = DefaultScreen(d);
        const Window root = RootWindow(d, screen);
        int minW = 0, minH = 0, maxW = 0, maxH = 0;
        // Sizes above the server's maximum screen size are refused before anything is touched.
        if (!XRRGetScreenSizeRange(d, root, &minW, &minH, &maxW, &maxH) ||
            static_cast<int>(width) > maxW || static_cast<int>(height) > maxH) {
            return kDisplayChangeBadMode;
        }
        const int pxW = DisplayWidth(d, screen);
        const int pxH = DisplayHeight(d, screen);
        // The physical size is scaled to keep the current pixel density: 520 mm across 1920 px,
        // with a new width of 1280, gives 520*1280/1920 = 346 mm after integer division.
        const int mmW = pxW > 0 ? DisplayWidthMM(d, screen) * static_cast<int>(width) / pxW : 0;
        const int mmH = pxH > 0 ? DisplayHeightMM(d, screen) * static_cast<int>(height) / pxH : 0;
        XRRCrtcInfo* crtc = primary.crtc.get();
        // Errors raised by the requests below are collected here and read back by Sync after the
        // ungrab.
        XErrorTrap trap(d);
        // The grab keeps other clients from seeing or changing the configuration between the off,
        // resize and on steps.
        XGrabServer(d);
        // The CRTC is switched off while the screen changes size, so it never lies outside.
        Status status = XRRSetCrtcConfig(d, primary.resources.get(), primary.output->crtc,
                                         CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
        if (status == RRSetConfigSuccess) {
            XRRSetScreenSize(d, root, static_cast<int>(width), static_cast<int>(height), mmW, mmH);
            // The CRTC comes back at 0,0 with its old rotation and only the chosen output, so any
            // other output that shared this CRTC is left off it.
            status = XRRSetCrtcConfig(d, primary.resources.get(), primary.output->crtc, CurrentTime,
                                      0, 0, target, crtc->rotation, &primary.outputId, 1);
        }
        XUngrabServer(d);
        const int error = trap.Sync();
        return status == RRSetConfigSuccess && error == Success ? kDisplayChangeSuccessful
                                                                : kDisplayChangeFailed;
    }

    std::unique_ptr<X11Connection> m_connection;
    std::mutex m_noConnection;
    bool m_haveRandr = false;
};

}  // namespace

// An object is returned even when the display cannot be opened; its calls then fail with
// kDisplayErrorNoDisplay.
std::unique_ptr<IDisplayModes> CreateXRandRDisplayModes(const std::string& display) {
    return std::make_unique<XRandRDisplayModes>(display);
}

}  // namespace platform::x11
