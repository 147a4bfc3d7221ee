/*
 * Shows and hides balloon tips beside controls through the platform layer. Short notices go
 * through one tray icon kept for the UI thread; it is made on the first notice and destroyed when
 * notices are hidden.
 */
#include "view/ViewLook.h"

#include <memory>

#include <QSystemTrayIcon>

#include "common/StringTable.h"
#include "common/log/AppLog.h"
#include "platform/ui/BalloonTip.h"
#include "view/PngResource.h"

namespace tavex::pathwick::view {

void ShowBalloonTip(const std::wstring& text, QWidget* anchor, QWidget* owner, int timeoutSeconds) {
    platform::ui::ShowBalloonTip(text, anchor, owner, timeoutSeconds);
}

void ShowBalloonTip(unsigned stringId, QWidget* anchor, QWidget* owner, int timeoutSeconds) {
    // Ids of 65536 and above show nothing.
    if (stringId < 65536) {
        platform::ui::ShowBalloonTip(common::LoadResourceString(stringId), anchor, owner,
                                     timeoutSeconds);
    }
}

void HideBalloonTip() {
    platform::ui::HideBalloonTip();
}

namespace {

std::unique_ptr<QSystemTrayIcon>& TrayIcon() {
    static std::unique_ptr<QSystemTrayIcon> icon;  // UI thread only
    return icon;
}

}  // namespace

bool ShowTrayNotice(const std::wstring& title, const std::wstring& text, int milliseconds) {
    // Without a notification area, no icon is created at all.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        SKV_LOG(tavex::common::kLogWarning, L"No notification area: notice \"%s\" not shown.\n",
                title.c_str());
        return false;
    }
    auto& icon = TrayIcon();
    if (!icon) {
        // Built once, then reused by later notices until HideTrayNotice drops it.
        icon = std::make_unique<QSystemTrayIcon>(QIcon(LoadApplicationIcon()));
    }
    icon->show();
    icon->showMessage(QString::fromStdWString(title), QString::fromStdWString(text),
                      QSystemTrayIcon::Information, milliseconds);
    return true;
}

void HideTrayNotice() {
    if (auto& icon = TrayIcon()) {
        icon->hide();
        // Resetting rather than only hiding means the next notice builds a fresh icon.
        icon.reset();
    }
}

}  // namespace tavex::pathwick::view
