/*
 * Progress dialog for disconnecting, with no Cancel button; its status text comes from a string
 * resource with any "(%1)" removed.
 */
#include "view/dialogs/DisconnectionDialog.h"

#include "common/StringTable.h"

namespace tavex::pathwick::view {

namespace {

constexpr int kTitleStringId = 99;
constexpr int kDisconnectingTextId = 121;

}  // namespace

CDisconnectionDialog::CDisconnectionDialog(const UIFontNames& fonts, QWidget* owner)
    : CProgressDialog(
          fonts, owner,
          {kTitleStringId, 1083, 1105,
           WithoutPlaceholder(common::LoadResourceString(kDisconnectingTextId)), false}) {}

}  // namespace tavex::pathwick::view
