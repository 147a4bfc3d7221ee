/*
 * Keeps one process-wide queue of test answers for modal dialogs, plus a log of the message-box
 * texts that were answered from it. The setters append to the back, while TakeNext and
 * CMessageBox::Show consume from the front, so answers meet dialogs in the order the dialogs open.
 * CMessageBox::Show returns a queued result without showing anything. Failing that, it answers at
 * once when modal runs are ended. Otherwise it runs a real QMessageBox registered as a CModalRun,
 * so that EndModalRuns can close it.
 */
#include "platform/ui/ModalAnswers.h"

#include <deque>

#include <QMessageBox>
#include <QPushButton>

#include "platform/ui/ModalRuns.h"

namespace tavex::platform::ui {

namespace {

struct AnswerState {
    std::deque<CModalAnswers::Answer> queue;
    std::vector<std::wstring> answered;
};

AnswerState& State() {
    static AnswerState state;  // UI thread only
    return state;
}

}  // namespace

void CModalAnswers::SetNextAnswer(int result) {
    State().queue.push_back({result, {}});
}

void CModalAnswers::SetNextAction(std::function<void(QDialog&)> action) {
    State().queue.push_back({std::nullopt, std::move(action)});
}

bool CModalAnswers::HasNext() {
    return !State().queue.empty();
}

void CModalAnswers::Clear() {
    State().queue.clear();
    State().answered.clear();
}

std::optional<CModalAnswers::Answer> CModalAnswers::TakeNext() {
    auto& queue = State().queue;
    if (queue.empty()) {
        return std::nullopt;
    }
    Answer answer = std::move(queue.front());
    queue.pop_front();
    return answer;
}

const std::vector<std::wstring>& CModalAnswers::AnsweredTexts() {
    return State().answered;
}

void CModalAnswers::RecordAnswered(const std::wstring& text) {
    State().answered.push_back(text);
}

int CMessageBox::Show(QWidget* owner, const std::wstring& text, const std::wstring& caption,
                      int buttons, int icon) {
    auto& queue = State().queue;
    // Only a result answer is taken here; an action at the front stays queued for the next dialog,
    // and this box runs as usual.
    if (!queue.empty() && queue.front().result) {
        const int result = *queue.front().result;
        queue.pop_front();
        CModalAnswers::RecordAnswered(text);
        return result;
    }
    // The end of a session answers as Cancel, or as OK (or Yes) where there is no Cancel.
    const auto standard = static_cast<QMessageBox::StandardButtons>(buttons);
    QMessageBox::StandardButton ending = QMessageBox::NoButton;
    // The list order is the preference: Cancel, then Ok, then Yes; a box with none of these leaves
    // ending as NoButton.
    for (QMessageBox::StandardButton button :
         {QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Yes}) {
        if (standard.testFlag(button)) {
            ending = button;
            break;
        }
    }
    // Once runs are ended no box is shown; the chosen ending is returned, NoButton when none of
    // the three buttons was offered.
    if (AreModalRunsEnded()) {
        return ending;
    }
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), QString::fromStdWString(caption),
                    QString::fromStdWString(text), standard, owner);
    box.setTextFormat(Qt::PlainText);
    // The run is registered only while exec runs; closing it clicks the ending button so exec
    // returns that button's result, or rejects a box that lacks the button.
    const CModalRun run([&box, ending] {
        if (QAbstractButton* button = box.button(ending)) {
            button->click();
        } else {
            box.reject();
        }
    });
    return box.exec();
}

}  // namespace tavex::platform::ui
