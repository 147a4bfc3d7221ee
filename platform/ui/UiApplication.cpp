/*
 * Creates a QApplication only when none exists and owns only that one; tasks reach the application
 * object's thread as queued invocations.
 */
#include "platform/ui/UiApplication.h"

#include <QApplication>
#include <QMetaObject>

namespace tavex::platform::ui {

CUiApplication::CUiApplication(std::string programName) : m_programName(std::move(programName)) {
    if (QCoreApplication::instance() == nullptr) {
        // argv points into the member m_programName because QApplication keeps using argc and argv
        // while it lives.
        m_argv[0] = m_programName.data();
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
    }
}

CUiApplication::~CUiApplication() = default;

void CUiApplication::PostToUiThread(std::function<void()> task) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || !task) {
        return;
    }
    QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
}

}  // namespace tavex::platform::ui
