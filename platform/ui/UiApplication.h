#pragma once

#include <functional>
#include <memory>
#include <string>

class QApplication;

namespace tavex::platform::ui {

// Makes sure a Qt application object exists for the life of this object: creates one
// when there is none and deletes only the one it created. Made on the main thread.
class CUiApplication {
public:
    explicit CUiApplication(std::string programName = "skyvane");
    ~CUiApplication();
    CUiApplication(const CUiApplication&) = delete;
    CUiApplication& operator=(const CUiApplication&) = delete;

    // Runs task on the UI thread from its event loop (a dialog's modal loop counts); it
    // returns at once, from any thread. Dropped when there is no application object.
    static void PostToUiThread(std::function<void()> task);

private:
    std::string m_programName;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> m_application;
};

}  // namespace tavex::platform::ui
