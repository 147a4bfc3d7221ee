/*
 * Progress dialog for discovery with a Cancel button, whose status text comes from a string
 * resource with "(%1)" removed; status updates from any thread go through RunOnUiThread.
 */
#include "view/dialogs/DiscoveryDialog.h"

#include "common/StringTable.h"

namespace tavex::pathwick::view {

namespace {

constexpr int kTitleStringId = 94;
constexpr int kSearchingTextId = 33;

}  // namespace

CDiscoveryDialog::CDiscoveryDialog(const UIFontNames& fonts, QWidget* owner,
                                   IViewEventListener* listener)
    : CProgressDialog(fonts, owner,
                      {kTitleStringId, 1103, 1104,
                       WithoutPlaceholder(common::LoadResourceString(kSearchingTextId)), true}),
      m_listener(listener) {}

void CDiscoveryDialog::SetStatusText(const std::wstring& text) {
    RunOnUiThread([this, text] { SetStatusLine(text); });
}

void CDiscoveryDialog::OnBnClickedCancel() {
    // There is no cancelled flag here, so each click shows the cancel text and notifies the
    // listener again, and later status updates can replace the text.
    SetStatusText(common::LoadResourceString(kCancelTextId));
    if (m_listener != nullptr) {
        m_listener->OnCancelDiscovery();
    }
}

}  // namespace tavex::pathwick::view
