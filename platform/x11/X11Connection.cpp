#include "platform/x11/X11Connection.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace platform::x11 {

namespace {

// First error code seen by the trap of this thread, or -1 when no trap is active.
thread_local int t_trappedError = -1;

// The handler in place before ours: another library's connection in this process (the
// toolkit's) keeps its own handling of a lost server.
XIOErrorHandler g_previousIOError = nullptr;

// The connections this layer opened; every other one belongs to someone else.
std::mutex g_ownMutex;
std::vector<Display*>& OwnDisplays() {
    static std::vector<Display*> displays;
    return displays;
}

bool IsOwn(Display* display) {
    std::lock_guard lock(g_ownMutex);
    const auto& own = OwnDisplays();
    return std::find(own.begin(), own.end(), display) != own.end();
}

int OnXError(Display* display, XErrorEvent* event) {
    if (t_trappedError == Success) {
        t_trappedError = event->error_code;
    } else if (t_trappedError < 0) {
        char text[128] = {};
        XGetErrorText(display, event->error_code, text, sizeof(text));
        std::fprintf(stderr, "X error %d (%s), request %d\n", event->error_code, text,
                     event->request_code);
    }
    return 0;
}

// For our connections, returning hands over to the connection's exit handler (see
// X11Connection); another's connection gets the handler it had.
int OnXIOError(Display* display) {
    if (!IsOwn(display) && g_previousIOError != nullptr) {
        return g_previousIOError(display);
    }
    return 0;
}

}  // namespace

void InitXlib() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(&OnXError);
        g_previousIOError = XSetIOErrorHandler(&OnXIOError);
    });
}

X11Connection::X11Connection(const std::string& name) {
    InitXlib();
    m_display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (m_display == nullptr) {
        throw std::runtime_error("cannot open X display");
    }
    // Losing the server must not end the process: Xlib marks the connection dead instead and
    // its requests fail from then on.
    XSetIOErrorExitHandler(m_display, &X11Connection::OnConnectionLost, this);
    std::lock_guard lock(g_ownMutex);
    OwnDisplays().push_back(m_display);
}

void X11Connection::OnConnectionLost(Display*, void* self) {
    static_cast<X11Connection*>(self)->m_lost = true;
}

X11Connection::~X11Connection() {
    {
        std::lock_guard lock(g_ownMutex);
        auto& own = OwnDisplays();
        own.erase(std::remove(own.begin(), own.end(), m_display), own.end());
    }
    // Closing a lost connection waits forever inside Xlib: it is left as it is instead.
    if (!m_lost) {
        XCloseDisplay(m_display);
    }
}

XErrorTrap::XErrorTrap(Display* display) : m_display(display), m_saved(t_trappedError) {
    t_trappedError = Success;
}

XErrorTrap::~XErrorTrap() {
    if (NextRequest(m_display) != m_settled) {
        XSync(m_display, False);
    }
    t_trappedError = m_saved;
}

int XErrorTrap::Sync() {
    XSync(m_display, False);
    return Replied();
}

int XErrorTrap::Replied() {
    m_settled = NextRequest(m_display);
    return t_trappedError < 0 ? Success : t_trappedError;
}

}  // namespace platform::x11
