#pragma once

#include <string>

#include "view/dialogs/ProgressDialog.h"

namespace tavex::pathwick::view {

// Shown while searching; each Cancel asks the controller to cancel the search.
class CDiscoveryDialog : public CProgressDialog {
public:
    CDiscoveryDialog(const UIFontNames& fonts, QWidget* owner, IViewEventListener* listener);
    void SetStatusText(const std::wstring& text);

protected:
    void OnBnClickedCancel() override;

private:
    IViewEventListener* m_listener;
};

}  // namespace tavex::pathwick::view
