/*
 * Builds the progress dialog and closes it once the worker's shared flag is set. The 100 ms timer
 * moves the bar and polls the flag. reject only records the cancel and runs the callback; the
 * dialog stays open until CloseWhenFinished or NotifyFinished sees the worker done. done() then
 * returns Rejected after a cancel, else Accepted. m_finished is a reference, so the flag must
 * outlive the dialog.
 */
#include "slidepress/app/ProcessingDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "slidepress/app/Strings.h"
#include "slidepress/app/UiMap.h"

namespace slidepress::app {

CProcessingDlg::CProcessingDlg(const std::atomic<bool>& finished, QWidget* parent)
    : CDialogBase(parent), m_finished(finished) {
    setWindowTitle(SpText(kIdTitle));
    setObjectName(QStringLiteral("processing"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(WithoutMnemonics(SpText(kIdProcessing)), this);
    layout->addWidget(label);
    RegisterControl(this, kLabel, label);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setMinimumWidth(320);
    layout->addWidget(m_bar);
    RegisterControl(this, kProgress, m_bar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(SpText(kIdCancel), this);
    m_cancel = cancel;
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    RegisterControl(this, kCancel, cancel);
    // Clicking Cancel goes through the overriding reject, which never calls QDialog::reject, so
    // the dialog does not close at once.
    connect(cancel, &QPushButton::clicked, this, &CProcessingDlg::reject);
    StartTimer(kTimerId, std::chrono::milliseconds(100));
}

void CProcessingDlg::NotifyFinished() {
    StopTimer(kTimerId);
    done(m_cancelRequested ? QDialog::Rejected : QDialog::Accepted);
}

void CProcessingDlg::reject() {
    // A second Escape or close while waiting does nothing, so m_onCancel runs at most once.
    if (m_cancelRequested) {
        return;
    }
    m_cancelRequested = true;
    m_cancel->setEnabled(false);
    if (m_onCancel) {
        m_onCancel();
    }
    // The modal loop goes on serving events until the worker has ended.
    CloseWhenFinished();
}

void CProcessingDlg::CloseWhenFinished() {
    // isVisible keeps done() from being called before the dialog is shown; showEvent queues the
    // same check for then.
    if (m_finished.load() && isVisible()) {
        NotifyFinished();
    }
}

void CProcessingDlg::OnTimer(int id) {
    if (id != kTimerId) {
        return;
    }
    m_bar->setValue(m_counter);
    // The counter runs 0 to 99 and wraps to 0, so the bar, whose range ends at 100, never shows
    // full.
    m_counter = m_counter >= 99 ? 0 : m_counter + 1;
    CloseWhenFinished();
}

void CProcessingDlg::showEvent(QShowEvent* event) {
    CDialogBase::showEvent(event);
    // Checked once the modal loop runs: a worker may have ended before the dialog existed.
    QMetaObject::invokeMethod(
        this, [this] { CloseWhenFinished(); }, Qt::QueuedConnection);
}

}  // namespace slidepress::app
