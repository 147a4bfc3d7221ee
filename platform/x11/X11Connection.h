#pragma once
// One Xlib connection with the process-wide set-up every X client of ours needs: Xlib's
// thread support switched on before the first connection, and an error handler that records
// errors instead of ending the process.

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>
#include <string>

namespace platform::x11 {

class X11Connection {
public:
    // Opens `name`, or $DISPLAY when empty. Throws std::runtime_error when it cannot.
    explicit X11Connection(const std::string& name = {});
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    Display* Get() const { return m_display; }
    // True once the connection to the server broke; every later request fails at once.
    bool IsLost() const { return m_lost; }
    // Held around every sequence of requests that must not interleave with another thread's.
    std::mutex& Mutex() { return m_mutex; }

private:
    static void OnConnectionLost(Display* display, void* self);

    Display* m_display = nullptr;
    std::mutex m_mutex;
    std::atomic<bool> m_lost{false};
};

// Collects the X errors raised by the requests made while it lives, on the calling thread.
// Hold the connection's mutex around it.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server to process every request so far; returns the first error code
    // raised since the trap was made (Success when none).
    int Sync();
    // As Sync, right after a request whose reply was read: the server has answered every
    // request up to that one, so no round trip is needed.
    int Replied();

private:
    Display* m_display;
    int m_saved;
    unsigned long m_settled = 0;  // every request before this number is known answered
};

// Installs the error handler and switches on Xlib's thread support; idempotent.
void InitXlib();

}  // namespace platform::x11
