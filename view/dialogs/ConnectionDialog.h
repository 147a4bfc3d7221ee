#pragma once

#include <string>

#include "view/dialogs/ProgressDialog.h"

namespace tavex::pathwick::view {

// texts are ignored.
class CConnectionDialog : public CProgressDialog {
public:
    CConnectionDialog(const UIFontNames& fonts, QWidget* owner, IViewEventListener* listener);
    // From any thread; ignored once cancelled.
    void SetStatusText(const std::wstring& text);
    bool IsCancelled() const { return m_cancelled; }
    // As a click on Cancel.
    void Cancel() { OnBnClickedCancel(); }

protected:
    void OnBnClickedCancel() override;

private:
    IViewEventListener* m_listener;
    bool m_cancelled = false;
};

}  // namespace tavex::pathwick::view
