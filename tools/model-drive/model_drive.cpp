// Drives the model through its interfaces in the controller's order: user settings and history
// are loaded, a projector search runs, the projectors found are connected, the screen streams
// (paused and resumed on request), is disconnected, and history and user settings are stored.
// Every notice, list and result the model reports is printed as it arrives.
//   model-drive [--search broadcast|range FIRST LAST|list IP[,IP...]] [--seconds S]
//               [--expect N] [--no-pause] [--store-history]
// --store-history turns the user setting on that keeps the projection history, as the
// settings view does, before the search.
// Exits 0 when every step succeeded and at least N projectors (default 1) were found.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/model/ModelInitializer.h"
#include "common/ProjectionHistorySettings.h"
#include "common/Projector.h"

namespace {

using tavex::pathwick::common::CProjector;
using tavex::pathwick::common::CResult;
using tavex::pathwick::common::CScopedProjectorList;
using tavex::pathwick::common::IProjector;
using tavex::pathwick::common::ProjectorList;
using tavex::pathwick::model::CModelInitializerImpl;
using tavex::pathwick::model::CProjectionHistorySettings;
using tavex::pathwick::model::CreateDefaultModelFactory;
using tavex::pathwick::model::IConnect;
using tavex::pathwick::model::IDiscovery;
using tavex::pathwick::model::IModelEventListener;
using tavex::pathwick::model::ISettings;

// Statuses that Notice treats as final: 9 counts as done and 8 as failed; any other status is only
// printed and never ends a wait.
constexpr int kNoticeDone = 9;
constexpr int kNoticeFailed = 8;
// How long WaitFinal waits for a final notice and WaitForInfra for an infrastructure list; when
// the time runs out, the wait returns false.
constexpr auto kNoticeWait = std::chrono::seconds(30);
constexpr auto kSearchWait = std::chrono::seconds(120);

// Keeps printable ASCII (0x20 to 0x7e) and turns every other character into '?', so a tab or an
// accented letter prints as '?'.
std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (const wchar_t c : text)
        narrow += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    return narrow;
}

// Turns each byte into one wide character of the same value, which suits ASCII input such as the
// addresses and range bounds from the command line.
std::wstring Widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// The count includes null entries, but only non-null projectors get a bracket, so one projector
// plus one null prints "2 projector(s)" with one bracket.
std::string Describe(const ProjectorList& projectors) {
    std::string text = std::to_string(projectors.size()) + " projector(s)";
    for (const IProjector* projector : projectors) {
        if (projector == nullptr)
            continue;
        text += " [" + Narrow(projector->GetIPAddress()) + " name=" + Narrow(projector->GetName()) +
                " code=" + Narrow(projector->GetCode()) + "]";
    }
    return text;
}

// Joins the result's codes with commas, e.g. "3,17", and gives "none" for a result with no codes.
std::string Codes(const CResult& result) {
    std::string text;
    for (const std::int32_t code : result.GetCodes())
        text += (text.empty() ? "" : ",") + std::to_string(code);
    return text.empty() ? "none" : text;
}

// Prints what arrives and lets the driver wait for the notices it needs.
class PrintingListener : public IModelEventListener {
public:
    // Every callback takes m_mutex before Print, so lines from different threads never interleave.
    // Only the infrastructure list is kept: the old copy is cleared, the new one copied and
    // counted, and WaitForInfra is woken.
    void OnUpdatedInfraProjectorList(ProjectorList& projectors) override {
        std::lock_guard lock(m_mutex);
        Print("infrastructure list: " + Describe(projectors));
        CProjector::ClearProjectorList(m_infra);
        CProjector::CopyProjectorList(m_infra, projectors);
        ++m_infraLists;
        m_changed.notify_all();
    }
    void OnUpdatedAdHocProjectorList(ProjectorList& projectors) override {
        std::lock_guard lock(m_mutex);
        Print("ad hoc list: " + Describe(projectors));
    }
    // Discovery and reset statuses pass no record to Notice, so they are printed but never
    // recorded or waited for.
    void OnUpdatedDiscoveryStatus(int status) override { Notice("discovery status", status); }
    void OnUpdatedConnectionStatus(int status) override {
        Notice("connection status", status, &m_connection);
    }
    void OnUpdatedDisconnectionStatus(int status) override {
        Notice("disconnection status", status, &m_disconnection);
    }
    void OnUpdatedResetConnectionStatus(int status) override {
        Notice("reset connection status", status);
    }
    void OnUpdatedPauseResumeStatus(int status) override {
        Notice("pause/resume status", status, &m_pauseResume);
    }
    void OnNotifiedProjectorList(ProjectorList projectors) override {
        std::lock_guard lock(m_mutex);
        Print("projector list: " + Describe(projectors));
    }
    void OnNotifiedProjectorListAux(ProjectorList projectors) override {
        std::lock_guard lock(m_mutex);
        Print("projector list (aux): " + Describe(projectors));
    }
    void OnResult(int eventId, const CResult& result) override {
        std::lock_guard lock(m_mutex);
        Print("result of event " + std::to_string(eventId) + ": codes " + Codes(result));
    }

    ~PrintingListener() override { CProjector::ClearProjectorList(m_infra); }

    // Waits for infrastructure list number `count`; copies it into `found`.
    bool WaitForInfra(int count, ProjectorList& found) {
        std::unique_lock lock(m_mutex);
        // The predicate is "at least count", so if a later list has already arrived, the newest
        // one is copied; on timeout found is left untouched.
        if (!m_changed.wait_for(lock, kSearchWait, [&] { return m_infraLists >= count; }))
            return false;
        CProjector::CopyProjectorList(found, m_infra);
        return true;
    }
    // Waits for a final notice (done or failed) after `seen` of them; true when it is done.
    bool WaitForConnection(std::size_t finals) { return WaitFinal(m_connection, finals); }
    bool WaitForDisconnection(std::size_t finals) { return WaitFinal(m_disconnection, finals); }
    bool WaitForPauseResume(std::size_t finals) { return WaitFinal(m_pauseResume, finals); }

private:
    void Print(const std::string& line) {
        std::printf("model: %s\n", line.c_str());
        std::fflush(stdout);
    }
    // Prints the status; only when a record is given and the status is final is it appended and
    // the waiters woken.
    void Notice(const std::string& what, int status, std::vector<int>* finals = nullptr) {
        std::lock_guard lock(m_mutex);
        Print(what + " " + std::to_string(status));
        if (finals != nullptr && (status == kNoticeDone || status == kNoticeFailed)) {
            finals->push_back(status);
            m_changed.notify_all();
        }
    }
    // Waits until count final notices of one kind exist and judges only the count-th: resume
    // passes 2, so a second status of 8 gives false even after a first 9. count must be at least
    // 1.
    bool WaitFinal(const std::vector<int>& finals, std::size_t count) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, kNoticeWait, [&] { return finals.size() >= count; }))
            return false;
        return finals[count - 1] == kNoticeDone;
    }

    // Guards every field below, and every caller of Print holds it, so output lines stay whole.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    ProjectorList m_infra;  // owned: the last infrastructure list
    int m_infraLists = 0;
    // Final statuses of each kind in arrival order; they are never cleared, so the ordinal each
    // wait passes grows over the run.
    std::vector<int> m_connection;
    std::vector<int> m_disconnection;
    std::vector<int> m_pauseResume;
};

struct Options {
    std::string search = "broadcast";
    std::string first;
    std::string last;
    std::vector<std::string> addresses;
    int seconds = 3;
    std::size_t expect = 1;
    bool pause = true;
    bool storeHistory = false;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: model-drive [--search broadcast|range FIRST LAST|list IP[,IP...]]\n"
                 "                   [--seconds S] [--expect N] [--no-pause] [--store-history]\n");
    return 2;
}

// Returns false on an unknown argument or a missing value, and main then prints the usage and
// exits 2. A later --search replaces the kind an earlier one set.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances i past the value it returns, so the loop does not read that value again as an
        // option. At the end of argv it returns null.
        const auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--search") {
            const char* kind = next();
            if (kind == nullptr)
                return false;
            options.search = kind;
            if (options.search == "range") {
                const char* first = next();
                const char* last = next();
                if (first == nullptr || last == nullptr)
                    return false;
                options.first = first;
                options.last = last;
            } else if (options.search == "list") {
                const char* list = next();
                if (list == nullptr)
                    return false;
                std::istringstream items(list);
                std::string item;
                while (std::getline(items, item, ','))
                    if (!item.empty())
                        options.addresses.push_back(item);
                if (options.addresses.empty())
                    return false;
            } else if (options.search != "broadcast") {
                return false;
            }
        } else if (arg == "--seconds") {
            const char* value = next();
            if (value == nullptr)
                return false;
            // atoi gives 0 for text that is not a number, so --seconds x streams for 0 s rather
            // than failing. Only a negative value is rejected, at the end.
            options.seconds = std::atoi(value);
        } else if (arg == "--expect") {
            const char* value = next();
            if (value == nullptr)
                return false;
            options.expect = static_cast<std::size_t>(std::atoi(value));
        } else if (arg == "--store-history") {
            options.storeHistory = true;
        } else if (arg == "--no-pause") {
            options.pause = false;
        } else {
            return false;
        }
    }
    return options.seconds >= 0;
}

// One step's outcome, printed as it ends.
bool Step(bool ok, const std::string& what, const CResult& result) {
    // Returns ok so callers can fold it into their own result. The flush keeps these lines in
    // order with the model's printed lines.
    std::printf("drive: %s %s (codes %s)\n", what.c_str(), ok ? "ok" : "FAILED",
                Codes(result).c_str());
    std::fflush(stdout);
    return ok;
}

// Holds references to the options, the three model interfaces and the listener, so all must
// outlive it; main builds it inside the block where the model lives.
class Driver {
public:
    Driver(const Options& options, ISettings& settings, IDiscovery& discovery, IConnect& connect,
           PrintingListener& listener)
        : m_options(options),
          m_settings(settings),
          m_discovery(discovery),
          m_connect(connect),
          m_listener(listener) {}

    bool Run() {
        // Later steps are written as Step() && ok so each runs even after an earlier failure. Only
        // a failed search or connect returns early, which skips streaming, disconnecting and
        // storing.
        bool ok = LoadSettings();
        if (m_options.storeHistory)
            ok = KeepHistory() && ok;
        CScopedProjectorList found;
        if (!Search(found.get()))
            return false;
        // The view completes the chosen projectors from the user settings before connecting.
        CScopedProjectorList chosen;
        // found is copied into chosen, and ApplyPortNumbers works on chosen, which is then used to
        // connect, disconnect and store.
        CProjector::CopyProjectorList(chosen.get(), found.get());
        m_settings.ApplyPortNumbers(chosen.get());
        if (!Connect(chosen.get()))
            return false;
        ok = Stream() && ok;
        ok = Disconnect(chosen.get()) && ok;
        ok = StoreSettings(chosen.get()) && ok;
        return ok;
    }

private:
    // Both loads run even when the first fails, and the step succeeds only when both did. A
    // history flagged notLoaded gets "(no file)" in its line.
    bool LoadSettings() {
        CResult result;
        const bool loaded = m_settings.LoadUserSettings(m_userSettings.get(), result);
        Step(loaded, "user settings loaded: " + Describe(m_userSettings.get()), result);
        CResult historyResult;
        const bool history = m_settings.LoadProjectionHistorySettings(m_history, historyResult);
        Step(history,
             "projection history loaded: " + Describe(m_history.projectors) +
                 (m_history.notLoaded ? " (no file)" : ""),
             historyResult);
        return loaded && history;
    }

    // The settings view's OK: the switch set on the first record, the user settings stored.
    bool KeepHistory() {
        // With no user settings loaded, one new default record is added so that a first record
        // exists to carry the switch.
        if (m_userSettings.get().empty())
            m_userSettings.get().push_back(CProjector::CreateProjector());
        m_userSettings.get().front()->SetStoreProjectionHistory(true);
        CResult result;
        const bool stored = m_settings.StoreUserSettings(m_userSettings.get(), result);
        // Port numbers are stored only after the user settings were stored, as StoreSettings also
        // does.
        if (stored)
            m_settings.StorePortNumbers(m_userSettings.get());
        return Step(stored, "user settings stored with the projection history kept", result);
    }

    // A search listens for replies for a time of its own; a busy machine may answer after it
    // has ended, so a search that finds fewer than expected runs once more (and says so).
    bool Search(ProjectorList& found) {
        // At most two searches run. Attempt N waits for the N-th infrastructure list, so the
        // second attempt cannot be met by the first list. E.g. with --expect 2 and 1 found,
        // "searching once more" prints; if 2 are then found the search is ok, otherwise it fails.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            if (!RequestSearch())
                return false;
            CProjector::ClearProjectorList(found);
            const bool arrived = m_listener.WaitForInfra(attempt, found);
            const bool enough = arrived && found.size() >= m_options.expect;
            std::printf(
                "drive: search found %zu projector(s), %zu expected: %s\n", found.size(),
                m_options.expect,
                enough ? "ok" : (arrived && attempt == 1 ? "searching once more" : "FAILED"));
            std::fflush(stdout);
            if (enough)
                return true;
            if (!arrived)
                return false;
        }
        return false;
    }

    // Picks the request by the search kind: range passes both bounds, list passes new projectors
    // that carry only an IP address, and anything else asks for a broadcast search.
    bool RequestSearch() {
        CResult result;
        bool requested = false;
        if (m_options.search == "range") {
            requested = m_discovery.RequestFindInfraDevice(Widen(m_options.first),
                                                           Widen(m_options.last), result);
        } else if (m_options.search == "list") {
            CScopedProjectorList wanted;
            for (const std::string& address : m_options.addresses) {
                IProjector* projector = CProjector::CreateProjector();
                projector->SetIPAddress(Widen(address));
                wanted.get().push_back(projector);
            }
            requested = m_discovery.RequestFindInfraDevice(wanted.get(), result);
        } else {
            requested = m_discovery.RequestFindInfraDevice(result);
        }
        return Step(requested, m_options.search + " search requested", result);
    }

    bool Connect(ProjectorList& projectors) {
        CResult result;
        // Success needs both the call's return and the first final connection notice being 9. The
        // wait runs even when Connect returned false, for up to 30 s.
        const bool connected = m_connect.Connect(projectors, result);
        const bool done = m_listener.WaitForConnection(1);
        return Step(connected && done, "connect to " + Describe(projectors), result);
    }

    bool Stream() {
        bool ok = true;
        // Half the streaming time comes before the pause and half after the resume, e.g. --seconds
        // 3 gives 1500 ms each. With pausing on, a 1 s sleep and the notice waits come in between.
        const auto half = std::chrono::milliseconds(m_options.seconds * 500);
        std::this_thread::sleep_for(half);
        if (m_options.pause) {
            CResult result;
            // && skips the wait when Pause returns false. Pause's notice is the first final
            // pause/resume status, so the resume waits for the second.
            const bool paused = m_connect.Pause(result) && m_listener.WaitForPauseResume(1);
            ok = Step(paused, "pause", result) && ok;
            std::this_thread::sleep_for(std::chrono::seconds(1));
            CResult resumeResult;
            const bool resumed = m_connect.Resume(resumeResult) && m_listener.WaitForPauseResume(2);
            ok = Step(resumed, "resume", resumeResult) && ok;
        }
        std::this_thread::sleep_for(half);
        // -1 is printed when GetState leaves state unchanged. The state is only printed and does
        // not affect the result.
        int state = -1;
        m_connect.GetState(state);
        // The capture library's own lines may stand unfinished on standard output.
        std::printf("\ndrive: streamed %d s, connection state %d\n", m_options.seconds, state);
        return ok;
    }

    bool Disconnect(ProjectorList& projectors) {
        CResult result;
        // As in Connect, both the call and the first final disconnection notice must succeed.
        const bool disconnected = m_connect.Disconnect(projectors, result);
        const bool done = m_listener.WaitForDisconnection(1);
        return Step(disconnected && done, "disconnect", result);
    }

    // What the view stores when it closes: the history of the projectors used and the search
    // (advanced layout, infrastructure mode), then the user settings with the port numbers.
    bool StoreSettings(const ProjectorList& used) {
        // The history's projector list is replaced by the connected projectors. The range bounds
        // come from the options, which only --search range fills.
        CProjector::ClearProjectorList(m_history.projectors);
        CProjector::CopyProjectorList(m_history.projectors, used);
        m_history.mainViewMode = 1;
        m_history.discoveryMode = 0;
        m_history.useIPRange = m_options.search == "range";
        m_history.ipRangeStart = Widen(m_options.first);
        m_history.ipRangeEnd = Widen(m_options.last);
        CResult result;
        const bool history = m_settings.StoreProjectionHistorySettings(m_history, result);
        Step(history, "projection history stored", result);

        CResult userResult;
        if (m_userSettings.get().empty())
            m_userSettings.get().push_back(CProjector::CreateProjector());
        const bool user = m_settings.StoreUserSettings(m_userSettings.get(), userResult);
        // Here the port numbers are stored from the connected projectors, not from the
        // user-settings records as in KeepHistory.
        if (user)
            m_settings.StorePortNumbers(used);
        Step(user, "user settings stored", userResult);
        return history && user;
    }

    const Options& m_options;
    ISettings& m_settings;
    IDiscovery& m_discovery;
    IConnect& m_connect;
    PrintingListener& m_listener;
    CScopedProjectorList m_userSettings;
    CProjectionHistorySettings m_history;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options))
        return Usage();
    // Declared before the model block, so the listener outlives the model through Finalize and the
    // model's destruction.
    PrintingListener listener;
    const auto factory = CreateDefaultModelFactory();
    bool ok = true;
    {
        // The model lives only in this block, so it is destroyed before the summary line. Finalize
        // runs even when Initialize failed.
        CModelInitializerImpl model(*factory);
        CResult result;
        if (!Step(model.Initialize(&listener, result), "model initialized", result))
            ok = false;
        if (ok) {
            Driver driver(options, *model.GetSettings(), *model.GetDiscovery(), *model.GetConnect(),
                          listener);
            ok = driver.Run();
        }
        CResult finalResult;
        ok = Step(model.Finalize(finalResult), "model finalized", finalResult) && ok;
    }
    std::printf("drive: %s\n", ok ? "all steps passed" : "some steps FAILED");
    return ok ? 0 : 1;
}
