#include "app/PackageInitializer.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>

#include "app/SystemInformation.h"
#include "common/Projector.h"
#include "common/log/AppLog.h"

namespace tavex::pathwick {

using common::CResult;
using common::CScopedProjectorList;
using enum tavex::common::LogLevel;

namespace {

constexpr std::int32_t kCodeAccessUserSettings = 7;
constexpr std::int32_t kCodeMultipleStartup = 53;

// Shows the result through the main view (a copy) and stops the view update thread.
void ShowAndStopView(view::IView& view, const CResult& result) {
    if (view::IMainView* mainView = view.GetMainView()) {
        mainView->ShowResult(result);
    }
    if (view::IUpdate* update = view.GetUpdate()) {
        update->Stop();
    }
}

}  // namespace

CPackageInitializer::CPackageInitializer(PackageParts parts) : m_parts(std::move(parts)) {}

CPackageInitializer::~CPackageInitializer() {
    m_hCheckMultipleStartupMutex.Close();
    tavex::common::EndAppLog();
}

void CPackageInitializer::StartApp(QWidget* parent) {
    CResult result;
    PrintSystemInfo();
    auto view = std::make_unique<view::CViewInitializerImpl>(parent, m_parts.mainView);

    if (IsExistApp()) {
        SKV_LOG(kLogError, L"Multiple Startup.\n");
        result.AddWithText(kCodeMultipleStartup, L"", nullptr);
        ShowAndStopView(*view, result);
        view.reset();
        result.Clear();
        return;
    }

    // The model's threads start here.
    auto model = std::make_unique<model::CModelInitializerImpl>(*m_parts.model);
    std::unique_ptr<controller::IController> controller = m_parts.controller();

    CScopedProjectorList userSettings;
    if (model->GetSettings()->LoadUserSettings(userSettings.get(), result)) {
        common::CProjector::ClearProjectorList(userSettings.get());
        // The main dialog runs inside; its outcome is in the log only.
        controller->Initialize(model.get(), view.get());
        result.Clear();
        controller.reset();
        model.reset();
        view.reset();
        return;
    }

    SKV_LOG(kLogFatal, L"Failed AccessUserSettingFile.\n");
    result.Clear();
    result.AddWithText(kCodeAccessUserSettings, L"", nullptr);
    // The message names the file on a line of its own, so the user knows what to mend.
    CResult shown;
    shown.AddEntry(kCodeAccessUserSettings,
                   result.GetFirstMessage() + L"\n" + model::UserSettingsFilePath(), nullptr);
    ShowAndStopView(*view, shown);
    // The model's threads are running: take everything down in the normal order while the
    // log still exists. The controller was never bound to the view.
    controller.reset();
    model.reset();
    view.reset();
    result.Clear();
    common::CProjector::ClearProjectorList(userSettings.get());
}

bool CPackageInitializer::ClaimInstance() {
    m_claimed = m_hCheckMultipleStartupMutex.Create(m_parts.instanceName);
    return *m_claimed == CInstanceMutex::Outcome::eCreated;
}

bool CPackageInitializer::IsExistApp() {
    const CInstanceMutex::Outcome outcome =
        m_claimed ? *m_claimed : m_hCheckMultipleStartupMutex.Create(m_parts.instanceName);
    m_claimed.reset();
    switch (outcome) {
        case CInstanceMutex::Outcome::eCreated:
            return false;
        case CInstanceMutex::Outcome::eAlreadyExists:
            SKV_LOG(kLogError, L"GetLastError() == ERROR_ALREADY_EXISTS\n");
            m_hCheckMultipleStartupMutex.Close();
            return true;
        case CInstanceMutex::Outcome::eFailed:
            break;
    }
    SKV_LOG(kLogError, L"m_hCheckMultipleStartupMutex == NULL\n");
    return true;
}

void CPackageInitializer::PrintSystemInfo() {
    if (!tavex::common::IsAppLogOpen()) {
        return;
    }
    int width = 0;
    int height = 0;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            width = screen->size().width();
            height = screen->size().height();
        }
    }
    for (const std::wstring& line :
         FormatSystemInformation(tavex::common::GetOSInformation(), width, height)) {
        SKV_LOG(kLogDebug, L"%s", line.c_str());
    }
}

std::wstring RefusedStartLogSuffix() {
    return L"refused_" + std::to_wstring(::getpid());
}

}  // namespace tavex::pathwick
