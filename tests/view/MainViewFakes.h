/*
 * Test doubles for the main view. FakeListener answers the view's queries from public fields and
 * appends a name to `calls` for each command it receives. FakeDialogs shows no window; it writes
 * every dialog request into a Log that the caller owns. A test sets fields such as `connectState`,
 * `modelList`, `selectAnswer` or `exitAnswer` before driving the view, then reads `calls`,
 * `errorDialogs`, `connects` and the visibility flags afterwards. PrivateSettingsFolder points
 * XDG_CONFIG_HOME at a temporary folder for as long as it lives, and MakeProjector fills in a new
 * projector from a code, name, address and SSID.
 */
#pragma once
// A recording controller face and a recording stand-in for the main view's dialogs.

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/IView.h"
#include "common/Projector.h"
#include "common/log/AppLog.h"
#include "tests/support/TempFiles.h"
#include "view/main/MainViewDialogs.h"

namespace skvtest {

// A settings folder of its own while it lives ($XDG_CONFIG_HOME): a result with an error
// restarts the debug log, which is written there.
class PrivateSettingsFolder {
public:
    // The member folder is built before this body runs, so its path exists when it is exported;
    // the third argument 1 replaces any value already set.
    PrivateSettingsFolder() { setenv("XDG_CONFIG_HOME", m_folder.path().c_str(), 1); }
    // The destructor body runs before members are destroyed, so the log is ended while its folder
    // still exists.
    ~PrivateSettingsFolder() { tavex::common::EndAppLog(); }
    // Copying is deleted so that only one object ends the log.
    PrivateSettingsFolder(const PrivateSettingsFolder&) = delete;
    PrivateSettingsFolder& operator=(const PrivateSettingsFolder&) = delete;

private:
    TempFolder m_folder{"skv-view-settings"};
};

using tavex::pathwick::common::CProjector;
using tavex::pathwick::common::CResult;
using tavex::pathwick::common::IProjector;
using tavex::pathwick::common::ProjectorList;
using tavex::pathwick::model::CProjectionHistorySettings;

// The unique ID is the address when one is given, otherwise the name, and only a projector without
// an SSID is marked as infrastructure; MakeProjector(L"1234", L"room", L"", L"net") gets the ID
// "room" and infrastructure false.
inline IProjector* MakeProjector(const std::wstring& code, const std::wstring& name,
                                 const std::wstring& ip, const std::wstring& ssid = L"") {
    IProjector* p = CProjector::CreateProjector();
    p->SetCode(code);
    p->SetName(name);
    p->SetIPAddress(ip);
    p->SetSSID(ssid);
    p->SetInternalUniqueID(ip.empty() ? name : ip);
    p->SetInfrastructure(ssid.empty());
    return p;
}

class FakeListener : public tavex::pathwick::view::IViewEventListener {
public:
    FakeListener() = default;
    FakeListener(const FakeListener&) = delete;
    // Each field is swapped rather than copied, so the lists this object held pass to `other`, and
    // its destructor clears them; each owned list is therefore cleared by exactly one destructor.
    FakeListener& operator=(FakeListener&& other) noexcept {
        std::swap(calls, other.calls);
        std::swap(adHocAvailable, other.adHocAvailable);
        std::swap(adHocSettingsExist, other.adHocSettingsExist);
        std::swap(sound, other.sound);
        std::swap(connectState, other.connectState);
        std::swap(history, other.history);
        std::swap(modelList, other.modelList);
        std::swap(connects, other.connects);
        std::swap(disconnectSizes, other.disconnectSizes);
        std::swap(ranges, other.ranges);
        std::swap(stored, other.stored);
        std::swap(onReset, other.onReset);
        return *this;
    }
    // This clears only the lists the fake filled itself: the model list and its own copies of each
    // connect request.
    ~FakeListener() {
        CProjector::ClearProjectorList(modelList);
        for (ProjectorList& list : connects) {
            CProjector::ClearProjectorList(list);
        }
    }
    std::vector<std::string> calls;
    bool adHocAvailable = true;
    bool adHocSettingsExist = false;
    bool sound = false;
    int connectState = 0;
    CProjectionHistorySettings history;  // notLoaded by default
    ProjectorList modelList;             // what OnGetProjectorList answers (owned)
    // One copy per OnConnect call, in call order.
    std::vector<ProjectorList> connects;
    // Only the size of each disconnect request is kept; its projectors are not.
    std::vector<std::size_t> disconnectSizes;
    // The two arguments of each ranged search, in call order.
    std::vector<std::pair<std::wstring, std::wstring>> ranges;
    std::vector<CProjectionHistorySettings> stored;
    // Runs inside OnResetConnectionSettings, after the call has been recorded.
    std::function<void()> onReset;

    void Record(const std::string& s) { calls.push_back(s); }
    // Counts exact matches; with calls {"Connect", "Disconnect", "Connect"}, Count("Connect")
    // gives 2.
    int Count(const std::string& s) const {
        int n = 0;
        for (const auto& c : calls) {
            n += c == s;
        }
        return n;
    }

    // Records the call and leaves the out lists untouched.
    void OnRequestUserSettings(ProjectorList&, ProjectorList&, ProjectorList) override {
        Record("RequestUserSettings");
    }
    void OnStoreUserSettings(ProjectorList) override { Record("StoreUserSettings"); }
    void OnLoadProjectionHistory(CProjectionHistorySettings& h) override {
        Record("LoadProjectionHistory");
        // Every load hands back the same preset history.
        h = history;
    }
    void OnStoreProjectionHistory(CProjectionHistorySettings& h) override {
        Record("StoreProjectionHistory");
        stored.push_back(h);
    }
    void OnCancelDiscovery() override { Record("CancelDiscovery"); }
    // The fake stores its own copy of the request, so later checks do not depend on the caller's
    // list; the destructor clears the copy.
    void OnConnect(ProjectorList projectors) override {
        Record("Connect");
        ProjectorList copy;
        CProjector::CopyProjectorList(copy, projectors);
        connects.push_back(copy);
    }
    void OnCancelConnect() override { Record("CancelConnect"); }
    void OnDisconnect(ProjectorList projectors) override {
        Record("Disconnect");
        disconnectSizes.push_back(projectors.size());
    }
    void OnResetConnectionSettings() override {
        Record("ResetConnectionSettings");
        if (onReset) {
            onReset();
        }
    }
    void OnFindInfraDevice() override { Record("FindInfraDevice"); }
    void OnFindInfraDeviceInRange(std::wstring a, std::wstring b) override {
        Record("FindInfraDeviceInRange");
        ranges.emplace_back(a, b);
    }
    void OnFindInfraDeviceByList(ProjectorList) override { Record("FindInfraDeviceByList"); }
    void OnFindAdHocDevice() override { Record("FindAdHocDevice"); }
    // Query methods answer from fields without recording anything, as do OnPause and OnResume, so
    // `calls` holds only commands.
    void OnGetConnectState(int& state) override { state = connectState; }
    void OnGetProjectorList(ProjectorList& projectors) override {
        // Each call copies the same model list into the caller's list.
        CProjector::CopyProjectorList(projectors, modelList);
    }
    void OnPause() override {}
    void OnResume() override {}
    void OnExtractHelpFiles() override { Record("ExtractHelpFiles"); }
    void OnCheckAdHocAvailable(bool& a) override { a = adHocAvailable; }
    void OnCheckAdHocSettingsExist(bool& a) override { a = adHocSettingsExist; }
    void OnCheckSoundEnable(bool& a) override { a = sound; }
    void OnSelectWirelessAdapter(bool&) override { Record("SelectWirelessAdapter"); }
    // The controller deletes its listener through its own class.
    void Destroy() {}
};

// What the main view did with its dialogs, in order.
class FakeDialogs : public tavex::pathwick::view::IMainViewDialogs {
public:
    struct Log {
        std::vector<std::string> calls;
        std::vector<std::pair<int, std::wstring>> errorDialogs;  // severity, first message
        std::vector<unsigned> statusTexts;
        // The deepest nesting of RunErrorDialog seen: 2 when an error dialog opened inside another
        // one.
        int maxErrorDepth = 0;
        bool toolVisible = false;
        bool connectionVisible = false;
        bool disconnectionVisible = false;
        bool discoveryVisible = false;
        bool hasDiscovery = false;
        bool hasConnection = false;
        bool cancelled = false;
        tavex::pathwick::view::SelectAnswer selectAnswer;
        std::vector<std::size_t> offered;
        bool exitAnswer = true;
        // Run at most once, from inside the first RunErrorDialog after it is set.
        std::function<void()> insideErrorDialog;
        int Count(const std::string& s) const {
            int n = 0;
            for (const auto& c : calls) {
                n += c == s;
            }
            return n;
        }
    };
    // Only a reference is held, so the Log must outlive this object.
    explicit FakeDialogs(Log& log) : m(log) {}

    void SetOwner(QWidget*) override {}
    void SetViewEventListener(tavex::pathwick::view::IViewEventListener*) override {}
    void CreateConnectionDialog() override {
        m.calls.push_back("CreateConnection");
        m.hasConnection = m.connectionVisible = true;
    }
    void DeleteConnectionDialog() override { m.hasConnection = m.connectionVisible = false; }
    bool HasConnectionDialog() const override { return m.hasConnection; }
    // Showing before CreateConnectionDialog, or after DeleteConnectionDialog, leaves the dialog
    // hidden.
    void ShowConnectionDialog(bool show) override { m.connectionVisible = show && m.hasConnection; }
    bool IsConnectionDialogVisible() const override { return m.connectionVisible; }
    // Status text IDs are appended in the order they are set.
    void SetConnectionStatusText(unsigned id) override { m.statusTexts.push_back(id); }
    void HideConnectionCancelButton() override { m.calls.push_back("HideCancel"); }
    bool IsConnectionCancelled() const override { return m.cancelled; }
    // The flag stays set, because nothing in this fake clears it.
    void CancelConnection() override {
        m.calls.push_back("CancelConnection");
        m.cancelled = true;
    }
    void CreateDisconnectionDialog() override {
        m.calls.push_back("CreateDisconnection");
        m.disconnectionVisible = true;
    }
    // Unlike the connection dialog, visibility here does not depend on the dialog having been
    // created.
    void ShowDisconnectionDialog(bool show) override { m.disconnectionVisible = show; }
    bool IsDisconnectionDialogVisible() const override { return m.disconnectionVisible; }
    void CreateDiscoveryDialog() override {
        m.calls.push_back("CreateDiscovery");
        m.hasDiscovery = m.discoveryVisible = true;
    }
    bool HasDiscoveryDialog() const override { return m.hasDiscovery; }
    void ShowDiscoveryDialog(bool show) override { m.discoveryVisible = show; }
    bool IsDiscoveryDialogVisible() const override { return m.discoveryVisible; }
    void CreateResetConnectionDialog() override { m.calls.push_back("CreateReset"); }
    void ShowResetConnectionDialog(bool show) override {
        // With no visibility flag, showing and hiding are recorded as calls in order.
        m.calls.push_back(show ? "ShowReset" : "HideReset");
    }
    void RecentreProgressDialogs() override {}
    // Depth rises for the whole run, so a nested call counts 2. The callback is cleared before it
    // runs, so a RunErrorDialog made from inside it does not run it again. One nested call leaves
    // two entries in `errorDialogs`, outer first, and `maxErrorDepth` at 2.
    void RunErrorDialog(int severity, const CResult& result) override {
        ++m_depth;
        m.maxErrorDepth = std::max(m.maxErrorDepth, m_depth);
        m.errorDialogs.emplace_back(severity, result.GetFirstMessage());
        if (m.insideErrorDialog) {
            auto inside = m.insideErrorDialog;
            m.insideErrorDialog = nullptr;
            inside();
        }
        --m_depth;
    }
    tavex::pathwick::view::SelectAnswer RunSelectProjectorDialog(
        const ProjectorList& projectors) override {
        m.calls.push_back("Select");
        m.offered.push_back(projectors.size());
        return m.selectAnswer;
    }
    void RunAboutDialog() override { m.calls.push_back("About"); }
    // The answer defaults to true.
    bool RunExitConfirmation() override {
        m.calls.push_back("ExitConfirmation");
        return m.exitAnswer;
    }
    void RunSettingsView(const ProjectorList&, const ProjectorList&) override {
        m.calls.push_back("Settings");
    }
    void CreateToolView() override {}
    void ShowToolView(bool show) override { m.toolVisible = show; }
    bool IsToolViewVisible() const override { return m.toolVisible; }
    bool IsToolViewMinimized() const override { return false; }
    void RestoreToolView() override {}
    void EnableToolView(bool) override {}
    void SetToolProjectionState(bool) override {}
    void PlayMinimizeAnimation() override { m.calls.push_back("TrayAnimation"); }
    void OnPauseResumeStatus(int) override {}
    // Returns a default-built result.
    CResult OpenHelpIndex() override {
        m.calls.push_back("HelpIndex");
        return {};
    }
    CResult OpenTroubleshooting() override {
        m.calls.push_back("Troubleshooting");
        return {};
    }

private:
    Log& m;
    // The current nesting depth of error dialogs, kept per object rather than in the Log.
    int m_depth = 0;
};

}  // namespace skvtest
