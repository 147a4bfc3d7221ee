#pragma once

#include <string>

class QWidget;

namespace tavex::platform::ui {

// A balloon beside a control, one at a time in the process. It points at the centre of the
// anchor and closes on a key, a mouse press or wheel turn anywhere, the owner's loss of
// activation, or after the time-out. UI thread only.
//
// Keys: Tab, Enter, Escape, the arrows and F1 to F24 close it and are swallowed; Shift, Ctrl
// and Alt do nothing; any other key reaches its window first and then closes it.
// Texts longer than 3998 characters are cut there; an empty text shows nothing.
void ShowBalloonTip(const std::wstring& text, QWidget* anchor, QWidget* owner, int timeoutSeconds);
void HideBalloonTip();
bool IsBalloonTipShown();
// The balloon's window while shown (for tests and screenshots), else null.
QWidget* BalloonTipWindow();

}  // namespace tavex::platform::ui
