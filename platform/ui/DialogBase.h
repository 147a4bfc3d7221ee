#pragma once

#include <chrono>
#include <map>

#include <QDialog>
#include <QPointer>

namespace tavex::platform::ui {

// A modal dialog whose controls are found by id and whose timers call OnTimer(id).
class CDialogBase : public QDialog {
public:
    explicit CDialogBase(QWidget* parent = nullptr);
    ~CDialogBase() override;

    // Shows the dialog modally; the result code it was closed with. An answer queued in
    // CModalAnswers is applied as soon as the modal loop runs. Once the session ends
    // (EndModalRuns) the run ends as Cancel: QDialog::Rejected.
    int RunModal();

    // Registers a child control under an id (the dialog owns the widget through Qt).
    void SetControl(int id, QWidget* control);
    QWidget* Control(int id) const;
    template <class T>
    T* ControlAs(int id) const {
        return dynamic_cast<T*>(Control(id));
    }

    // Starts (or restarts) the repeating timer id.
    void StartTimer(int id, std::chrono::milliseconds interval);
    void StopTimer(int id);

protected:
    virtual void OnTimer(int /*id*/) {}
    void timerEvent(QTimerEvent* event) override;

private:
    std::map<int, QPointer<QWidget>> m_controls;
    std::map<int, int> m_timers;  // our id -> Qt's timer id
};

}  // namespace tavex::platform::ui
