#pragma once
// Opens the help page of the UI language with the desktop's viewer.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace slidepress::app {

// Starts a program from an argument vector without waiting for it; false when it cannot
// be started.
using Launcher = std::function<bool(const std::vector<std::string>&)>;

// posix_spawnp, never a shell; the child is reaped by a thread of its own.
bool LaunchDetached(const std::vector<std::string>& argv);

class CHelpOpener {
public:
    explicit CHelpOpener(Launcher launcher = LaunchDetached) : m_launcher(std::move(launcher)) {}

    // The page named by the string table (a path relative to the current folder), made
    // absolute.
    static std::filesystem::path HelpPage(unsigned languageId);
    // xdg-open with the page of the UI language as its one argument.
    bool Open(unsigned languageId) const;

private:
    Launcher m_launcher;
};

}  // namespace slidepress::app
