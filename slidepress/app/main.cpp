// Slidepress: exports the slides of a presentation as JPEG pictures to a folder, a share or
// an FTP server.
#include "platform/ui/SessionBus.h"
#include "slidepress/app/SlidepressApp.h"

int main(int argc, char** argv) {
    tavex::platform::ui::KeepOffAutolaunchedSessionBus();
    slidepress::app::CSlidepressApp application;
    return application.Run(argc, argv);
}
