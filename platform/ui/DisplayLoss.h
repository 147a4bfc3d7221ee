#pragma once

#include <functional>

namespace tavex::platform::ui {

// From the first call on, the platform plugin's report that the connection to the display
// broke runs `end` on the thread that reports it (the UI thread, inside its event loop), before
// the plugin ends the process (it calls exit(1) right after its report). `end` should end the
// session without the windows and not return: from then on the UI thread never gets back to
// its event loop, so nothing touches a widget again. The report still reaches the message
// handler that was installed before. Replaces an earlier `end`.
void CatchDisplayLoss(std::function<void()> end);

// True once the loss of the display was reported.
bool IsDisplayLost();

namespace detail {
// Whether a Qt warning is the platform plugin's report of a broken display connection.
bool IsDisplayLossReport(const char* message);
}  // namespace detail

}  // namespace tavex::platform::ui
