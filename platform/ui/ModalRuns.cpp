/*
 * Tracks the modal loops currently on the UI thread's stack in a process-wide list. Each CModalRun
 * adds itself when constructed and removes itself when destroyed, so the list follows the nesting.
 * EndModalRuns sets the ended flag, closes every still-listed run from the innermost out, and then
 * closes popups. AllowModalRuns clears the flag again.
 */
#include "platform/ui/ModalRuns.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QWidget>

namespace tavex::platform::ui {

namespace {

struct RunState {
    std::vector<CModalRun*> open;  // outermost first
    bool ended = false;
};

RunState& Runs() {
    static RunState state;  // UI thread only
    return state;
}

}  // namespace

CModalRun::CModalRun(std::function<void()> close) : m_close(std::move(close)) {
    Runs().open.push_back(this);
}

CModalRun::~CModalRun() {
    std::erase(Runs().open, this);
}

void CModalRun::Close() const {
    if (m_close) {
        m_close();
    }
}

void EndModalRuns() {
    RunState& state = Runs();
    state.ended = true;
    // A copy: closing one may end others.
    const std::vector<CModalRun*> open = state.open;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        // Closing one run can destroy another that is still in the copy; only runs still listed
        // are closed, so a removed run is never called.
        if (std::find(state.open.begin(), state.open.end(), *it) != state.open.end()) {
            (*it)->Close();
        }
    }
    // Popup widgets exist only under a QApplication, so this step is skipped under a plain
    // QCoreApplication.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        while (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            // A popup that stays active after close would loop forever, so the walk stops there.
            if (popup == QApplication::activePopupWidget()) {
                break;
            }
        }
    }
}

bool AreModalRunsEnded() {
    return Runs().ended;
}

void AllowModalRuns() {
    Runs().ended = false;
}

}  // namespace tavex::platform::ui
