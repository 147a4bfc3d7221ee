#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/IProjector.h"
#include "common/IView.h"
#include "common/Result.h"
#include "view/main/ProjectorEntry.h"

class QWidget;

// What the main view needs of the windows it opens: the progress dialogs, the modal dialogs,
// the tool window and the help pages. The main view reaches them only through this face, so
// its flows run against a recording stand-in in tests.
namespace tavex::pathwick::view {

using common::CResult;
using common::IProjector;
using common::ProjectorList;

// How the choice among several projectors ended.
struct SelectAnswer {
    enum Kind { eOk, eCancel, eOther } kind = eOther;
    int index = -1;  // into the offered list, with eOk
};

class IMainViewDialogs {
public:
    virtual ~IMainViewDialogs() = default;

    // The main window, owner of every dialog; set once the window exists.
    virtual void SetOwner(QWidget* mainWindow) = 0;
    virtual void SetViewEventListener(IViewEventListener* listener) = 0;

    // Connection dialog: made anew (any earlier one freed), centred over the main window and
    // shown; status texts by string id; its Cancel button hidden; cancelled by the user.
    virtual void CreateConnectionDialog() = 0;
    virtual void DeleteConnectionDialog() = 0;
    virtual bool HasConnectionDialog() const = 0;
    virtual void ShowConnectionDialog(bool show) = 0;
    virtual bool IsConnectionDialogVisible() const = 0;
    virtual void SetConnectionStatusText(unsigned stringId) = 0;
    virtual void HideConnectionCancelButton() = 0;
    virtual bool IsConnectionCancelled() const = 0;
    // What the dialog's Cancel button does (nothing once cancelled).
    virtual void CancelConnection() = 0;

    // Disconnection dialog: made anew, centred and shown; hidden at the end.
    virtual void CreateDisconnectionDialog() = 0;
    virtual void ShowDisconnectionDialog(bool show) = 0;
    virtual bool IsDisconnectionDialogVisible() const = 0;

    // Discovery dialog: made anew for every search, centred and shown; hidden, not freed,
    // when the results are in.
    virtual void CreateDiscoveryDialog() = 0;
    virtual bool HasDiscoveryDialog() const = 0;
    virtual void ShowDiscoveryDialog(bool show) = 0;
    virtual bool IsDiscoveryDialogVisible() const = 0;

    // Reset connection dialog of the start-up.
    virtual void CreateResetConnectionDialog() = 0;
    virtual void ShowResetConnectionDialog(bool show) = 0;

    // Centres every visible progress dialog over the main window again.
    virtual void RecentreProgressDialogs() = 0;

    // Modal dialogs. Severity 0 fatal, 1 error, 2 warning.
    virtual void RunErrorDialog(int severity, const CResult& result) = 0;
    virtual SelectAnswer RunSelectProjectorDialog(const ProjectorList& projectors) = 0;
    virtual void RunAboutDialog() = 0;
    // True on OK (or any result but Cancel).
    virtual bool RunExitConfirmation() = 0;
    // Runs the settings view with the selected projectors and the infrastructure found
    // list; a fresh settings view is made for the next time.
    virtual void RunSettingsView(const ProjectorList& selected, const ProjectorList& found) = 0;

    // Tool window (made hidden with the main window).
    virtual void CreateToolView() = 0;
    virtual void ShowToolView(bool show) = 0;
    virtual bool IsToolViewVisible() const = 0;
    virtual bool IsToolViewMinimized() const = 0;
    virtual void RestoreToolView() = 0;
    virtual void EnableToolView(bool enable) = 0;
    // True while the projection runs (connection state 5), false while it is paused.
    virtual void SetToolProjectionState(bool running) = 0;
    virtual void PlayMinimizeAnimation() = 0;
    virtual void OnPauseResumeStatus(int status) = 0;

    // Help pages; a failure comes back as a result (code 52).
    virtual CResult OpenHelpIndex() = 0;
    virtual CResult OpenTroubleshooting() = 0;
};

}  // namespace tavex::pathwick::view
