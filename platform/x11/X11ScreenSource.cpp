/*
 * Captures the primary output's pixels and the pointer through one X11Connection. It reads through
 * MIT-SHM when the server allows it and through XGetImage otherwise. RandR gives the output's
 * rectangle, XFixes the pointer, and DAMAGE whether anything was drawn. Each public method holds
 * the connection mutex. PrimaryOutput drains pending events first and queries the rectangle again
 * only after a layout event. Grab clears damage before reading, and any failure marks the screen
 * as changed.
 */
#include "platform/x11/X11ScreenSource.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <stdexcept>

namespace platform::x11 {

namespace {

// The fast path needs 32-bit little-endian pixels with red, green and blue at bytes 2, 1 and 0. In
// memory such a pixel is exactly blue, green, red, unused.
bool IsBgrx(const XImage& image) {
    return image.bits_per_pixel == 32 && image.byte_order == LSBFirst &&
           image.red_mask == 0xff0000 && image.green_mask == 0xff00 && image.blue_mask == 0xff;
}

// Counts trailing zero bits: 0xf800 gives 11, and a zero mask gives 0.
int MaskShift(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

std::uint8_t MaskedByte(unsigned long pixel, unsigned long mask) {
    if (mask == 0) {
        return 0;
    }
    const unsigned long v = (pixel & mask) >> MaskShift(mask);
    const unsigned long max = mask >> MaskShift(mask);
    // Scales the field to 0..255 with rounding. A 5-bit field (max 31) at 16 gives (16*255+15)/31
    // = 132, and at 31 it gives 255; 8-bit fields pass unchanged.
    return static_cast<std::uint8_t>(max == 255 ? v : (v * 255 + max / 2) / max);
}

// Copies an XImage into dst, converting any true-colour layout to blue, green, red, 0.
void CopyImage(XImage& image, const ImageView& dst) {
    if (IsBgrx(image)) {
        // Rows that already hold the same pixels are left alone: reading is cheaper than
        // writing, and most rows of a desktop do not change between grabs.
        const std::size_t rowBytes = static_cast<std::size_t>(dst.width) * 4;
        for (int y = 0; y < dst.height; ++y) {
            const char* src = image.data + static_cast<std::ptrdiff_t>(y) * image.bytes_per_line;
            // Rows are addressed by bytes_per_line, which padding can make larger than width*4.
            if (std::memcmp(dst.Row(y), src, rowBytes) != 0) {
                std::memcpy(dst.Row(y), src, rowBytes);
            }
        }
        return;
    }
    for (int y = 0; y < dst.height; ++y) {
        for (int x = 0; x < dst.width; ++x) {
            const unsigned long p = XGetPixel(&image, x, y);
            std::uint8_t* d = dst.Pixel(x, y);
            d[0] = MaskedByte(p, image.blue_mask);
            d[1] = MaskedByte(p, image.green_mask);
            d[2] = MaskedByte(p, image.red_mask);
            d[3] = 0;
        }
    }
}

}  // namespace

// A shared-memory XImage of one size, attached to the server for its lifetime.
class X11ScreenSource::ShmImage {
public:
    // The XImage header comes first to learn bytes_per_line, then a private segment of that size,
    // the local attach and finally the server's attach. Each failure undoes the steps before it.
    ShmImage(const X11Connection& connection, int width, int height)
        : m_connection(connection), m_display(connection.Get()) {
        Display* display = m_display;
        const int screen = DefaultScreen(display);
        m_image =
            XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                            ZPixmap, nullptr, &m_info, width, height);
        if (m_image == nullptr) {
            throw std::runtime_error("XShmCreateImage failed");
        }
        m_info.shmid =
            shmget(IPC_PRIVATE, static_cast<std::size_t>(m_image->bytes_per_line) * height,
                   IPC_CREAT | 0600);
        if (m_info.shmid < 0) {
            XDestroyImage(m_image);
            throw std::runtime_error("shmget failed");
        }
        m_info.shmaddr = m_image->data = static_cast<char*>(shmat(m_info.shmid, nullptr, 0));
        // Marked for removal at once: the segment goes away with the last detach.
        shmctl(m_info.shmid, IPC_RMID, nullptr);
        // shmat reports failure as (void*)-1; data is cleared so that XDestroyImage does not free
        // that address.
        if (m_info.shmaddr == reinterpret_cast<char*>(-1)) {
            m_image->data = nullptr;
            XDestroyImage(m_image);
            throw std::runtime_error("shmat failed");
        }
        m_info.readOnly = False;
        XErrorTrap trap(display);
        XShmAttach(display, &m_info);
        // Attach errors arrive asynchronously, e.g. from a server on another host that cannot see
        // the segment, so a round trip is needed. Release(false) skips the detach of a segment the
        // server never attached.
        if (trap.Sync() != Success) {
            Release(false);
            throw std::runtime_error("XShmAttach failed");
        }
        m_attached = true;
    }
    ~ShmImage() { Release(m_attached); }
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;

    XImage* Image() const { return m_image; }
    XShmSegmentInfo* Info() { return &m_info; }

private:
    // The detach is synced before shmdt so the server has let go first. data is cleared because it
    // is the segment, which XDestroyImage must not free.
    void Release(bool attached) {
        // A lost server answers nothing: a request would wait forever.
        if (attached && !m_connection.IsLost()) {
            XErrorTrap trap(m_display);
            XShmDetach(m_display, &m_info);
            trap.Sync();
        }
        shmdt(m_info.shmaddr);
        m_image->data = nullptr;
        XDestroyImage(m_image);
    }

    const X11Connection& m_connection;
    Display* m_display;
    XShmSegmentInfo m_info{};
    XImage* m_image = nullptr;
    bool m_attached = false;
};

// Each extension is probed once, and its flag decides later paths. Without XFixes 2, GetCursor
// returns nothing. Without RandR 1.3, the root window serves as the output.
X11ScreenSource::X11ScreenSource(const std::string& display, bool trackDamage)
    : m_connection(display) {
    Display* d = m_connection.Get();
    m_root = DefaultRootWindow(d);
    int major = 0;
    int minor = 0;
    Bool pixmaps = False;
    m_useShm = XShmQueryVersion(d, &major, &minor, &pixmaps) == True;
    int eventBase = 0;
    int errorBase = 0;
    m_haveFixes = XFixesQueryExtension(d, &eventBase, &errorBase) == True &&
                  XFixesQueryVersion(d, &major, &minor) != 0 && major >= 2;
    m_haveRandr = XRRQueryExtension(d, &eventBase, &errorBase) == True &&
                  XRRQueryVersion(d, &major, &minor) != 0 &&
                  (major > 1 || (major == 1 && minor >= 3));
    int damageError = 0;
    // Damage is created only on request; if creation fails, m_damage stays 0 and MayHaveChanged
    // always answers true.
    if (trackDamage && XDamageQueryExtension(d, &m_damageEventBase, &damageError) == True &&
        XDamageQueryVersion(d, &major, &minor) != 0 && major >= 1) {
        // One event when the screen goes from undrawn to drawn on; Grab starts it afresh.
        XErrorTrap trap(d);
        const Damage damage = XDamageCreate(d, m_root, XDamageReportNonEmpty);
        if (trap.Sync() == Success) {
            m_damage = damage;
        }
    }
    // Any of these events means the screen may have changed.
    XSelectInput(d, m_root, StructureNotifyMask);
    // These events report changes to screen size, CRTCs and outputs, any of which can move the
    // primary output.
    if (m_haveRandr) {
        XRRSelectInput(
            d, m_root,
            RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    XSync(d, False);
}

X11ScreenSource::~X11ScreenSource() {
    std::lock_guard lock(m_connection.Mutex());
    // The segment is detached while the connection is still open and locked; m_connection is
    // destroyed only after this body.
    m_shm.reset();
    if (m_damage != 0 && !m_connection.IsLost()) {
        XDamageDestroy(m_connection.Get(), m_damage);
    }
}

void X11ScreenSource::ReadEvents() {
    Display* d = m_connection.Get();
    // XPending also reads what the server sent. Every event marks the pixels as possibly changed,
    // and only a damage notify leaves the cached origin valid.
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        // Any other event means the screen's layout may have changed.
        if (m_damage == 0 || event.type != m_damageEventBase + XDamageNotify) {
            m_originStale = true;
        }
        m_damaged = true;
    }
}

X11ScreenSource::Origin X11ScreenSource::PrimaryOutput() {
    ThrowIfLost();
    ReadEvents();
    // The query runs only after a layout event, so repeated grabs cost no RandR round trips.
    if (m_originStale) {
        m_origin = QueryPrimaryOutput();
        m_originStale = false;
    }
    return m_origin;
}

X11ScreenSource::Origin X11ScreenSource::QueryPrimaryOutput() {
    Display* d = m_connection.Get();
    XErrorTrap trap(d);
    if (m_haveRandr) {
        Origin origin;
        bool found = false;
        if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, m_root)) {
            const RROutput primary = XRRGetOutputPrimary(d, m_root);
            if (primary != None) {
                if (XRROutputInfo* out = XRRGetOutputInfo(d, res, primary)) {
                    if (out->crtc != None) {
                        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, out->crtc)) {
                            if (crtc->width > 0 && crtc->height > 0) {
                                origin = {crtc->x,
                                          crtc->y,
                                          {static_cast<int>(crtc->width),
                                           static_cast<int>(crtc->height)}};
                                found = true;
                            }
                            XRRFreeCrtcInfo(crtc);
                        }
                    }
                    XRRFreeOutputInfo(out);
                }
            }
            XRRFreeScreenResources(res);
        }
        // A result counts only when no X error was trapped. Otherwise, and also without RandR, a
        // primary output or an active CRTC, the root window's full size at (0, 0) is used.
        if (found && trap.Sync() == Success) {
            return origin;
        }
    }
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, m_root, &attributes)) {
        throw std::runtime_error("cannot read the root window's size");
    }
    return {0, 0, {attributes.width, attributes.height}};
}

ScreenSize X11ScreenSource::GetScreenSize() {
    std::lock_guard lock(m_connection.Mutex());
    const ScreenSize size = PrimaryOutput().size;
    // A connection lost during the query leaves the size unreliable, so it throws instead.
    ThrowIfLost();
    return size;
}

void X11ScreenSource::ThrowIfLost() const {
    if (m_connection.IsLost()) {
        throw std::runtime_error("the X server connection is lost");
    }
}

void X11ScreenSource::Grab(const ImageView& dst) {
    std::lock_guard lock(m_connection.Mutex());
    const Origin origin = PrimaryOutput();
    // The grab is checked against the output as just re-read, which may have shrunk since the
    // caller sized dst.
    if (dst.width > origin.size.width || dst.height > origin.size.height) {
        throw std::runtime_error("grab larger than the screen");
    }
    if (m_damage != 0) {
        // Drawing from now on is reported anew; a grab that fails leaves the screen unknown.
        XDamageSubtract(m_connection.Get(), m_damage, None, None);
        m_damaged = false;
    }
    try {
        ReadScreen(origin, dst);
    } catch (const std::runtime_error&) {
        m_damaged = true;
        throw;
    }
}

bool X11ScreenSource::MayHaveChanged() {
    std::lock_guard lock(m_connection.Mutex());
    // Without damage there is no way to tell, so the answer is true. ReadEvents can find the
    // connection broken, hence the second check.
    if (m_damage == 0 || m_connection.IsLost()) {
        return true;
    }
    ReadEvents();
    return m_damaged || m_connection.IsLost();
}

void X11ScreenSource::ReadScreen(const Origin& origin, const ImageView& dst) {
    if (m_useShm) {
        try {
            GrabShm(origin, dst);
            return;
        } catch (const std::runtime_error&) {
            // A screen that changed under us raises the same error for both ways of reading.
            if (m_shm) {
                throw;
            }
            m_useShm =
                false;  // shared memory refused (e.g. another host): read plainly from now on
        }
    }
    GrabPlain(origin, dst);
}

void X11ScreenSource::GrabShm(const Origin& origin, const ImageView& dst) {
    Display* d = m_connection.Get();
    // A new segment is made whenever the destination size changes. The old one is released first,
    // so only one is attached at a time.
    if (!m_shm || m_shm->Image()->width != dst.width || m_shm->Image()->height != dst.height) {
        m_shm.reset();
        m_shm = std::make_unique<ShmImage>(m_connection, dst.width, dst.height);
    }
    XErrorTrap trap(d);
    const Bool ok = XShmGetImage(d, m_root, m_shm->Image(), origin.x, origin.y, AllPlanes);
    // XShmGetImage waits for its reply, so Replied settles the trap with no extra round trip. It
    // reads the segment's full size at the output's origin.
    if (!ok || trap.Replied() != Success) {
        throw std::runtime_error("XShmGetImage failed");
    }
    ThrowIfLost();
    CopyImage(*m_shm->Image(), dst);
}

void X11ScreenSource::GrabPlain(const Origin& origin, const ImageView& dst) {
    Display* d = m_connection.Get();
    XErrorTrap trap(d);
    XImage* image = XGetImage(d, m_root, origin.x, origin.y, static_cast<unsigned>(dst.width),
                              static_cast<unsigned>(dst.height), AllPlanes, ZPixmap);
    // An image returned along with a trapped error is freed before throwing; XDestroyImage also
    // frees its pixel data.
    if (image == nullptr || trap.Replied() != Success) {
        if (image != nullptr) {
            XDestroyImage(image);
        }
        throw std::runtime_error("XGetImage failed");
    }
    CopyImage(*image, dst);
    XDestroyImage(image);
}

std::optional<CursorImage> X11ScreenSource::GetCursor() {
    std::lock_guard lock(m_connection.Mutex());
    if (!m_haveFixes || m_connection.IsLost()) {
        return std::nullopt;
    }
    Display* d = m_connection.Get();
    const Origin origin = PrimaryOutput();
    XErrorTrap trap(d);
    XFixesCursorImage* image = XFixesGetCursorImage(d);
    if (image == nullptr) {
        return std::nullopt;
    }
    CursorImage cursor;
    // The position becomes relative to the primary output. With the pointer at (1930, 50), hot
    // spot (1, 1) and the output at (1920, 0), left is 9 and top is 49.
    cursor.left = image->x - image->xhot - origin.x;
    cursor.top = image->y - image->yhot - origin.y;
    cursor.width = image->width;
    cursor.height = image->height;
    cursor.argb.resize(static_cast<std::size_t>(image->width) * image->height);
    // XFixes gives pixels as unsigned long, which may be wider than 32 bits, so each one is
    // narrowed separately.
    for (std::size_t i = 0; i < cursor.argb.size(); ++i) {
        cursor.argb[i] = static_cast<std::uint32_t>(image->pixels[i]);
    }
    XFree(image);
    // A trapped error or a lost connection discards the image already built.
    if (trap.Replied() != Success || m_connection.IsLost()) {
        return std::nullopt;
    }
    return cursor;
}

}  // namespace platform::x11
