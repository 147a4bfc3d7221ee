#pragma once
// The progress dialog shown while a conversion runs: a bar that cycles every 100 ms until
// the worker has finished. Cancel asks the worker to stop and the dialog stays, without
// blocking the UI thread, until the worker's notice; it then closes with Cancel.

#include <atomic>
#include <functional>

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

    // Runs once, on the UI thread, when the user cancels (Cancel button, Escape, closing).
    void SetOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }
    // The worker's notice, run on the UI thread: closes with OK, or Cancel after a cancel.
    void NotifyFinished();
    int Counter() const { return m_counter; }
    bool CancelRequested() const { return m_cancelRequested; }

    void reject() override;

protected:
    void OnTimer(int id) override;
    void showEvent(QShowEvent* event) override;

private:
    void CloseWhenFinished();

    const std::atomic<bool>& m_finished;
    std::function<void()> m_onCancel;
    QProgressBar* m_bar;
    QWidget* m_cancel;
    int m_counter = 0;
    bool m_cancelRequested = false;
};

}  // namespace slidepress::app
