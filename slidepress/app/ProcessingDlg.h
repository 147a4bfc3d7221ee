#pragma once
// The progress dialog shown while a conversion runs: a bar that cycles every 100 ms until
// the worker has finished (OK) or the user cancels (Cancel).

#include <atomic>

#include "platform/ui/DialogBase.h"

class QProgressBar;

namespace slidepress::app {

class CProcessingDlg : public tavex::platform::ui::CDialogBase {
public:
    enum ControlId { kIdd = 508, kLabel = 1025, kProgress = 1054, kCancel = 2 };
    static constexpr int kTimerId = 6000;

    // finished is set by the worker when it ends; the dialog closes with OK as soon as it
    // sees it: when it starts, on every tick, or on NotifyFinished.
    explicit CProcessingDlg(const std::atomic<bool>& finished, QWidget* parent = nullptr);

    // The worker's notice, run on the UI thread.
    void NotifyFinished();
    int Counter() const { return m_counter; }

protected:
    void OnTimer(int id) override;
    void showEvent(QShowEvent* event) override;

private:
    void CloseWhenFinished();

    const std::atomic<bool>& m_finished;
    QProgressBar* m_bar;
    int m_counter = 0;
};

}  // namespace slidepress::app
