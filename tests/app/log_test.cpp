/*
 * Checks that CControlMaster writes its own failures to the application log with fixed texts that
 * name the method. A harness gets a connection-status id through the list path and a search that
 * throws, then an ad hoc search whose handler marks the end of the queue. Calling StartupModel on
 * an unbound master with a null model adds a third failure. The captured log must hold all three
 * lines.
 */
#include <stdexcept>
#include <string>

#include "common/log/AppLog.h"
#include "tests/app/ControllerHarness.h"
#include "tests/support/LogCapture.h"

namespace tavex::pathwick::controller::testing {
namespace {

using ::testing::An;
using ::testing::HasSubstr;

// The controller's own failures are logged at FATAL with its texts, naming the operation.
TEST(ControlMasterLog, FailuresAreLoggedWithTheirTexts) {
    // Created before the harness so it captures every line written until Take.
    skvtest::LogCapture log;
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
        // The connection-status id sent through PostListEvent is the event the log line with
        // GetEventID()=3 is expected to name.
        h.master->PostListEvent(eEventUpdatedConnectionStatus, list.get());
        h.ViewMonitor().OnFindInfraDevice();
        // Queued after the failing search, so once done is set the earlier events have been
        // dispatched.
        h.ViewMonitor().OnFindAdHocDevice();
        EXPECT_TRUE(done.WaitFor());
        h.Finish();
        CControlMaster unbound;
        EXPECT_FALSE(unbound.StartupModel(nullptr));
    }
    // Flushed before Take so that buffered lines reach the capture.
    tavex::common::LogFlush();
    const std::string out = log.Take();
    const std::string prefix = "func=tavex::pathwick::controller::CControlMaster::";
    EXPECT_THAT(out, HasSubstr(prefix + "Run Unexpected error occurred. entry.GetEventID()=3\n"));
    EXPECT_THAT(out, HasSubstr(prefix + "Run The exception event was caught.\n"));
    EXPECT_THAT(out, HasSubstr(prefix + "StartupModel Invalid parameter. model="));
}

}  // namespace
}  // namespace tavex::pathwick::controller::testing
