#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/InstanceMutex.h"
#include "app/model/ModelInitializer.h"
#include "common/IController.h"
#include "view/ViewInitializer.h"

class QWidget;

namespace tavex::pathwick {

// The machine-wide name that lets only one Skyvane run.
inline constexpr char kSingleInstanceName[] = "TavexProjectorNetworkApp";

// What start-up assembles: the program passes the real layers, tests their stand-ins.
struct PackageParts {
    view::MainViewFactory mainView;
    std::unique_ptr<model::IModelFactory> model;
    std::function<std::unique_ptr<controller::IController>()> controller;
    std::string instanceName = kSingleInstanceName;
};

// Assembles the layers and runs the program: system information, view, single-instance
// check, model, controller, access test of the user settings, then the controller's run with
// the main dialog. Everything runs on the UI thread.
class CPackageInitializer {
public:
    explicit CPackageInitializer(PackageParts parts);
    // Releases the single-instance name, then ends the debug log (flush, end banner, archive).
    ~CPackageInitializer();
    CPackageInitializer(const CPackageInitializer&) = delete;
    CPackageInitializer& operator=(const CPackageInitializer&) = delete;

    void StartApp(QWidget* parent);
    // Takes the single-instance name ahead of the log, so that a refused start can keep out
    // of the running copy's log; IsExistApp then reports this outcome. False when another
    // instance runs, or when that cannot be told.
    bool ClaimInstance();
    // True when another instance runs, or when that cannot be told.
    bool IsExistApp();
    void PrintSystemInfo();

private:
    PackageParts m_parts;
    CInstanceMutex m_hCheckMultipleStartupMutex;
    std::optional<CInstanceMutex::Outcome> m_claimed;
};

// The file name suffix of a refused start's own log.
std::wstring RefusedStartLogSuffix();

}  // namespace tavex::pathwick
