/*
 * Implements the main view's dialog interface with real Qt windows, all opened against the owner
 * window given to SetOwner. Each window is made top-level and transient for the main window, so it
 * stays above it while no longer sharing its enabled state. The progress dialogs are rebuilt on
 * each Create call and kept until replaced. Error, select, about and exit dialogs live only for
 * their modal run, and the settings view is replaced after each run. The tool window reaches back
 * to the main view through m_toolOwner, and the factory pairs each new main view with a dialogs
 * object of its own.
 */
#include "view/main/MainViewDialogsImpl.h"

#include <algorithm>

#include <QDialog>
#include <QWindow>

#include "common/StringTable.h"
#include "view/dialogs/AboutDialog.h"
#include "view/dialogs/ErrorMessageDialog.h"
#include "view/dialogs/ExitConfirmationDialog.h"
#include "view/dialogs/SelectProjectorDialog.h"
#include "view/main/MainView.h"
#include "view/main/MainViewFactory.h"

namespace tavex::pathwick::view {

namespace {

bool IsShown(const QWidget* window) {
    // A missing window counts as not shown, so callers need no null check.
    return window != nullptr && window->isVisible();
}

}  // namespace

void CMainViewDialogs::CToolOwner::ShowMainView() {
    // When the owner is not a CMainView, the cast in SetOwner left m_mainView null, and then only
    // the owner window is shown.
    if (m_dialogs.m_mainView != nullptr) {
        m_dialogs.m_mainView->ShowMainView();
    } else if (m_dialogs.m_owner != nullptr) {
        m_dialogs.m_owner->show();
    }
}

void CMainViewDialogs::CToolOwner::Disconnect() {
    // Without a CMainView there is nothing to disconnect, and the call does nothing.
    if (m_dialogs.m_mainView != nullptr) {
        m_dialogs.m_mainView->Disconnect();
    }
}

int CMainViewDialogs::CToolOwner::ConfirmExit() {
    // Maps the confirmation's yes or no to the ids the tool window expects: OK 1, Cancel 2.
    return m_dialogs.RunExitConfirmation() ? CToolView::kIdOk : CToolView::kIdCancel;
}

// The fonts come from the process's UI language. A help page that fails after opening reaches the
// main view's result queue, and is dropped when there is no main view.
CMainViewDialogs::CMainViewDialogs() : m_fonts(GetUIFontNames()) {
    // A help page whose opener fails after it started is shown like any other result.
    m_help.SetLateFailureHandler([this](const CResult& result) {
        if (m_mainView != nullptr) {
            m_mainView->ShowResult(result);
        }
    });
}

// The windows go before the fonts they refer to (members are destroyed in reverse order).
CMainViewDialogs::~CMainViewDialogs() = default;

void CMainViewDialogs::MakeOwnedWindow(QWidget& dialog) const {
    // A child window would follow its parent's enabled state: the main window is disabled
    // while a dialog runs and while it hides during projection.
    dialog.setParent(nullptr, dialog.windowFlags());
    AttachToOwner(dialog);
}

void CMainViewDialogs::AttachToOwner(QWidget& window) const {
    // Owned by the main window on screen: kept above it, and not shut out by its modal run.
    QWindow* owner = m_owner != nullptr ? m_owner->window()->windowHandle() : nullptr;
    if (owner == nullptr) {
        return;  // made before the main window has one; attached when shown
    }
    // winId() forces a native window, so windowHandle() is not null below. The check against owner
    // keeps the main window from becoming its own transient parent.
    window.winId();
    if (QWindow* handle = window.windowHandle(); handle != nullptr && handle != owner) {
        handle->setTransientParent(owner);
    }
}

void CMainViewDialogs::SetShown(QWidget* window, bool show) const {
    if (window == nullptr) {
        return;
    }
    if (show) {
        // Attaching again on every show covers windows that were made before the owner had a
        // native handle.
        AttachToOwner(*window);
        window->show();
    } else {
        window->hide();
    }
}

void CMainViewDialogs::SetOwner(QWidget* mainWindow) {
    m_owner = mainWindow;
    // A null result here makes the tool owner fall back to showing the bare owner window.
    m_mainView = dynamic_cast<CMainView*>(mainWindow);
    // The settings view is made here because it needs the owner.
    MakeSettingsView();
}

void CMainViewDialogs::SetViewEventListener(IViewEventListener* listener) {
    m_listener = listener;
    // The tool and settings views are updated in place; progress dialogs take the listener when
    // they are made, so one made earlier keeps the old listener.
    if (m_tool) {
        m_tool->SetViewEventListener(listener);
    }
    if (m_settings) {
        m_settings->SetViewEventListener(listener);
    }
}

// --- progress dialogs ---

void CMainViewDialogs::CreateConnectionDialog() {
    // The old dialog is destroyed before the new one is built, so two connection dialogs never
    // exist at once.
    m_connection.reset();
    m_connection = std::make_unique<CConnectionDialog>(m_fonts, m_owner, m_listener);
    MakeOwnedWindow(*m_connection);
    m_connection->ShowOverOwner();
}

void CMainViewDialogs::DeleteConnectionDialog() {
    m_connection.reset();
}

bool CMainViewDialogs::HasConnectionDialog() const {
    return m_connection != nullptr;
}

void CMainViewDialogs::ShowConnectionDialog(bool show) {
    SetShown(m_connection.get(), show);
}

bool CMainViewDialogs::IsConnectionDialogVisible() const {
    return IsShown(m_connection.get());
}

void CMainViewDialogs::SetConnectionStatusText(unsigned stringId) {
    if (m_connection) {
        m_connection->SetStatusText(common::LoadResourceString(stringId));
    }
}

void CMainViewDialogs::HideConnectionCancelButton() {
    if (m_connection && m_connection->CancelButton() != nullptr) {
        m_connection->CancelButton()->hide();
    }
}

bool CMainViewDialogs::IsConnectionCancelled() const {
    return m_connection && m_connection->IsCancelled();
}

void CMainViewDialogs::CancelConnection() {
    if (m_connection) {
        m_connection->Cancel();
    }
}

void CMainViewDialogs::CreateDisconnectionDialog() {
    m_disconnection.reset();
    m_disconnection = std::make_unique<CDisconnectionDialog>(m_fonts, m_owner);
    MakeOwnedWindow(*m_disconnection);
    m_disconnection->ShowOverOwner();
}

void CMainViewDialogs::ShowDisconnectionDialog(bool show) {
    SetShown(m_disconnection.get(), show);
}

bool CMainViewDialogs::IsDisconnectionDialogVisible() const {
    return IsShown(m_disconnection.get());
}

void CMainViewDialogs::CreateDiscoveryDialog() {
    m_discovery.reset();
    m_discovery = std::make_unique<CDiscoveryDialog>(m_fonts, m_owner, m_listener);
    MakeOwnedWindow(*m_discovery);
    m_discovery->ShowOverOwner();
}

bool CMainViewDialogs::HasDiscoveryDialog() const {
    return m_discovery != nullptr;
}

void CMainViewDialogs::ShowDiscoveryDialog(bool show) {
    SetShown(m_discovery.get(), show);
}

bool CMainViewDialogs::IsDiscoveryDialogVisible() const {
    return IsShown(m_discovery.get());
}

void CMainViewDialogs::CreateResetConnectionDialog() {
    m_reset.reset();
    m_reset = std::make_unique<CResetConnectionDialog>(m_fonts, m_owner);
    MakeOwnedWindow(*m_reset);
    m_reset->ShowOverOwner();
}

void CMainViewDialogs::ShowResetConnectionDialog(bool show) {
    SetShown(m_reset.get(), show);
}

void CMainViewDialogs::RecentreProgressDialogs() {
    // All four progress dialogs are checked; null or hidden ones are skipped by IsShown.
    for (CProgressDialog* dialog : {static_cast<CProgressDialog*>(m_connection.get()),
                                    static_cast<CProgressDialog*>(m_disconnection.get()),
                                    static_cast<CProgressDialog*>(m_reset.get()),
                                    static_cast<CProgressDialog*>(m_discovery.get())}) {
        if (IsShown(dialog)) {
            dialog->ShowOverOwner();
        }
    }
}

// --- modal dialogs ---

void CMainViewDialogs::RunErrorDialog(int severity, const CResult& result) {
    // Stack dialog: it is destroyed when the modal run returns.
    CErrorMessageDialog dialog(severity, m_fonts, m_owner);
    MakeOwnedWindow(dialog);
    dialog.SetMessage(result);
    dialog.DoModal();
}

SelectAnswer CMainViewDialogs::RunSelectProjectorDialog(const ProjectorList& projectors) {
    CSelectProjectorDialog dialog(m_fonts, m_owner);
    MakeOwnedWindow(dialog);
    dialog.SetCandidates(projectors);
    const int result = dialog.DoModal();
    if (result == QDialog::Accepted) {
        // The answer is the position of the chosen projector in the offered list. For example,
        // choosing B from {A, B, C} gives index 1, and a choice not in the list gives -1 with eOk.
        const auto chosen =
            std::find(projectors.begin(), projectors.end(), dialog.ChosenProjector());
        const int index = chosen == projectors.end()
                              ? -1
                              : static_cast<int>(std::distance(projectors.begin(), chosen));
        return {SelectAnswer::eOk, index};
    }
    if (result == QDialog::Rejected) {
        return {SelectAnswer::eCancel, -1};
    }
    return {SelectAnswer::eOther, -1};
}

void CMainViewDialogs::RunAboutDialog() {
    CAboutDialog dialog(m_fonts, m_owner);
    MakeOwnedWindow(dialog);
    dialog.DoModal();
}

bool CMainViewDialogs::RunExitConfirmation() {
    CExitConfirmationDialog dialog(m_fonts, m_owner);
    MakeOwnedWindow(dialog);
    // Any result but Rejected counts as confirmation.
    return dialog.DoModal() != QDialog::Rejected;
}

void CMainViewDialogs::MakeSettingsView() {
    // Made before the earlier one goes, so the two are never confused.
    auto fresh = std::make_unique<CSettingsView>(m_fonts, m_owner);
    MakeOwnedWindow(*fresh);
    fresh->SetViewEventListener(m_listener);
    m_settings = std::move(fresh);
}

void CMainViewDialogs::RunSettingsView(const ProjectorList& selected, const ProjectorList& found) {
    if (!m_settings) {
        MakeSettingsView();
    }
    // Attached again because the view may have been made before the main window had a native
    // handle.
    m_settings->SetProjectorLists(selected, found);
    AttachToOwner(*m_settings);
    m_settings->DoModal();
    // A settings view runs once: the next time gets a fresh one.
    MakeSettingsView();
}

// --- tool window ---

void CMainViewDialogs::CreateToolView() {
    m_tool.reset();
    // A window of its own: it stands alone while the main window hides during projection.
    m_tool = std::make_unique<CToolView>(&m_toolOwner, m_fonts);
    m_tool->SetViewEventListener(m_listener);
    // The tool window is created hidden and appears only through ShowToolView.
    m_tool->hide();
}

void CMainViewDialogs::ShowToolView(bool show) {
    SetShown(m_tool.get(), show);
}

bool CMainViewDialogs::IsToolViewVisible() const {
    return IsShown(m_tool.get());
}

bool CMainViewDialogs::IsToolViewMinimized() const {
    // With no tool window this reports false.
    return m_tool && m_tool->isMinimized();
}

void CMainViewDialogs::RestoreToolView() {
    if (m_tool) {
        m_tool->showNormal();
    }
}

void CMainViewDialogs::EnableToolView(bool enable) {
    if (m_tool) {
        m_tool->setEnabled(enable);
    }
}

void CMainViewDialogs::SetToolProjectionState(bool running) {
    if (m_tool) {
        m_tool->SetProjectionState(running);
    }
}

void CMainViewDialogs::PlayMinimizeAnimation() {
    if (m_tool) {
        m_tool->PlayMinimizeAnimation();
    }
}

void CMainViewDialogs::OnPauseResumeStatus(int status) {
    if (m_tool) {
        m_tool->OnPauseResumeStatus(status);
    }
}

// --- help pages ---

CResult CMainViewDialogs::OpenHelpIndex() {
    CResult result;
    m_help.OpenIndexPage(result);
    return result;
}

CResult CMainViewDialogs::OpenTroubleshooting() {
    CResult result;
    m_help.OpenContextPage(result);
    return result;
}

MainViewFactory CreateMainViewFactory() {
    return [](QWidget* parent) -> std::unique_ptr<IMainViewWindow> {
        // Each call builds a new main view that owns a fresh dialogs object.
        return std::make_unique<CMainView>(parent, std::make_unique<CMainViewDialogs>());
    };
}

}  // namespace tavex::pathwick::view
