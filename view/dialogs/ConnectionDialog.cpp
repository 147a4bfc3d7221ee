/*
 * Progress dialog shown while a connection is being prepared, with a Cancel button. Status text
 * may come from any thread through RunOnUiThread. After the first Cancel, the flag blocks further
 * status updates and further cancel handling, so the cancel text stays shown.
 */
#include "view/dialogs/ConnectionDialog.h"

#include "common/StringTable.h"
#include "common/log/AppLog.h"

namespace tavex::pathwick::view {

namespace {

constexpr int kTitleStringId = 93;

}  // namespace

CConnectionDialog::CConnectionDialog(const UIFontNames& fonts, QWidget* owner,
                                     IViewEventListener* listener)
    : CProgressDialog(fonts, owner, {kTitleStringId, 1079, 1077, L"", true}),
      m_listener(listener) {}

void CConnectionDialog::SetStatusText(const std::wstring& text) {
    RunOnUiThread([this, text] {
        // The flag is checked when the task runs, not when it is posted, so updates queued before
        // a cancel are dropped too.
        if (!m_cancelled) {
            SetStatusLine(text);
        }
    });
}

void CConnectionDialog::OnBnClickedCancel() {
    if (m_cancelled) {
        return;
    }
    SKV_LOG(tavex::common::kLogDebug, L"Cancel: the connection being prepared is cancelled.\n");
    // On the UI thread, where clicks arrive, this runs at once, before the flag below is set, so
    // the cancel text itself still gets through.
    SetStatusText(common::LoadResourceString(kCancelTextId));
    m_cancelled = true;
    CancelButton()->hide();
    if (m_listener != nullptr) {
        m_listener->OnCancelConnect();
    }
}

}  // namespace tavex::pathwick::view
