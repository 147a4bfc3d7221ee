#pragma once
// The application: one instance per user, the log switch, the UI language, and the main
// dialog run modally.

#include "slidepress/app/SingleInstance.h"

class QWidget;

namespace slidepress::app {

class CSlidepressApp {
public:
    CSlidepressApp() : m_instance("Slidepress") {}

    // The whole run of the program; its exit status.
    int Run(int argc, char** argv);
    // False when another instance of this user runs (it was asked to come to the front).
    bool CheckSingleInstance();

    // Brings the main window, then any dialog open over it, to the front with the focus.
    static void RaiseWindows(QWidget* main);

private:
    CSingleInstance m_instance;
};

}  // namespace slidepress::app
