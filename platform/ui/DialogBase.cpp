/*
 * Base modal dialog that maps integer ids to child controls and to Qt timers. RunModal first
 * checks the session-wide end of modal runs, queues any answer a test has prepared, and runs exec
 * while a CModalRun built with a reject callback is alive. Timers map the dialog's own ids to Qt
 * timer ids, and timerEvent turns a Qt timer back into OnTimer(id).
 */
#include "platform/ui/DialogBase.h"

#include <QTimer>
#include <QTimerEvent>

#include "platform/ui/ModalAnswers.h"
#include "platform/ui/ModalRuns.h"

namespace tavex::platform::ui {

CDialogBase::CDialogBase(QWidget* parent) : QDialog(parent) {}

CDialogBase::~CDialogBase() {
    for (const auto& [id, timer] : m_timers) {
        killTimer(timer);
    }
}

int CDialogBase::RunModal() {
    if (AreModalRunsEnded()) {
        return QDialog::Rejected;  // the session ends: as Cancel
    }
    // A test may have given the answer beforehand; it is applied once the loop runs.
    if (auto answer = CModalAnswers::TakeNext()) {
        // A zero-time timer fires only once exec's loop is running. The answer runs its action if
        // it has one, or else closes with its result, which defaults to Rejected.
        QTimer::singleShot(0, this, [this, answer = std::move(*answer)] {
            if (answer.action) {
                answer.action(*this);
            } else {
                done(answer.result.value_or(QDialog::Rejected));
            }
        });
    }
    const CModalRun run([this] { reject(); });
    return exec();
}

void CDialogBase::SetControl(int id, QWidget* control) {
    m_controls[id] = control;
}

QWidget* CDialogBase::Control(int id) const {
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second.data();
}

void CDialogBase::StartTimer(int id, std::chrono::milliseconds interval) {
    // Stopping first keeps a restart from leaving the old timer running. startTimer returns 0 on
    // failure, and then the id is not recorded.
    StopTimer(id);
    const int timer = startTimer(interval);
    if (timer != 0) {
        m_timers[id] = timer;
    }
}

void CDialogBase::StopTimer(int id) {
    const auto found = m_timers.find(id);
    if (found != m_timers.end()) {
        killTimer(found->second);
        m_timers.erase(found);
    }
}

void CDialogBase::timerEvent(QTimerEvent* event) {
    for (const auto& [id, timer] : m_timers) {
        if (timer == event->timerId()) {
            OnTimer(id);
            return;
        }
    }
    // Timers that are not in m_timers go on to QDialog.
    QDialog::timerEvent(event);
}

}  // namespace tavex::platform::ui
