#pragma once

#include <functional>
#include <memory>

#include "common/IView.h"

class QWidget;

namespace tavex::pathwick::view {

// What the view initializer builds as the main window: its IMainView face for the
// controller and its IUpdateEventListener face for the update engine.
class IMainViewWindow : public IMainView, public IUpdateEventListener {};

// Builds the main window on a parent window; null when it cannot be made.
using MainViewFactory = std::function<std::unique_ptr<IMainViewWindow>(QWidget* parent)>;

// Builds the view layer: fixes the UI language, makes the main window and the view update
// engine, and hands both to the controller.
class CViewInitializerImpl : public CViewInitializer {
public:
    CViewInitializerImpl(QWidget* parent, const MainViewFactory& makeMainView);
    // Deletes the update engine first, then the main view.
    ~CViewInitializerImpl() override;
    CViewInitializerImpl(const CViewInitializerImpl&) = delete;
    CViewInitializerImpl& operator=(const CViewInitializerImpl&) = delete;

    IMainView* GetMainView() override;
    IUpdate* GetUpdate() override;

private:
    std::unique_ptr<IMainViewWindow> m_mainView;
    std::unique_ptr<IUpdate> m_update;
};

}  // namespace tavex::pathwick::view
