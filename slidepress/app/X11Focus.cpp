/*
 * Sends raise and focus requests for a widget's native window straight to the X server over Qt's
 * Xlib display, and flushes them at once.
 */
#include "slidepress/app/X11Focus.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QWidget>

// After Qt: Xlib's macros would clash with Qt's names.
#include <X11/Xlib.h>

namespace slidepress::app {

void GiveX11Focus(QWidget* window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (window == nullptr || x11 == nullptr || x11->display() == nullptr) {
        return;
    }
    ::Display* display = x11->display();
    // winId creates the native window if the widget has none yet.
    const auto id = static_cast<::Window>(window->winId());
    XRaiseWindow(display, id);
    XSetInputFocus(display, id, RevertToParent, CurrentTime);
    XFlush(display);
}

}  // namespace slidepress::app
