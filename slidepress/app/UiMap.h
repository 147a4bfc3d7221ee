#pragma once
// Where the program's windows and controls are on the screen, written to a file for tests
// that drive the program with X events as a user does.

#include "platform/ui/DialogBase.h"

namespace slidepress::app {

// Registers the control under its id with the dialog and names it "c<id>".
void RegisterControl(tavex::platform::ui::CDialogBase* dialog, int id, QWidget* control);

// Environment variable naming the map file. The file is rewritten whenever a window is
// shown, hidden, moved or resized, one line per visible window and control:
//   window <name> <x> <y> <width> <height> <title>
//   control <window name> <id> <x> <y> <1 when enabled, else 0>
// where x, y is a point that a click on presses the control (its centre, or the box of a
// check box or radio button).
inline constexpr const char* kUiMapVariable = "SLIDEPRESS_UI_MAP";

// Starts writing the map when the variable is set; needs the application object.
void InstallUiMapFromEnvironment();

}  // namespace slidepress::app
