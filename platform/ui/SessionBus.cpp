/*
 * Picks the D-Bus session bus address before Qt starts. An address already set is kept. Failing
 * that, the user's runtime bus socket is used when it exists. Otherwise the address names no bus
 * at all.
 */
#include "platform/ui/SessionBus.h"

#include <sys/stat.h>

#include <cstdlib>

namespace tavex::platform::ui {

std::string ChooseSessionBusAddress(const char* current, const char* runtimeFolder) {
    // An empty result means no change, so KeepOffAutolaunchedSessionBus leaves the variable as it
    // is.
    if (current != nullptr && *current != '\0') {
        return {};
    }
    if (runtimeFolder != nullptr && *runtimeFolder != '\0') {
        const std::string socket = std::string(runtimeFolder) + "/bus";
        struct stat status = {};
        // Only an existing socket counts; a missing path or any other file type falls through to
        // kNoSessionBus.
        if (::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
            return "unix:path=" + socket;
        }
    }
    return kNoSessionBus;
}

void KeepOffAutolaunchedSessionBus() {
    const std::string address = ChooseSessionBusAddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                        std::getenv("XDG_RUNTIME_DIR"));
    // This point is reached only when the address was unset or empty; setenv's last argument 1
    // overwrites it.
    if (!address.empty()) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
}

}  // namespace tavex::platform::ui
