#pragma once
// The version dialog: the product title and a read-only text with the version line and the
// notice, which the mouse cannot select.

#include <string>
#include <string_view>

#include "platform/ui/DialogBase.h"

namespace slidepress::app {

inline constexpr const wchar_t* kVersion = L"1.1.1.0";

// "Version  1.1.1.0", a line break and the notice (UTF-8; a leading byte-order mark is
// skipped).
std::wstring VersionText(std::string_view noticeUtf8);

class CVersionInfoDlg : public tavex::platform::ui::CDialogBase {
public:
    enum ControlId { kIdd = 510, kOk = 1, kProduct = 1059, kText = 1041 };
    explicit CVersionInfoDlg(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace slidepress::app
