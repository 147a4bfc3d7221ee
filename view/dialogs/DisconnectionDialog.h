/*
 * Declares a progress dialog subclass that adds only a constructor, used while disconnecting.
 */
#pragma once

#include <string>

#include "view/dialogs/ProgressDialog.h"

namespace tavex::pathwick::view {

// Shown while disconnecting.
class CDisconnectionDialog : public CProgressDialog {
public:
    CDisconnectionDialog(const UIFontNames& fonts, QWidget* owner);
};

}  // namespace tavex::pathwick::view
