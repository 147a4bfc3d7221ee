/*
 * Turns text into a tooltip string that Qt shows literally, escaping it through
 * Qt::convertFromPlainText; empty text gives an empty string.
 */
#include "platform/ui/PlainText.h"

#include <QTextDocument>

namespace tavex::platform::ui {

QString PlainToolTip(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    return Qt::convertFromPlainText(QString::fromStdWString(text), Qt::WhiteSpaceNormal);
}

}  // namespace tavex::platform::ui
