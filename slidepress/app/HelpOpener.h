#pragma once
// Opens the help page of the UI language with the desktop's viewer.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace slidepress::app {

// Starts a program from an argument vector without waiting for it; false when it cannot
// be started.
using Launcher = std::function<bool(const std::vector<std::string>&)>;

// posix_spawnp, never a shell; the child is reaped by the program's opener reaper.
bool LaunchDetached(const std::vector<std::string>& argv);

class CHelpOpener {
public:
    // programFolder: where the program file lies (empty: the running program's folder).
    explicit CHelpOpener(Launcher launcher = LaunchDetached,
                         std::filesystem::path programFolder = {});

    // The page named by the string table (a relative path): in the current folder when it
    // is there, else beside the program, else in the installed help folder; none when it
    // is in none of them.
    std::optional<std::filesystem::path> HelpPage(unsigned languageId) const;
    // xdg-open with the page of the UI language as its one argument; false when the page
    // was not found or the viewer could not be started.
    bool Open(unsigned languageId) const;

private:
    Launcher m_launcher;
    std::filesystem::path m_programFolder;
};

}  // namespace slidepress::app
