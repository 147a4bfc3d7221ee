// A second test process for the network namespace lab's own tests. `scan` makes a lab, which
// first removes the namespaces of labs that ended, and ends; `hold` makes a lab with one
// namespace, prints its name and waits to be killed.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/NetnsLab.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "scan" && mode != "hold") {
        std::fprintf(stderr, "usage: %s scan|hold\n", argv[0]);
        return 2;
    }
    skvtest::NetnsLab lab;
    if (mode == "scan")
        return 0;
    if (!lab.AddNamespace("held")) {
        std::fprintf(stderr, "%s\n", lab.Error().c_str());
        return 1;
    }
    std::printf("%s\n", lab.Name("held").c_str());
    std::fflush(stdout);
    for (;;)
        pause();
}
