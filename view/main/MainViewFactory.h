#pragma once

#include "view/ViewInitializer.h"

namespace tavex::pathwick::view {

// Builds the main window with its real dialogs, tool window and help pages, as the program's
// view initializer makes it.
MainViewFactory CreateMainViewFactory();

}  // namespace tavex::pathwick::view
