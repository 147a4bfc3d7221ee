/*
 * Runs the application. It first claims the single-instance name and ends at once when another
 * instance was asked to raise. It then sets up locale, log, UI language, Qt and the main dialog.
 * While the dialog runs modally, a socket notifier on the listening socket drains raise requests
 * and brings the windows to the front.
 */
#include "slidepress/app/SlidepressApp.h"

#include <clocale>

#include <QtGui/qguiapplication_platform.h>
#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include "platform/ui/QtTranslations.h"
#include "platform/ui/UiApplication.h"
#include "slidepress/DataFolder.h"
#include "slidepress/DebugLog.h"
#include "slidepress/app/Artwork.h"
#include "slidepress/app/Language.h"
#include "slidepress/app/SlidepressDlg.h"
#include "slidepress/app/Strings.h"
#include "slidepress/app/UiMap.h"
#include "slidepress/app/X11Focus.h"

namespace slidepress::app {

bool CSlidepressApp::CheckSingleInstance() {
    // eUnavailable also returns true, so a socket failure never keeps the program from starting.
    return m_instance.Acquire() != CSingleInstance::State::eOtherRunning;
}

void CSlidepressApp::RaiseWindows(QWidget* main) {
    // Handles both the main dialog and a modal window open over it; each one that is visible is
    // restored if minimized, raised and activated.
    for (QWidget* window : {main, QApplication::activeModalWidget()}) {
        if (window == nullptr || !window->isVisible()) {
            continue;
        }
        if (window->isMinimized()) {
            window->showNormal();
        }
        window->raise();
        window->activateWindow();
        GiveX11Focus(window);
    }
}

int CSlidepressApp::Run(int argc, char** argv) {
    // This check runs before any Qt object exists, so a second start shows nothing and returns 0.
    if (!CheckSingleInstance()) {
        return 0;
    }
    std::setlocale(LC_ALL, "");
    InitDebugLogFromCommandLine(argc, argv, GetDebugLogPath());
    SetUiLanguage(ChooseUiLanguage());
    LogInfo(L"CSlidepressApp::InitInstance", L"Language[%d].", static_cast<int>(UiLanguage()));

    tavex::platform::ui::CUiApplication application("slidepress");
    const tavex::platform::ui::CQtTranslations qtTexts(static_cast<std::uint16_t>(UiLanguage()));
    QApplication::setWindowIcon(ApplicationIcon());
    InstallUiMapFromEnvironment();
    // profiles, messages and choosers are declared before dialog, so they are destroyed after it.
    ConnProfController profiles;
    CQtMessageBoxes messages;
    CQtFileChoosers choosers;
    CSlidepressDlg dialog({DefaultPlatform(), profiles, messages, choosers, CHelpOpener()});

    std::unique_ptr<QSocketNotifier> requests;
    // No notifier is made when Acquire kept no listening socket, and raise requests then go
    // unwatched.
    if (m_instance.ListeningFd() >= 0) {
        requests =
            std::make_unique<QSocketNotifier>(m_instance.ListeningFd(), QSocketNotifier::Read);
        QObject::connect(requests.get(), &QSocketNotifier::activated, &dialog, [this, &dialog] {
            if (m_instance.TakeRaiseRequests()) {
                RaiseWindows(&dialog);
            }
        });
    }
    dialog.RunModal();
    return 0;
}

}  // namespace slidepress::app
