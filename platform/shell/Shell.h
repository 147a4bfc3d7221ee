#pragma once

#include <filesystem>
#include <string>

namespace tavex::platform::shell {

// What a desktop shortcut (.desktop file of type Application) starts.
struct DesktopShortcut {
    std::string name;                     // shown under the icon
    std::filesystem::path program;        // absolute path of the program
    std::filesystem::path workingFolder;  // the program's current folder
    std::string icon;                     // icon theme name or absolute image path
};

// The shell services a program uses; CLinuxShell is the real one.
class IShell {
public:
    virtual ~IShell() = default;
    // The user's desktop folder.
    virtual std::filesystem::path DesktopFolder() = 0;
    // Opens the folder in the user's file manager; false when that could not be started
    // or reported a failure.
    virtual bool OpenFolder(const std::filesystem::path& folder) = 0;
    // Writes an executable shortcut file, replacing an existing one whole.
    virtual bool CreateShortcut(const std::filesystem::path& file,
                                const DesktopShortcut& shortcut) = 0;
};

class CLinuxShell : public IShell {
public:
    std::filesystem::path DesktopFolder() override;
    bool OpenFolder(const std::filesystem::path& folder) override;
    bool CreateShortcut(const std::filesystem::path& file,
                        const DesktopShortcut& shortcut) override;
};

}  // namespace tavex::platform::shell
