#pragma once
// Where Slidepress keeps its files and finds its help pages. Its own folder, holding the
// program with its help pages beside it (the medium's layout, which Vandock copies whole),
// keeps its files when the user running it owns that folder and can write it; otherwise,
// and always for an installed program, whose help pages lie below the data folder of the
// installation, they go to $XDG_CONFIG_HOME/Slidepress/.

#include <filesystem>
#include <string>

namespace slidepress {

std::filesystem::path GetDataFolder();

// The folder of the running program file; empty when it cannot be read.
std::filesystem::path GetProgramFolder();

// The debug log file: the data folder plus "Slidepress.log".
std::filesystem::path GetDebugLogPath();

// The help folder beside the program (the build, the medium and every copy of it).
std::filesystem::path HelpFolderBeside(const std::filesystem::path& programFolder);
// The help folder of an installed program, reached from its folder by the path fixed when
// the build was configured.
std::filesystem::path InstalledHelpFolder(const std::filesystem::path& programFolder);

// True when the program's folder may hold the user's files: the help folder lies beside
// the program, and the folder belongs to the effective user, who can write it.
bool IsOwnProgramFolder(const std::filesystem::path& programFolder);

// What keeps this user from keeping files in the folder, as "<folder>: <why>": it is not
// there or not a folder, it belongs to another user, or this user cannot write it. Empty
// when it is this user's and writable.
std::string DataFolderProblem(const std::filesystem::path& folder);

// The choice made from the program's folder and the configuration folder; created with
// mode 0700 when it is the configuration folder. Empty when neither can be used.
std::filesystem::path ChooseDataFolder(const std::filesystem::path& programFolder,
                                       const std::filesystem::path& configHome);

}  // namespace slidepress
