"""What a window manager sends to a window, without one (Xlib through ctypes, $DISPLAY).

  xclient.py close WINDOW            sends WM_DELETE_WINDOW, as a window manager's close does
  xclient.py ping WINDOW [SECONDS]   sends _NET_WM_PING; exits 0 when the client answers in time
                                     (its UI thread handled the event), 1 otherwise
  xclient.py close-ping WINDOW PINGED [SECONDS]
                                     sends WM_DELETE_WINDOW to WINDOW and right behind it
                                     _NET_WM_PING to PINGED: the client meets the ping after the
                                     close, whatever the close does to PINGED then; exits as ping
"""
import ctypes
import sys
import time

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                           ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

CLIENT_MESSAGE = 33
NO_EVENT_MASK = 0
STRUCTURE_NOTIFY_MASK = 1 << 17
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("pad", ctypes.c_long * 24)]


def protocol_message(display, window, protocol, stamp):
    event = Event()
    event.client.type = CLIENT_MESSAGE
    event.client.window = window
    event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, protocol, 0)
    event.client.data[1] = stamp
    event.client.data[2] = window
    return event


def main():
    command, window = sys.argv[1], int(sys.argv[2], 0)
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("xclient: no display")
    if command == "close":
        event = protocol_message(display, window, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(display, window, 0, NO_EVENT_MASK, ctypes.byref(event))
        x11.XSync(display, 0)
        return 0
    if command in ("ping", "close-ping"):
        pinged = window
        if command == "close-ping":
            pinged = int(sys.argv[3], 0)
            del sys.argv[3]
        limit = float(sys.argv[3]) if len(sys.argv) > 3 else 2.0
        root = x11.XDefaultRootWindow(display)
        x11.XSelectInput(display, root, STRUCTURE_NOTIFY_MASK | SUBSTRUCTURE_NOTIFY_MASK)
        stamp = int(time.monotonic() * 1000) & 0x7FFFFFFF
        ping = b"_NET_WM_PING"
        if command == "close-ping":
            # Both in one request stream: the client reads the ping after the close.
            close = protocol_message(display, window, b"WM_DELETE_WINDOW", 0)
            x11.XSendEvent(display, window, 0, NO_EVENT_MASK, ctypes.byref(close))
        event = protocol_message(display, pinged, ping, stamp)
        x11.XSendEvent(display, pinged, 0, NO_EVENT_MASK, ctypes.byref(event))
        x11.XSync(display, 0)
        ping_atom = x11.XInternAtom(display, ping, 0)
        end = time.monotonic() + limit
        reply = Event()
        while time.monotonic() < end:
            while x11.XPending(display):
                x11.XNextEvent(display, ctypes.byref(reply))
                if (reply.type == CLIENT_MESSAGE and reply.client.data[0] == ping_atom
                        and reply.client.data[1] == stamp):
                    return 0
            time.sleep(0.02)
        return 1
    sys.exit("usage: xclient.py close|ping WINDOW [SECONDS] | close-ping WINDOW PINGED [SECONDS]")


if __name__ == "__main__":
    sys.exit(main())
