#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace tavex::platform::ui {

// Lets a test answer the next modal dialogs and message boxes beforehand. With nothing
// queued every dialog runs as usual. UI thread only.
class CModalAnswers {
public:
    // The next modal run ends at once with this result (a message box returns it without
    // showing).
    static void SetNextAnswer(int result);
    // The next modal dialog is handed to this action once its loop runs (to click, type or
    // look); the action ends the dialog itself. A message box takes only SetNextAnswer.
    static void SetNextAction(std::function<void(QDialog&)> action);
    static bool HasNext();
    static void Clear();

    struct Answer {
        std::optional<int> result;
        std::function<void(QDialog&)> action;
    };
    static std::optional<Answer> TakeNext();

    // Texts of the message boxes that were answered from the queue, oldest first.
    static const std::vector<std::wstring>& AnsweredTexts();
    static void RecordAnswered(const std::wstring& text);
};

// A message box owned by a window. The buttons and result are QMessageBox's.
class CMessageBox {
public:
    static int Show(QWidget* owner, const std::wstring& text, const std::wstring& caption,
                    int buttons, int icon);
};

}  // namespace tavex::platform::ui
