#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/log/AppLog.h"
#include "tests/support/TempFiles.h"

namespace skvtest {

// Opens the global log writing to standard output at level TRACE, in a throw-away
// application-data folder, and captures what it writes.
class LogCapture {
public:
    LogCapture() {
        const auto settings = dir_ / "Tavex" / "Skyvane" / "settings";
        std::filesystem::create_directories(settings);
        std::ofstream(settings / "applog_settings.json") << R"({"log_level":"0","log_output":"1"})";
        ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
        tavex::common::InitializeAppLog();
        EXPECT_TRUE(tavex::common::IsAppLogOpen());
        ::testing::internal::CaptureStdout();
        capturing_ = true;
    }

    ~LogCapture() {
        if (capturing_)
            ::testing::internal::GetCapturedStdout();
        tavex::common::EndAppLog();
        ::unsetenv("XDG_CONFIG_HOME");
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything written since construction (UTF-8); ends the capture.
    std::string Take() {
        capturing_ = false;
        return ::testing::internal::GetCapturedStdout();
    }

private:
    TempFolder dir_{"common_tests"};
    bool capturing_ = false;
};

}  // namespace skvtest
