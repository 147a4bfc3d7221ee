#pragma once

#include <functional>

class QObject;

namespace tavex::platform::ui {

// From the first call on, SIGTERM, SIGHUP and SIGINT no longer end the process at once: the
// signal handler only writes the signal's number to a pipe, and the UI thread's event loop
// hands it to the termination handler. Call on the UI thread once the application object
// exists (again for a new application object). False without one or without a pipe.
bool CatchTerminationSignals();

// The handler runs on the UI thread for each caught signal while context lives; a signal
// caught before any handler was set is handed to the first one from the event loop. Replaces
// an earlier handler.
void SetTerminationHandler(QObject* context, std::function<void(int)> handler);

}  // namespace tavex::platform::ui
