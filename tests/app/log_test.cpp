#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "common/log/AppLog.h"
#include "tests/app/ControllerHarness.h"

namespace tavex::pathwick::controller::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::An;
using ::testing::HasSubstr;

// Opens the global log on standard output, with its settings in a fresh configuration
// folder, and removes that folder afterwards.
class StdoutLog {
public:
    StdoutLog() {
        char pattern[] = "/tmp/skv-app-log-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        const fs::path settings = m_folder / "Tavex/Skyvane/settings";
        fs::create_directories(settings);
        std::ofstream(settings / "applog_settings.json")
            << R"({"log_level":"0","log_output":"1","log_size":"0"})";
        ::setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
        tavex::common::InitializeAppLog();
    }
    ~StdoutLog() {
        tavex::common::EndAppLog();
        ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_folder);
    }

private:
    fs::path m_folder;
};

// The controller's own failures are logged at FATAL with its texts, naming the operation.
TEST(ControlMasterLog, FailuresAreLoggedWithTheirTexts) {
    StdoutLog log;
    ::testing::internal::CaptureStdout();
    {
        ControllerHarness h;
        Signal done;
        EXPECT_CALL(h.discovery, RequestFindInfraDevice(An<CResult&>()))
            .WillOnce([](CResult&) -> bool { throw std::runtime_error("search failed"); });
        EXPECT_CALL(h.mainView, ShowResult(_)).Times(2);
        EXPECT_CALL(h.discovery, RequestFindAdHocDevice(_)).WillOnce([&](CResult&) {
            done.Set();
            return true;
        });
        h.Start();
        common::CScopedProjectorList list;
        h.master->PostListEvent(eEventUpdatedConnectionStatus, list.get());
        h.ViewMonitor().OnFindInfraDevice();
        h.ViewMonitor().OnFindAdHocDevice();
        EXPECT_TRUE(done.WaitFor());
        h.Finish();
        CControlMaster unbound;
        EXPECT_FALSE(unbound.StartupModel(nullptr));
    }
    tavex::common::LogFlush();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string prefix = "func=tavex::pathwick::controller::CControlMaster::";
    EXPECT_THAT(out, HasSubstr(prefix + "Run Unexpected error occurred. entry.GetEventID()=3\n"));
    EXPECT_THAT(out, HasSubstr(prefix + "Run The exception event was caught.\n"));
    EXPECT_THAT(out, HasSubstr(prefix + "StartupModel Invalid parameter. model="));
}

}  // namespace
}  // namespace tavex::pathwick::controller::testing
