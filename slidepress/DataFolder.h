#pragma once
// Where Slidepress keeps its files: next to the program, or, when that folder is not
// writable (an installed program), $XDG_CONFIG_HOME/Slidepress/.

#include <filesystem>

namespace slidepress {

std::filesystem::path GetDataFolder();

// The folder of the running program file; empty when it cannot be read.
std::filesystem::path GetProgramFolder();

// The debug log file: the data folder plus "Slidepress.log".
std::filesystem::path GetDebugLogPath();

// The choice made from the program's folder and the configuration folder; created with
// mode 0700 when it is the configuration folder. Empty when neither can be used.
std::filesystem::path ChooseDataFolder(const std::filesystem::path& programFolder,
                                       const std::filesystem::path& configHome);

}  // namespace slidepress
