#pragma once

#include <string>

namespace tavex::platform::ui {

// The address that names no bus: a bus library that reads it opens nothing and starts nothing.
inline constexpr const char* kNoSessionBus = "disabled:";

// The session bus a Qt program runs with, from its DBUS_SESSION_BUS_ADDRESS (`current`, null
// when unset) and XDG_RUNTIME_DIR (`runtimeFolder`): empty to keep the address it has; else the
// user's bus, `<runtimeFolder>/bus`, when that is a socket; else kNoSessionBus.
std::string ChooseSessionBusAddress(const char* current, const char* runtimeFolder);

// The start-up step of every Qt program, first in main (before Qt and any thread): sets
// DBUS_SESSION_BUS_ADDRESS as ChooseSessionBusAddress says. With no address, the bus library
// would start a bus of its own through dbus-launch (for the tray icon, the theme,
// accessibility), and that bus outlives the program.
void KeepOffAutolaunchedSessionBus();

}  // namespace tavex::platform::ui
