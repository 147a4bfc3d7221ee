#pragma once

#include <functional>

namespace tavex::platform::ui {

// The modal runs on the UI thread's stack, innermost last. The end of a session closes them
// all at once and keeps later ones from opening. UI thread only.
class CModalRun {
public:
    // Registers a running modal loop; close ends it as its Cancel does (or its OK where it has
    // no Cancel).
    explicit CModalRun(std::function<void()> close);
    ~CModalRun();
    CModalRun(const CModalRun&) = delete;
    CModalRun& operator=(const CModalRun&) = delete;

    void Close() const;

private:
    std::function<void()> m_close;
};

// Closes every open modal run, innermost first, and any open popup menu; from then on a modal
// run ends at once without showing.
void EndModalRuns();
// True once EndModalRuns was called (until AllowModalRuns).
bool AreModalRunsEnded();
// Modal runs open again (a new session in the same process, as in tests).
void AllowModalRuns();

}  // namespace tavex::platform::ui
