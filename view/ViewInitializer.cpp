#include "view/ViewInitializer.h"

#include <clocale>

#include "common/StringTable.h"
#include "view/UpdateEngine.h"

namespace tavex::pathwick::view {

CViewInitializerImpl::CViewInitializerImpl(QWidget* parent, const MainViewFactory& makeMainView) {
    std::setlocale(LC_ALL, "");
    // Fixes the language of every text from here on (English for an unsupported one).
    common::GetProcessUILanguage();
    if (makeMainView) {
        m_mainView = makeMainView(parent);
    }
    m_update = std::make_unique<CUpdateEngine>(m_mainView.get());
}

CViewInitializerImpl::~CViewInitializerImpl() {
    if (m_update) {
        m_update->Stop();
    }
    m_update.reset();
    m_mainView.reset();
}

IMainView* CViewInitializerImpl::GetMainView() {
    return m_mainView.get();
}

IUpdate* CViewInitializerImpl::GetUpdate() {
    return m_update.get();
}

}  // namespace tavex::pathwick::view
