#pragma once
// One Qt application for a test program, on the offscreen platform unless a display is
// chosen before it starts.

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>

#include "platform/ui/UiApplication.h"

namespace skvtest {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_application = std::make_unique<tavex::platform::ui::CUiApplication>("skyvane-tests");
    }
    void TearDown() override { m_application.reset(); }

private:
    std::unique_ptr<tavex::platform::ui::CUiApplication> m_application;
};

// Runs the event loop until done() or the time runs out; the last done().
inline bool ProcessEventsUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void ProcessEventsFor(int milliseconds) {
    ProcessEventsUntil([] { return false; }, milliseconds);
}

}  // namespace skvtest
