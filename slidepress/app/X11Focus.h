#pragma once

class QWidget;

namespace slidepress::app {

// Raises the window and gives it the keyboard focus on an X11 display (nothing elsewhere).
// Qt asks for the focus with the time of the last event it saw, which the X server ignores
// once another client has taken the focus since; this asks with the current time.
void GiveX11Focus(QWidget* window);

}  // namespace slidepress::app
