#pragma once

#include <string>

#include <QLabel>

#include "common/Result.h"
#include "view/UiFonts.h"
#include "view/ViewLook.h"
#include "view/controls/GdipButton.h"

namespace tavex::pathwick::view {

// The heading string of a severity (0 fatal error, 1 error, 2 warning); 0 for any other.
int ErrorHeadingStringId(int severity);

// Skyvane's modal message box: a heading for the severity, the first message of a result
// and OK, above every other window. Enter is OK; Escape does nothing.
class CErrorMessageDialog : public CDrawnDialog {
public:
    CErrorMessageDialog(int severity, const UIFontNames& fonts, QWidget* owner);

    // The result's first message, shown when the dialog runs.
    void SetMessage(common::CResult result);
    // Builds, centres over the owner and runs the dialog; QDialog::Accepted for OK.
    int DoModal();

    std::wstring HeadingText() const { return m_heading->text().toStdWString(); }
    std::wstring MessageText() const { return m_message->text().toStdWString(); }
    CGdipButton* OkButton() const { return m_ok; }

protected:
    bool OnEnterKey() override;

private:
    int m_severity;
    QWidget* m_owner;
    QLabel* m_heading;
    QLabel* m_message;
    CGdipButton* m_ok;
};

}  // namespace tavex::pathwick::view
