/*
 * Reports whether a compositing manager runs on the default X11 screen, unless a test has forced
 * the answer. The check asks whether any client owns the "_NET_WM_CM_S" selection numbered by that
 * screen; with no GUI application or no X11 display, the answer is false.
 */
#include <string>

#include <QGuiApplication>

#include "platform/ui/DropShadow.h"

// Xlib last: its macros clash with Qt's headers.
#include <X11/Xlib.h>

namespace tavex::platform::ui {

namespace {
// -1 means not forced, 0 forces false, and any other value forces true.
int g_forcedCompositor = -1;
}  // namespace

bool IsCompositorRunning() {
    if (g_forcedCompositor >= 0) {
        return g_forcedCompositor != 0;
    }
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr) {
        return false;
    }
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr) {
        return false;
    }
    Display* display = x11->display();
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return selection != None && XGetSelectionOwner(display, selection) != None;
}

void SetCompositorRunningForTesting(int running) {
    g_forcedCompositor = running;
}

}  // namespace tavex::platform::ui
