#pragma once

#include <string>

#include <QLabel>

#include "common/IView.h"
#include "platform/ui/UiThread.h"
#include "view/UiFonts.h"
#include "view/ViewLook.h"
#include "view/controls/GdipButton.h"
#include "view/controls/PictureEx.h"

namespace tavex::pathwick::view {

inline constexpr int kCancelButtonId = 1050;
inline constexpr int kOkButtonId = 1051;
inline constexpr int kProgressAnimationId = 1080;
inline constexpr int kCancelTextId = 103;
inline constexpr int kOkTextId = 102;

// Gives a drawn dialog's button its images, caption and rescaling background.
void PrepareDialogButton(CGdipButton& button, int standardImage, int captionId,
                         const std::wstring& fontName, int fontSize);

// What tells one progress dialog from another.
struct ProgressDialogKind {
    int titleStringId;  // window title and title text
    int titleId;        // control ids
    int statusId;
    std::wstring status;  // status text at start
    bool cancel;          // has a Cancel button
};

// A small modeless window shown over the main view while a long operation runs: title,
// status line, progress animation and, for some, a Cancel button. No key and no close
// request ends it; its owner shows, hides and deletes it.
class CProgressDialog : public CDrawnDialog {
public:
    CProgressDialog(const UIFontNames& fonts, QWidget* owner, ProgressDialogKind kind);
    ~CProgressDialog() override;

    // Centres the dialog over its owner and shows it with its shadow.
    void ShowOverOwner();

    std::wstring TitleText() const;
    std::wstring StatusText() const;
    CPictureEx* Animation() const { return m_animation; }
    CGdipButton* CancelButton() const { return m_cancel; }
    QLabel* StatusLine() const { return m_status; }
    QLabel* TitleLine() const { return m_title; }

protected:
    // Sets the status line and redraws at once.
    void SetStatusLine(const std::wstring& text);
    // Runs `task` on the UI thread: now when called there, else posted for as long as the
    // dialog lives.
    void RunOnUiThread(std::function<void()> task);
    virtual void OnBnClickedCancel() {}

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}

private:
    QWidget* m_owner;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    CPictureEx* m_animation = nullptr;
    CGdipButton* m_cancel = nullptr;
    platform::ui::CLivenessToken m_token;
};

// A status text with its "(%1)" placeholder removed.
std::wstring WithoutPlaceholder(std::wstring text);

}  // namespace tavex::pathwick::view
