#pragma once

#include <string>

#include "view/dialogs/ProgressDialog.h"

namespace tavex::pathwick::view {

// Shown while the wireless adapter's settings are restored at start-up.
class CResetConnectionDialog : public CProgressDialog {
public:
    CResetConnectionDialog(const UIFontNames& fonts, QWidget* owner);
};

}  // namespace tavex::pathwick::view
