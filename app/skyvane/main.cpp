// Skyvane: finds network projectors and shows this PC's screen and sound on them. It reads no
// command line; the Qt application object takes only its own options.
#include <exception>
#include <utility>

#include "app/ControllerInitializer.h"
#include "app/PackageInitializer.h"
#include "app/model/ModelInitializer.h"
#include "common/StringTable.h"
#include "common/log/AppLog.h"
#include "platform/ui/QtTranslations.h"
#include "platform/ui/TerminationSignals.h"
#include "platform/ui/UiApplication.h"
#include "view/MainViewFactory.h"

int main() {
    tavex::platform::ui::CUiApplication application("skyvane");
    const tavex::platform::ui::CQtTranslations qtTexts(
        tavex::pathwick::common::GetProcessUILanguage());
    tavex::common::InitializeAppLog();
    // SIGTERM, SIGHUP and SIGINT end the session as the desktop's end does: disconnect first.
    tavex::platform::ui::CatchTerminationSignals();
    int exitCode = 0;
    {
        tavex::pathwick::PackageParts parts;
        parts.mainView = tavex::pathwick::view::CreateMainViewFactory();
        parts.model = tavex::pathwick::model::CreateDefaultModelFactory();
        parts.controller = tavex::pathwick::controller::CreateControllerInitializer;
        // Its destructor releases the single-instance name and ends the log, also after an
        // exception.
        tavex::pathwick::CPackageInitializer package(std::move(parts));
        try {
            package.StartApp(nullptr);
        } catch (const std::exception& e) {
            SKV_LOG(tavex::common::kLogFatal, L"Exception in StartApp: %S\n", e.what());
            exitCode = 1;
        }
    }
    return exitCode;
}
