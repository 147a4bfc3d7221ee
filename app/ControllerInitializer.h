#pragma once

#include <memory>

#include "app/ControlMaster.h"
#include "common/IController.h"
#include "common/util/Thread.h"

namespace tavex::pathwick::controller {

// Owns the controller thread and the master it runs. Initialize runs the whole interactive
// program (the main view's modal loop) on the calling thread.
class CControllerInitializerImpl : public CControllerInitializer {
public:
    CControllerInitializerImpl(std::unique_ptr<tavex::common::CThread> thread,
                               std::unique_ptr<CControlMaster> master);
    CControllerInitializerImpl(const CControllerInitializerImpl&) = delete;
    CControllerInitializerImpl& operator=(const CControllerInitializerImpl&) = delete;
    // Stops the master, joins the thread, then deletes the thread and the master.
    ~CControllerInitializerImpl() override;

    bool Initialize(model::IModel* model, view::CViewInitializer* view) override;

private:
    std::unique_ptr<tavex::common::CThread> m_thread;
    std::unique_ptr<CControlMaster> m_master;
};

// A controller with its master and a thread for it; nothing runs yet.
std::unique_ptr<IController> CreateControllerInitializer();

}  // namespace tavex::pathwick::controller
