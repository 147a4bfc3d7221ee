// Skyvane: finds network projectors and shows this PC's screen and sound on them. It reads no
// command line; the Qt application object takes only its own options.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/ControllerInitializer.h"
#include "app/PackageInitializer.h"
#include "app/model/ModelInitializer.h"
#include "common/StringTable.h"
#include "common/log/AppLog.h"
#include "platform/ui/DisplayLoss.h"
#include "platform/ui/QtTranslations.h"
#include "platform/ui/SessionBus.h"
#include "platform/ui/TerminationSignals.h"
#include "platform/ui/UiApplication.h"
#include "view/main/MainViewFactory.h"

namespace {

// From a termination signal (or a close during the preparation of a connection) to the end
// of the process, whatever the projectors do.
constexpr std::chrono::seconds kExitBound{20};
// How long the end at the bound waits for another thread's log line before it leaves the log.
constexpr std::chrono::milliseconds kLogPatience{500};
// The exit status after the display went away (the platform plugin's own).
constexpr int kDisplayLostStatus = 1;

// The controller the program runs, kept reachable for an end without the display: its end
// finalizes the model, which ends every projection (end bytes, DELETE), the projectors needing
// only the network.
class CSessionController final : public tavex::pathwick::controller::IController {
public:
    CSessionController() {
        auto master = std::make_unique<tavex::pathwick::controller::CControlMaster>();
        m_master = master.get();
        auto thread = tavex::common::CThreadImpl::CreateInstance(master.get());
        m_thread = thread.get();
        m_controller = std::make_unique<tavex::pathwick::controller::CControllerInitializerImpl>(
            std::move(thread), std::move(master));
        s_current.store(this);
    }
    ~CSessionController() override { s_current.store(nullptr); }

    bool Initialize(tavex::pathwick::model::IModel* model,
                    tavex::pathwick::view::CViewInitializer* view) override {
        return m_controller->Initialize(model, view);
    }

    // Stops the controller's thread as the controller's own end does (its last act finalizes
    // the model) and waits for it; the main dialog's run below on this thread never resumes.
    // A connection being prepared is cancelled first, as a close of the main window does, so
    // that the thread comes back from it at once.
    static void StopCurrent() {
        if (CSessionController* current = s_current.load()) {
            current->m_master->Stop();
            current->m_master->CancelConnectionInPreparation();
            current->m_thread->Join();
        }
    }

private:
    static inline std::atomic<CSessionController*> s_current{nullptr};
    tavex::pathwick::controller::CControlMaster* m_master = nullptr;
    tavex::common::CThread* m_thread = nullptr;
    std::unique_ptr<tavex::pathwick::controller::IController> m_controller;
};

// The display went away (a logout that ends the X server and sends no signal): the session
// ends as after a signal, without its windows, within the same bound. Runs on the UI thread
// inside its event loop, which it never returns to.
void EndWithoutDisplay() {
    tavex::platform::ui::StartExitDeadline(kDisplayLostStatus);
    SKV_LOG(tavex::common::kLogWarning, L"The display went away: ending the session.\n");
    CSessionController::StopCurrent();
    tavex::common::EndAppLog();
    ::_exit(kDisplayLostStatus);
}

}  // namespace

int main() {
    tavex::platform::ui::KeepOffAutolaunchedSessionBus();
    tavex::platform::ui::CUiApplication application("skyvane");
    const tavex::platform::ui::CQtTranslations qtTexts(
        tavex::pathwick::common::GetProcessUILanguage());
    int exitCode = 0;
    // SIGTERM, SIGHUP and SIGINT end the session as the desktop's end does: every dialog
    // closes, projectors are disconnected first, and the whole end, the log's included, has a
    // bound (watched from before the first signal can be caught). At the bound the log is
    // ended only when no other thread holds it.
    const tavex::platform::ui::CExitDeadline deadline(kExitBound, [] {
        tavex::common::TryEndAppLog(kLogPatience, [] {
            SKV_LOG(tavex::common::kLogWarning, L"Ending before the shut-down finished.\n");
        });
    });
    {
        tavex::pathwick::PackageParts parts;
        parts.mainView = tavex::pathwick::view::CreateMainViewFactory();
        parts.model = tavex::pathwick::model::CreateDefaultModelFactory();
        parts.controller = [] { return std::make_unique<CSessionController>(); };
        // Its destructor releases the single-instance name and ends the log, also after an
        // exception.
        tavex::pathwick::CPackageInitializer package(std::move(parts));
        // A refused second start writes a log of its own and leaves the running copy's alone.
        tavex::common::InitializeAppLog(
            package.ClaimInstance() ? std::wstring() : tavex::pathwick::RefusedStartLogSuffix());
        tavex::platform::ui::CatchTerminationSignals();
        tavex::platform::ui::CatchDisplayLoss(&EndWithoutDisplay);
        try {
            package.StartApp(nullptr);
        } catch (const std::exception& e) {
            SKV_LOG(tavex::common::kLogFatal, L"Exception in StartApp: %S\n", e.what());
            exitCode = 1;
        }
    }
    return exitCode;
}
