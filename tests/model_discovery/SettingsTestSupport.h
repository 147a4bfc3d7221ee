#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/LogCapture.h"
#include "tests/support/TempFiles.h"

namespace skvtest {

namespace fs = std::filesystem;

// Standard output of a command run by the shell; the tests pass only their own paths.
inline std::string ShellOutput(const std::string& command, int* status = nullptr) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, count);
        const int rc = ::pclose(pipe);
        if (status != nullptr)
            *status = rc;
    }
    return output;
}

inline std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// A throw-away application-data folder (XDG_CONFIG_HOME) with the debug log captured at
// level TRACE, and the folders below it that the settings store uses.
class SettingsFolderTest : public ::testing::Test {
protected:
    fs::path AppData() const { return std::getenv("XDG_CONFIG_HOME"); }
    fs::path Product() const { return AppData() / "Tavex" / "Skyvane"; }
    fs::path Settings() const { return Product() / "settings"; }
    fs::path Work() const { return Product() / "work"; }
    fs::path Help() const { return Product() / "help"; }
    fs::path UserSettingsFile() const { return Settings() / "user_settings.json"; }
    fs::path HistoryFile() const { return Settings() / "projection_history.json"; }
    fs::path AdHocFile() const { return Work() / "adhoc_settings.json"; }
    std::string TakeLog() { return m_log.Take(); }

    skvtest::LogCapture m_log;
};

}  // namespace skvtest
