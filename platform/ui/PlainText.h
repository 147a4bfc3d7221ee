#pragma once

#include <string>

#include <QString>

namespace tavex::platform::ui {

// A tooltip that shows the text literally: Qt takes a tooltip that looks like markup for
// rich text, so the text is escaped into a paragraph of its own. Empty stays empty (no tip).
QString PlainToolTip(const std::wstring& text);

}  // namespace tavex::platform::ui
