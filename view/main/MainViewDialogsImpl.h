#pragma once

#include <memory>

#include "view/HelpManager.h"
#include "view/UiFonts.h"
#include "view/dialogs/ConnectionDialog.h"
#include "view/dialogs/DisconnectionDialog.h"
#include "view/dialogs/DiscoveryDialog.h"
#include "view/dialogs/ResetConnectionDialog.h"
#include "view/dialogs/SettingsView.h"
#include "view/dialogs/ToolView.h"
#include "view/main/MainViewDialogs.h"

namespace tavex::pathwick::view {

class CMainView;

// The main view's windows for real: the four progress dialogs, the modal dialogs, the
// settings view, the tool window and the help pages, all owned here and all owned by the
// main window on screen. Every dialog is its own top-level window (the main window is only
// its owner), so disabling or hiding the main window never disables or hides them. UI
// thread.
class CMainViewDialogs : public IMainViewDialogs {
public:
    CMainViewDialogs();
    ~CMainViewDialogs() override;
    CMainViewDialogs(const CMainViewDialogs&) = delete;
    CMainViewDialogs& operator=(const CMainViewDialogs&) = delete;

    // When the owner is a main view, the tool window's requests go to it.
    void SetOwner(QWidget* mainWindow) override;
    void SetViewEventListener(IViewEventListener* listener) override;

    void CreateConnectionDialog() override;
    void DeleteConnectionDialog() override;
    bool HasConnectionDialog() const override;
    void ShowConnectionDialog(bool show) override;
    bool IsConnectionDialogVisible() const override;
    void SetConnectionStatusText(unsigned stringId) override;
    void HideConnectionCancelButton() override;
    bool IsConnectionCancelled() const override;
    void CancelConnection() override;

    void CreateDisconnectionDialog() override;
    void ShowDisconnectionDialog(bool show) override;
    bool IsDisconnectionDialogVisible() const override;

    void CreateDiscoveryDialog() override;
    bool HasDiscoveryDialog() const override;
    void ShowDiscoveryDialog(bool show) override;
    bool IsDiscoveryDialogVisible() const override;

    void CreateResetConnectionDialog() override;
    void ShowResetConnectionDialog(bool show) override;

    void RecentreProgressDialogs() override;

    void RunErrorDialog(int severity, const CResult& result) override;
    SelectAnswer RunSelectProjectorDialog(const ProjectorList& projectors) override;
    void RunAboutDialog() override;
    bool RunExitConfirmation() override;
    void RunSettingsView(const ProjectorList& selected, const ProjectorList& found) override;

    void CreateToolView() override;
    void ShowToolView(bool show) override;
    bool IsToolViewVisible() const override;
    bool IsToolViewMinimized() const override;
    void RestoreToolView() override;
    void EnableToolView(bool enable) override;
    void SetToolProjectionState(bool running) override;
    void PlayMinimizeAnimation() override;
    void OnPauseResumeStatus(int status) override;

    CResult OpenHelpIndex() override;
    CResult OpenTroubleshooting() override;

    // The windows themselves, for tests; null while not made.
    CConnectionDialog* ConnectionDialog() const { return m_connection.get(); }
    CDisconnectionDialog* DisconnectionDialog() const { return m_disconnection.get(); }
    CDiscoveryDialog* DiscoveryDialog() const { return m_discovery.get(); }
    CResetConnectionDialog* ResetConnectionDialog() const { return m_reset.get(); }
    CSettingsView* SettingsView() const { return m_settings.get(); }
    CToolView* ToolView() const { return m_tool.get(); }

private:
    // Forwards the tool window's requests to the main view and asks the exit confirmation.
    class CToolOwner : public IToolViewOwner {
    public:
        explicit CToolOwner(CMainViewDialogs& dialogs) : m_dialogs(dialogs) {}
        void ShowMainView() override;
        void Disconnect() override;
        int ConfirmExit() override;

    private:
        CMainViewDialogs& m_dialogs;
    };

    // Makes a dialog a window of its own that still belongs to the main window on screen.
    void MakeOwnedWindow(QWidget& dialog) const;
    // Makes the main window the window's owner on screen, once the main window has one.
    void AttachToOwner(QWidget& window) const;
    // Shows (owned by the main window) or hides a window that may not exist.
    void SetShown(QWidget* window, bool show) const;
    void MakeSettingsView();

    UIFontNames m_fonts;  // the dialogs keep references to it: declared before them
    QWidget* m_owner = nullptr;
    CMainView* m_mainView = nullptr;
    IViewEventListener* m_listener = nullptr;
    CToolOwner m_toolOwner{*this};
    CHelpManager m_help;
    std::unique_ptr<CConnectionDialog> m_connection;
    std::unique_ptr<CDisconnectionDialog> m_disconnection;
    std::unique_ptr<CDiscoveryDialog> m_discovery;
    std::unique_ptr<CResetConnectionDialog> m_reset;
    std::unique_ptr<CSettingsView> m_settings;
    std::unique_ptr<CToolView> m_tool;
};

}  // namespace tavex::pathwick::view
