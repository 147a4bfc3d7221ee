#include "app/ControllerInitializer.h"

#include <utility>

namespace tavex::pathwick::controller {

CControllerInitializerImpl::CControllerInitializerImpl(
    std::unique_ptr<tavex::common::CThread> thread, std::unique_ptr<CControlMaster> master)
    : m_thread(std::move(thread)), m_master(std::move(master)) {}

CControllerInitializerImpl::~CControllerInitializerImpl() {
    m_master->Stop();
    m_thread->Join();
    m_thread.reset();
    m_master.reset();
}

bool CControllerInitializerImpl::Initialize(model::IModel* model, view::CViewInitializer* view) {
    if (!m_master->BindView(view)) {
        return false;
    }
    if (!m_master->StartupModel(model)) {
        return false;
    }
    // Requests are let in before the thread runs: the main view sends its first ones as soon
    // as its window opens.
    m_master->Activate();
    m_thread->Start();
    view->GetMainView()->DoModal();
    return true;
}

std::unique_ptr<IController> CreateControllerInitializer() {
    auto master = std::make_unique<CControlMaster>();
    auto thread = tavex::common::CThreadImpl::CreateInstance(master.get());
    return std::make_unique<CControllerInitializerImpl>(std::move(thread), std::move(master));
}

}  // namespace tavex::pathwick::controller
