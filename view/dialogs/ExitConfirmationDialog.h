#pragma once

#include <string>

#include <QLabel>

#include "view/UiFonts.h"
#include "view/ViewLook.h"

namespace tavex::pathwick::view {

// Asks whether to end the projection and close Skyvane: QDialog::Accepted to close,
// QDialog::Rejected to stay. Enter is OK, Escape does nothing.
class CExitConfirmationDialog : public CDrawnDialog {
public:
    CExitConfirmationDialog(const UIFontNames& fonts, QWidget* owner);
    int DoModal();

    std::wstring HeadingText() const { return m_heading->text().toStdWString(); }
    std::wstring MessageText() const { return m_message->text().toStdWString(); }

protected:
    bool OnEnterKey() override;

private:
    QWidget* m_owner;
    QLabel* m_heading;
    QLabel* m_message;
};

}  // namespace tavex::pathwick::view
