/*
 * Progress dialog shown while a connection is being reset, with no Cancel button; it uses its
 * status string as loaded, without removing any placeholder.
 */
#include "view/dialogs/ResetConnectionDialog.h"

#include "common/StringTable.h"

namespace tavex::pathwick::view {

namespace {

constexpr int kTitleStringId = 99;
constexpr int kRestoringTextId = 120;

}  // namespace

CResetConnectionDialog::CResetConnectionDialog(const UIFontNames& fonts, QWidget* owner)
    : CProgressDialog(
          fonts, owner,
          {kTitleStringId, 1106, 1107, common::LoadResourceString(kRestoringTextId), false}) {}

}  // namespace tavex::pathwick::view
