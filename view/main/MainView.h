#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include <QPixmap>

#include "common/IView.h"
#include "platform/ui/DrawnDialog.h"
#include "platform/ui/UiThread.h"
#include "view/UiFonts.h"
#include "view/ViewInitializer.h"
#include "view/controls/IDEditControl.h"
#include "view/main/MainViewDialogs.h"
#include "view/main/MainViewFields.h"

class QLabel;
class QTreeWidgetItem;
class CGdipButton;

namespace tavex::pathwick::view {

class CGdipPicture;

// Skyvane's main window: the projector slots, the found-projector list, the two layouts and
// connect modes, searches, projection and closing. Every notice from another thread is
// copied and posted to the UI thread; results are shown one at a time from a UI-thread queue.
//
// The class is defined across files by concern:
//   MainView.cpp            construction, modal run, command dispatch, keys and window events
//   MainViewLayout.cpp      controls and pictures, the simple and advanced layouts, connect
//                           modes, the menu
//   MainViewSearch.cpp      the start-up sequence, searches and found lists, the reset of
//                           saved connection settings
//   MainViewSlots.cpp       the four projector slots, the found-projector list and its ticks
//   MainViewProjection.cpp  projection, connection and disconnection notices, pause and
//                           resume, closing and the end of the session
//   MainViewResults.cpp     the result queue, error dialogs and result texts on the slots
class CMainView : public tavex::platform::ui::CDrawnDialog, public IMainViewWindow {
public:
    // Control ids of the window.
    static constexpr int kTitle = 10311;
    static constexpr int kClose = 1006;
    static constexpr int kToolView = 1007;
    static constexpr int kMinimize = 1008;
    static constexpr int kMenu = 1009;
    static constexpr int kSettingsButton = 1014;
    static constexpr int kSettingsText = 1015;
    static constexpr int kAdvancedText = 1016;
    static constexpr int kAdvancedButton = 1017;
    static constexpr int kProjectionSimple = 1025;
    static constexpr int kProjectionAdvanced = 1005;
    static constexpr int kModeText = 1022;
    static constexpr int kInfrastructureButton = 1063;
    static constexpr int kAdHocButton = 1064;
    static constexpr int kListText = 1027;
    static constexpr int kList = 1026;
    static constexpr int kSearch = 1024;
    static constexpr int kRangeText = 1028;
    static constexpr int kRangeCheck = 1073;
    static constexpr int kRangeStart = 1029;
    static constexpr int kRangeEnd = 1030;
    static constexpr int kRangeDash = 1032;
    static constexpr std::array<int, 4> kSlotFields = {1010, 1011, 1012, 1013};
    static constexpr std::array<int, 4> kRowPictures = {1055, 1057, 1058, 1059};
    static constexpr std::array<int, 4> kBadges = {1056, 1060, 1061, 1062};
    static constexpr std::array<int, 4> kClearButtons = {1018, 1019, 1020, 1021};
    static constexpr std::array<int, 4> kSectionPictures = {1076, 1077, 1078, 1108};

    // The dialogs are reached through `dialogs`; `language` 0 is the process's UI language.
    CMainView(QWidget* parent, std::unique_ptr<IMainViewDialogs> dialogs,
              std::uint16_t language = 0);
    ~CMainView() override;

    // IMainView
    std::intptr_t DoModal() override;
    void ShowResult(CResult result) override;
    void SetViewEventListener(IViewEventListener* listener) override;

    // IUpdateEventListener: any thread; the work runs on the UI thread.
    void OnUpdatedInfraProjectorList(ProjectorList projectors) override;
    void OnUpdatedAdHocProjectorList(ProjectorList projectors) override;
    void OnUpdatedDiscoveryStatus(int status) override;
    void OnUpdatedConnectionStatus(int status) override;
    void OnUpdatedDisconnectionStatus(int status) override;
    void OnUpdatedResetConnectionStatus(int status) override;
    void OnUpdatedPauseResumeStatus(int status) override;

    // Builds the window (what the modal run does first); tests call it to work offscreen.
    void InitializeDialog();
    // Runs the start-up sequence (posted by the first show).
    void OnStartupSequence();

    // Layouts and modes.
    void SwitchToSimpleLayout();
    void SwitchToAdvancedLayout();
    // The look, list and range controls of one connect mode.
    void ApplyConnectMode(bool infrastructure);
    void SetInfrastructureMode();
    void SetAdHocMode();

    // Buttons (also reachable by id through ClickControl).
    void OnBnClickedProjection();
    void OnBnClickedClose();
    void OnBnClickedToolView();
    void OnBnClickedMinimize();
    void OnBnClickedMenu();
    void OnBnClickedSettings();
    void OnBnClickedAdvanced();
    void OnBnClickedRemoveProjector(int slot);  // 0-based
    void OnBnClickedSearch();
    void OnBnClickedInfrastructureMode();
    void OnBnClickedAdHocMode();
    void OnBnClickedIPRange();
    void OnMenuCommand(int command);
    // What a WM_COMMAND with a control id does.
    void OnCommand(int id);

    // Called by the tool window.
    void ShowMainView();
    void Disconnect();

    // Ending the desktop session: disconnect and wait (bounded) for the end.
    bool OnQueryEndSession();
    void SetEndSessionLimit(std::chrono::milliseconds limit) { m_endSessionLimit = limit; }
    // A termination signal (SIGTERM, SIGHUP, SIGINT) closes every open modal dialog as Cancel
    // and ends the session the same way; the dialog then ends once the disconnection (or the
    // cancelled preparation) is done, at the latest after the same limit. After a close that
    // is still under way (a message still up, a disconnection running) it closes the dialogs
    // and bounds that close's end without starting another.
    void OnTerminationSignal(int signal);

    // State, for the window's tests.
    bool IsAdvancedLayout() const { return m_advanced; }
    bool IsInfrastructureMode() const { return m_infrastructure; }
    bool IsProjecting() const { return m_projecting; }
    bool IsPreparingConnection() const { return m_preparingConnection; }
    bool IsRestoreFromHistory() const { return m_restoreFromHistory; }
    bool IsInfraSearchPending() const { return m_infraSearchPending; }
    bool IsAdHocSearchPending() const { return m_adHocSearchPending; }
    bool IsClosingRequested() const { return m_closingRequested; }
    bool IsUseIPRange() const { return m_useIPRange; }
    int StatusWord() const { return m_statusWord; }
    int PendingDisconnections() const { return m_pendingDisconnections; }
    int DisableCount() const { return m_disableCount; }
    bool IsCloseRequested() const { return m_closeRequestPosted; }
    const ProjectorEntries& Entries() const { return m_entries; }
    const ProjectorList& Connected() const { return m_connected; }
    const ProjectorList& InfraFound() const { return m_infraFound; }
    const ProjectorList& AdHocFound() const { return m_adHocFound; }
    CPinOrIPEditControl* SlotField(int slot) const;
    CGdipPicture* Badge(int slot) const;
    CGdipPicture* RowPicture(int slot) const;
    CProjectorListControl* List() const;
    CIPAddressField* RangeField(int which) const;
    QSize LayoutSize(bool advanced) const;
    // The menu's item texts, by position, as the menu shows them.
    std::array<std::wstring, 3> MenuTexts() const;
    // For tests: the menu runs no popup, the chosen command (0 none) is taken instead.
    void SetMenuChoiceForTesting(int command) { m_menuChoiceForTesting = command; }
    // The UI-thread pump of the waits: dispatch waiting work, then sleep 50 ms.
    void PumpOnce();
    // True while the main dialog runs and no end of it has been asked for.
    bool IsSessionRunning() const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::wstring Text(unsigned id) const;
    void CreateControls();
    void ApplyTexts();
    void LoadImages();
    void PlaceBottomButtons();
    void PlaceTitleButtons();
    // Moves the window inside its screen's available area when the layout made it stick out.
    void KeepInsideScreen();
    void SetSlotFieldsTabStops(bool tabStops);
    void SetVisible(int id, bool visible);
    void SetEnabled(int id, bool enabled);
    // Enables or disables the main window; while a connection is being prepared it stays
    // disabled whatever is asked.
    void EnableMainWindow(bool enable);

    // Start-up and searches.
    void WaitForSearches();
    void StartRangeOrBroadcast(const std::wstring& storedStart);
    void ApplyFoundProjectors(CResult& result);
    void HandleFoundList(bool infrastructure, ProjectorList& copy);

    // Slots and list.
    void AddOrAssignProjectorToSelected(CPinOrIPEditControl* field, CResult& result);
    IProjector* SelectFromMultipleProjectors(const std::vector<IProjector*>& matches,
                                             CResult& result);
    void ReleaseField(CPinOrIPEditControl* field);
    void OnEnSetFocusProjector(CPinOrIPEditControl* field);
    void UpdateProjectorSlots();
    void UpdateProjectorListView();
    void FillProjectorList(const ProjectorList& found);
    void UpdateSlotResultTexts();
    bool AreAllSlotsEmpty() const;
    bool IsSlotLimitReached() const;
    ProjectorList& CurrentFound() { return m_infrastructure ? m_infraFound : m_adHocFound; }
    void OnListItemChanged(QTreeWidgetItem* item);
    // A click or double click on a row that may not change; true when refused.
    bool RefuseRowToggle(int row) const;
    void ClearEntries();
    // Drops connected and shown projectors whose entry is gone.
    void PruneConnected();
    bool HandleTypingRedirect(QKeyEvent* event);

    // Projection.
    bool ResolveSlots(CResult& result, bool searchAgain);
    void StartDisconnection(const ProjectorList& projectors);
    void RefreshProjectionState(bool showMain);
    void SetProjectingState(bool projecting);
    void RefreshConnectedList();
    void EnableViewWindows(bool enable);
    void HandleConnectionStatus(int status);
    void HandleDisconnectionStatus(int status);
    void HandleResetStatus(int status);
    void PostCloseRequest();
    void OnCloseRequest();
    void BringMainBack();
    // A close (or the session's end) while a connection is prepared acts as Cancel; the
    // dialog ends once status 8 or 9 has come.
    void CloseWhilePreparing();
    // The end of the session that a termination signal asked for, from the main run.
    void EndSession();
    // Ends the dialog after the end-session limit if nothing else did (while a connection is
    // prepared, only hides the windows).
    void BoundTheClose();
    void HideAllWindows();

    // Results.
    void DrainResults();
    void ShowResultNow(const CResult& result);
    void ShowErrorMessages(const CResult& result);
    void AssignResultsToEntries(const CResult& result);
    void PostCommand(int id);

    // Runs on the UI thread: at once when called there, else posted.
    void RunOnUi(std::function<void()> task);

    std::unique_ptr<IMainViewDialogs> m_dialogs;
    std::uint16_t m_language;
    IViewEventListener* m_listener = nullptr;
    CProjectionHistorySettings m_history;
    ProjectorEntries m_entries;
    ProjectorList m_infraFound;
    ProjectorList m_adHocFound;
    ProjectorList m_typed;
    ProjectorList m_connected;  // not owned: projectors of m_entries
    UIFontNames m_fonts;
    QPixmap m_simpleBackground;
    QPixmap m_advancedBackground;
    double m_factor = 1.0;

    // UI-thread state only: every notice from another thread is posted here first.
    bool m_projecting = false;
    // From the Projection press until status 8 or 9, or until the press gives up.
    bool m_preparingConnection = false;
    bool m_advanced = false;
    bool m_infrastructure = true;
    bool m_listUpdateGuard = false;
    bool m_useIPRange = false;
    bool m_adHocAvailable = true;
    bool m_adHocSearchPending = true;
    bool m_infraSearchPending = true;
    bool m_firstShow = true;
    bool m_closingRequested = false;
    bool m_initialised = false;
    bool m_layoutSwitching = false;
    bool m_restoreFromHistory = false;
    bool m_closeRequestPosted = false;
    bool m_sessionEnding = false;
    int m_disableCount = 0;
    int m_pendingDisconnections = 0;
    int m_statusWord = 0;

    std::deque<CResult> m_results;
    bool m_showingResults = false;
    int m_menuChoiceForTesting = -1;
    std::chrono::milliseconds m_endSessionLimit{15000};
    tavex::platform::ui::CLivenessToken m_token;
};

}  // namespace tavex::pathwick::view
