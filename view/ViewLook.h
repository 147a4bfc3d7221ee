#pragma once

#include <string>

#include "platform/ui/DrawnDialog.h"
#include "platform/ui/DropShadow.h"

class QWidget;

// The look shared by Skyvane's windows, named as the rest of the view uses it.
using CViewShadow = tavex::platform::ui::CDropShadow;
using tavex::platform::ui::LayoutRect;

namespace tavex::pathwick::view {

using CDrawnDialog = tavex::platform::ui::CDrawnDialog;

// A balloon beside a control: a text, or a string id (below 65536) of the string table.
void ShowBalloonTip(const std::wstring& text, QWidget* anchor, QWidget* owner, int timeoutSeconds);
void ShowBalloonTip(unsigned stringId, QWidget* anchor, QWidget* owner, int timeoutSeconds);
void HideBalloonTip();

// A short notice in the desktop's notification area; only logged when there is none.
// True when it was shown.
bool ShowTrayNotice(const std::wstring& title, const std::wstring& text, int milliseconds);
void HideTrayNotice();

}  // namespace tavex::pathwick::view
