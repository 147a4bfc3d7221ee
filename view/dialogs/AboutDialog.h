#pragma once

#include <string>

#include <QLabel>
#include <QPlainTextEdit>

#include "view/UiFonts.h"
#include "view/ViewLook.h"

namespace tavex::pathwick::view {

// The about box's text: the program's version, the maker's notice, then the licence notice
// of every library linked into the program. Lines end with "\n".
std::wstring AboutText();

// The version information and licence notices. Enter and OK end it; Escape does nothing.
class CAboutDialog : public CDrawnDialog {
public:
    CAboutDialog(const UIFontNames& fonts, QWidget* owner);
    int DoModal();

    std::wstring HeadingText() const { return m_heading->text().toStdWString(); }
    QPlainTextEdit* TextBox() const { return m_text; }

protected:
    bool OnEnterKey() override;

private:
    QWidget* m_owner;
    QLabel* m_heading;
    QPlainTextEdit* m_text;
};

}  // namespace tavex::pathwick::view
