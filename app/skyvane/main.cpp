// Skyvane: finds network projectors and shows this PC's screen and sound on them. It reads no
// command line; the Qt application object takes only its own options.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include "app/ControllerInitializer.h"
#include "app/PackageInitializer.h"
#include "app/model/ModelInitializer.h"
#include "common/StringTable.h"
#include "common/log/AppLog.h"
#include "platform/ui/QtTranslations.h"
#include "platform/ui/SessionBus.h"
#include "platform/ui/TerminationSignals.h"
#include "platform/ui/UiApplication.h"
#include "view/main/MainViewFactory.h"

namespace {

// From a termination signal (or a close during the preparation of a connection) to the end
// of the process, whatever the projectors do.
constexpr std::chrono::seconds kExitBound{20};

}  // namespace

int main() {
    tavex::platform::ui::KeepOffAutolaunchedSessionBus();
    tavex::platform::ui::CUiApplication application("skyvane");
    const tavex::platform::ui::CQtTranslations qtTexts(
        tavex::pathwick::common::GetProcessUILanguage());
    int exitCode = 0;
    {
        tavex::pathwick::PackageParts parts;
        parts.mainView = tavex::pathwick::view::CreateMainViewFactory();
        parts.model = tavex::pathwick::model::CreateDefaultModelFactory();
        parts.controller = tavex::pathwick::controller::CreateControllerInitializer;
        // Its destructor releases the single-instance name and ends the log, also after an
        // exception.
        tavex::pathwick::CPackageInitializer package(std::move(parts));
        // A refused second start writes a log of its own and leaves the running copy's alone.
        tavex::common::InitializeAppLog(
            package.ClaimInstance() ? std::wstring() : tavex::pathwick::RefusedStartLogSuffix());
        // SIGTERM, SIGHUP and SIGINT end the session as the desktop's end does: every dialog
        // closes, projectors are disconnected first, and the whole end has a bound (watched
        // from before the first signal can be caught).
        const tavex::platform::ui::CExitDeadline deadline(kExitBound, [] {
            SKV_LOG(tavex::common::kLogWarning, L"Ending before the shut-down finished.\n");
            tavex::common::EndAppLog();
        });
        tavex::platform::ui::CatchTerminationSignals();
        try {
            package.StartApp(nullptr);
        } catch (const std::exception& e) {
            SKV_LOG(tavex::common::kLogFatal, L"Exception in StartApp: %S\n", e.what());
            exitCode = 1;
        }
    }
    return exitCode;
}
