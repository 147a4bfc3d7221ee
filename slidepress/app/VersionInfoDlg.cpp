/*
 * Builds the version dialog: a bold product title, a read-only text holding the version line and
 * the embedded notice, and an OK button, each registered under its id. VersionText strips a UTF-8
 * byte order mark and puts "Version  <kVersion>" and a CRLF in front of the notice. The
 * constructor turns each CRLF into LF before showing the text. The event filter on the text's
 * viewport consumes left and right mouse presses and double-clicks, and the context menu is turned
 * off, so mouse clicks do not reach the text.
 */
#include "slidepress/app/VersionInfoDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "resources/slidepress/SlidepressResources.h"
#include "slidepress/app/Strings.h"
#include "slidepress/app/UiMap.h"

namespace slidepress::app {

std::wstring VersionText(std::string_view noticeUtf8) {
    // Drops the three-byte UTF-8 byte order mark when the notice starts with one, so it does not
    // show as a character.
    if (noticeUtf8.substr(0, 3) == "\xEF\xBB\xBF") {
        noticeUtf8.remove_prefix(3);
    }
    std::wstring text = std::wstring(L"Version  ") + kVersion + L"\r\n";
    text += QString::fromUtf8(noticeUtf8.data(), static_cast<qsizetype>(noticeUtf8.size()))
                .toStdWString();
    return text;
}

CVersionInfoDlg::CVersionInfoDlg(QWidget* parent) : CDialogBase(parent) {
    setWindowTitle(SpText(kIdVersionTitle));
    setObjectName(QStringLiteral("version"));
    auto* layout = new QVBoxLayout(this);
    auto* product = new QLabel(WithoutMnemonics(SpText(kIdProductTitle)), this);
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    layout->addWidget(product);
    RegisterControl(this, kProduct, product);

    auto* text = new QPlainTextEdit(this);
    text->setReadOnly(true);
    QString shown = QString::fromStdWString(VersionText(resources::VersionNotice()));
    // Each CRLF, including the one after the version line, becomes a single LF for the editor.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text->setPlainText(shown);
    text->setMinimumSize(420, 200);
    text->setContextMenuPolicy(Qt::NoContextMenu);
    // The filter is installed on the viewport, which is the widget that receives the text area's
    // mouse events.
    text->viewport()->installEventFilter(this);
    layout->addWidget(text);
    RegisterControl(this, kText, text);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(SpText(kIdVersionOk), this);
    ok->setDefault(true);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    RegisterControl(this, kOk, ok);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

bool CVersionInfoDlg::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        const auto button = static_cast<QMouseEvent*>(event)->button();
        // Returning true consumes left and right presses and double-clicks. Other buttons and
        // other events go on to the base class's filter.
        if (button == Qt::LeftButton || button == Qt::RightButton) {
            return true;
        }
    }
    return CDialogBase::eventFilter(watched, event);
}

}  // namespace slidepress::app
