#include "slidepress/app/UiMap.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>

namespace slidepress::app {

void RegisterControl(tavex::platform::ui::CDialogBase* dialog, int id, QWidget* control) {
    dialog->SetControl(id, control);
    // The name is what Write matches: id 1018 becomes "c1018".
    control->setObjectName(QStringLiteral("c%1").arg(id));
}

namespace {

class CUiMapWriter : public QObject {
public:
    explicit CUiMapWriter(std::string file) : m_file(std::move(file)) {
        // Restarting the timer on each event collapses a burst of events into one write, 150 ms
        // after the last event.
        m_timer.setSingleShot(true);
        m_timer.setInterval(150);  // after the layout has settled
        connect(&m_timer, &QTimer::timeout, this, [this] { Write(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::EnabledChange:
                if (watched->isWidgetType()) {
                    m_timer.start();
                }
                break;
            default:
                break;
        }
        // Returns false, so the filter only watches and every event still reaches its target.
        return false;
    }

private:
    void Write() {
        // The pattern is static, so it is compiled only once.
        static const QRegularExpression controlName(QStringLiteral("^c(\\d+)$"));
        const std::string temporary = m_file + ".new";
        {
            std::ofstream out(temporary, std::ios::trunc);
            for (QWidget* window : QApplication::topLevelWidgets()) {
                // Hidden top-level windows are skipped. A window without an object name is written
                // as "-".
                if (!window->isVisible()) {
                    continue;
                }
                const QString name =
                    window->objectName().isEmpty() ? QStringLiteral("-") : window->objectName();
                const QRect frame = window->frameGeometry();
                out << "window " << name.toStdString() << ' ' << frame.x() << ' ' << frame.y()
                    << ' ' << frame.width() << ' ' << frame.height() << ' '
                    << window->windowTitle().toStdString() << '\n';
                for (QWidget* child : window->findChildren<QWidget*>()) {
                    const auto match = controlName.match(child->objectName());
                    // findChildren searches all descendants. Widgets that belong to another
                    // window, such as a dialog owned by this one, are left for that window's own
                    // lines, so they are not listed twice.
                    if (!match.hasMatch() || !child->isVisible() || child->window() != window) {
                        continue;
                    }
                    // Check boxes and radio buttons take clicks on their box and text only.
                    const bool boxed = qobject_cast<QCheckBox*>(child) != nullptr ||
                                       qobject_cast<QRadioButton*>(child) != nullptr;
                    // For a check box or radio button, the point is 8 pixels in from the left at
                    // half height, over the box; for a 20-pixel-high box that is (8, 10) before
                    // mapping to screen coordinates. Other controls use their centre.
                    const QPoint centre = child->mapToGlobal(boxed ? QPoint(8, child->height() / 2)
                                                                   : child->rect().center());
                    out << "control " << name.toStdString() << ' ' << match.captured(1).toInt()
                        << ' ' << centre.x() << ' ' << centre.y() << ' '
                        << (child->isEnabled() ? 1 : 0) << '\n';
                }
            }
        }
        // The rename replaces the old map with the finished file in one step; its result is not
        // checked.
        std::rename(temporary.c_str(), m_file.c_str());
    }

    std::string m_file;
    QTimer m_timer;
};

}  // namespace

void InstallUiMapFromEnvironment() {
    const char* file = std::getenv(kUiMapVariable);
    // Nothing is installed when the variable is unset or empty, or when no application object
    // exists yet.
    if (file == nullptr || *file == '\0' || QCoreApplication::instance() == nullptr) {
        return;
    }
    auto* writer = new CUiMapWriter(file);
    // Parenting the writer to the application ties its lifetime to the application object.
    writer->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(writer);
}

}  // namespace slidepress::app
