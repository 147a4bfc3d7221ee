#pragma once

#include <string>

#include "platform/shell/Shell.h"
#include "platform/ui/Dialogs.h"
#include "vandock/Switches.h"

namespace tavex::vandock {

// Longest path the flow handles, and longest target folder it copies into.
inline constexpr size_t kMaxPathChars = 260;
inline constexpr size_t kMaxTargetChars = 160;
// Icon of the desktop shortcut (icon theme name).
inline constexpr const char* kShortcutIcon = "application-x-executable";

// The source on the medium: the current folder cut after its last '/' (its parent)
// followed by source. Empty when the current folder has no '/' or a path gets too long.
std::wstring SourcePath(const std::wstring& currentDirectory, const std::wstring& source);

// Copies the program of state's kind from source into target. Kind one file: the file
// becomes target/<copied file name>. Kind whole folder: the folder's contents, with its
// subfolders, go to target/<folder name>/, which is created when missing. Existing files
// are replaced. False on any failure, also when the copy would land inside its source.
bool CopyProgramFiles(const ProgramState& state, const std::wstring& source,
                      const std::wstring& target);

// Writes the desktop shortcut to the copied program; failures are not reported.
void CreateDesktopShortcut(const ProgramState& state, const std::wstring& target,
                           platform::shell::IShell& shell);

// The whole copy flow: ask for the target folder, copy, offer the shortcut, open the
// folder. Every failure ends it silently.
void RunCopyFlow(const ProgramState& state, const std::wstring& currentDirectory,
                 platform::ui::IDialogs& dialogs, platform::shell::IShell& shell);

// The program: parse the switches (0 when they are wrong, nothing shown), else run the
// flow and return 1.
int VandockMain(const std::vector<std::wstring>& args);

}  // namespace tavex::vandock
