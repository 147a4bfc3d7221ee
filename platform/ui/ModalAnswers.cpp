#include "platform/ui/ModalAnswers.h"

#include <deque>

#include <QMessageBox>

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
    if (!queue.empty() && queue.front().result) {
        const int result = *queue.front().result;
        queue.pop_front();
        CModalAnswers::RecordAnswered(text);
        return result;
    }
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), QString::fromStdWString(caption),
                    QString::fromStdWString(text),
                    static_cast<QMessageBox::StandardButtons>(buttons), owner);
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

}  // namespace tavex::platform::ui
