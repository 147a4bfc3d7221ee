// Slidepress: exports the slides of a presentation as JPEG pictures to a folder, a share or
// an FTP server.
#include "slidepress/app/SlidepressApp.h"

int main(int argc, char** argv) {
    slidepress::app::CSlidepressApp application;
    return application.Run(argc, argv);
}
