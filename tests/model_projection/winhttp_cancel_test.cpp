// Cancel of the HTTP link from another thread: the exchange in flight and the pauses of the
// wake-up end at once, nothing more goes out, and the link connects again after ResetCancel.
// The pauses are real here (no sleep function), so that a pause that ignores the cancel shows.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ProjectorImpl.h"
#include "model/projection/WinHTTPProjectionImpl.h"
#include "tests/model_projection/ProjectionFixture.h"
#include "tools/fake-projector/FakeProjector.h"

namespace {

using tavex::pathwick::common::CProjectorImpl;
using tavex::pathwick::common::CResult;
using tavex::pathwick::common::DisplayResolution;
using tavex::pathwick::model::CWinHTTPProjectionImpl;
namespace fake = tavex::tools::fakeprojector;
using namespace std::chrono_literals;

// What a cancelled call may take at most, and how long the peer is watched afterwards: more
// than one pause of the power-on loop, so that a pause that ran on would send its request.
constexpr auto kCancelBound = 3s;
constexpr auto kWatchAfterCancel = 4500ms;

fake::Options StandbyNeverWaking() {
    fake::Options options;
    options.powerMode = "standby";
    options.wakeGets = std::numeric_limits<int>::max();
    return options;
}

fake::Options Silent() {
    fake::Options options;
    options.silent = true;
    return options;
}

bool WaitForLine(const fake::FakeProjector& projector, const std::string& line,
                 std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        for (const std::string& seen : projector.RequestLines()) {
            if (seen == line) {
                return true;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

class WinHttpCancel : public ::testing::Test {
protected:
    void StartProjector(const fake::Options& options) {
        projector = std::make_unique<fake::FakeProjector>(options);
        ASSERT_TRUE(projector->Start());
        record.SetIPAddress(L"127.0.0.1");
        record.SetPort(std::to_wstring(projector->Port()));
    }
    void TearDown() override {
        if (projector) {
            EXPECT_EQ(projector->Violations(), std::vector<std::string>());
        }
    }

    std::unique_ptr<fake::FakeProjector> projector;
    std::unique_ptr<CWinHTTPProjectionImpl> link{CWinHTTPProjectionImpl::Create()};
    CProjectorImpl record;
};

struct CancelCase {
    const char* name;
    fake::Options peer;
    // The request the call is waiting on (or has just sent) when the cancel comes.
    const char* awaited;
    // The call, on its own thread.
    std::function<bool(CWinHTTPProjectionImpl&, CProjectorImpl&, CResult&)> call;
};

TEST_F(WinHttpCancel, EndsTheCallAtOnceAndSendsNothingMore) {
    const auto initialize = [](CWinHTTPProjectionImpl& link, CProjectorImpl& record,
                               CResult& result) { return link.Initialize(&record, result, false); };
    const std::vector<CancelCase> cases = {
        // Inside the 4 s pause after a power-on request.
        {"standby that never wakes", StandbyNeverWaking(), "PUT /state", initialize},
        // Waiting for the reply to the first GET "/state".
        {"peer that never answers, opening", Silent(), "GET /state", initialize},
        // The capability read, which uses a session of its own.
        {"peer that never answers, capability", Silent(), "GET /property",
         [](CWinHTTPProjectionImpl& link, CProjectorImpl& record, CResult& result) {
             DisplayResolution capability;
             return link.GetProjectorCapability(capability, &record, result);
         }},
    };
    for (const CancelCase& row : cases) {
        SCOPED_TRACE(row.name);
        StartProjector(row.peer);
        link.reset(CWinHTTPProjectionImpl::Create());
        CResult result;
        auto call = std::async(std::launch::async, [&] { return row.call(*link, record, result); });
        ASSERT_TRUE(WaitForLine(*projector, row.awaited, 10s));
        std::this_thread::sleep_for(300ms);  // into the pause or the wait for the reply
        const std::size_t before = projector->RequestLines().size();
        CResult cancelResult;
        EXPECT_TRUE(link->Cancel(cancelResult));
        const bool ended = call.wait_for(kCancelBound) == std::future_status::ready;
        EXPECT_TRUE(ended) << "the call ran on after the cancel";
        if (!ended) {
            call.wait();
        }
        EXPECT_FALSE(call.get());
        std::this_thread::sleep_for(kWatchAfterCancel);
        EXPECT_EQ(projector->RequestLines().size(), before)
            << "a request reached the peer after the cancel";
        projector->Stop();
        EXPECT_EQ(projector->Violations(), std::vector<std::string>());
        projector.reset();
    }
}

TEST_F(WinHttpCancel, LetsAPostOnItsWayFinishAndDeletesTheJobItMade) {
    // The cancel comes while the job's POST waits for its answer, which the peer holds until
    // the cancel has been made. Only the DELETE of the job it made may follow; a projector
    // slower than the grace (about a second) is not waited for.
    for (const bool answeredWithinGrace : {true, false}) {
        SCOPED_TRACE(answeredWithinGrace ? "answer within the grace" : "answer after the grace");
        StartProjector({});
        projector->HoldReplies("POST", "/service/projection");
        link.reset(CWinHTTPProjectionImpl::Create());
        CResult result;
        auto call = std::async(std::launch::async,
                               [&] { return link->Initialize(&record, result, false); });
        ASSERT_TRUE(WaitForLine(*projector, "POST /service/projection", 10s));
        CResult cancelResult;
        link->Cancel(cancelResult);
        if (answeredWithinGrace) {
            projector->ReleaseHeldReplies();
        }
        // Held for ever otherwise: a link that waited for the answer would never end.
        ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(call.get());
        std::vector<std::string> expected = {"GET /state", "GET /state",
                                             "POST /service/projection"};
        if (answeredWithinGrace) {
            expected.push_back("DELETE /service/projection/7");
            ASSERT_TRUE(WaitForLine(*projector, expected.back(), 10s));
            EXPECT_EQ(projector->Requests().back().status, 204);
        } else {
            projector->ReleaseHeldReplies();
            // Nothing may follow an answer that came after the link gave up.
            std::this_thread::sleep_for(kWatchAfterCancel);
        }
        EXPECT_EQ(projector->RequestLines(), expected);
        projector->Stop();
        EXPECT_EQ(projector->Violations(), std::vector<std::string>());
        projector.reset();
    }
}

TEST_F(WinHttpCancel, RefusesEveryRequestUntilResetThenConnectsAgain) {
    StartProjector({});
    CResult cancelResult;
    link->Cancel(cancelResult);

    CResult refused;
    EXPECT_FALSE(link->Initialize(&record, refused, false));
    DisplayResolution capability;
    EXPECT_FALSE(link->GetProjectorCapability(capability, &record, refused));
    EXPECT_EQ(projector->RequestLines(), std::vector<std::string>());

    link->ResetCancel();
    CResult result;
    ASSERT_TRUE(link->Initialize(&record, result, false));
    EXPECT_TRUE(result.GetCodes().empty());
    ASSERT_TRUE(link->Finalize(result, false));
    ASSERT_TRUE(projector->WaitForUploads(
        [](const auto& uploads) { return uploads.size() == 1 && uploads[0].finished; }, 10s));
    EXPECT_TRUE(projector->Uploads()[0].endBytesSeen);
    EXPECT_EQ(projector->RequestLines().back(), "DELETE /service/projection/7");
}

TEST_F(WinHttpCancel, OpenStreamOutlivesACancel) {
    // A cancel aborts exchanges, never the upload of a job already open.
    StartProjector({});
    CResult result;
    ASSERT_TRUE(link->Initialize(&record, result, false));
    CResult cancelResult;
    link->Cancel(cancelResult);
    const std::vector<unsigned char> frame = projection_test::PictureFrame(264);
    EXPECT_TRUE(link->ExecuteProjection(frame, result));
    EXPECT_TRUE(link->Finalize(result, false));
    ASSERT_TRUE(projector->WaitForUploads(
        [](const auto& uploads) { return uploads.size() == 1 && uploads[0].finished; }, 10s));
    EXPECT_EQ(projector->Uploads()[0].chunkSizes, std::vector<std::size_t>{300});
    EXPECT_TRUE(projector->Uploads()[0].endBytesSeen);
    EXPECT_EQ(projector->RequestLines().back(), "DELETE /service/projection/7");
}

TEST_F(WinHttpCancel, CancelAtAnyMomentLeavesTheLinkReusable) {
    // Cancels land at every point of an opening in turn; each attempt ends, and after a reset
    // the link opens a stream as if nothing had happened. Run under the thread sanitizer too.
    // A job abandoned by a cancel keeps a projector busy: each attempt has a projector of its
    // own.
    for (int attempt = 0; attempt < 40; ++attempt) {
        SCOPED_TRACE(attempt);
        StartProjector({});
        CResult result;
        auto opening = std::async(std::launch::async,
                                  [&] { return link->Initialize(&record, result, false); });
        std::this_thread::sleep_for(std::chrono::microseconds(attempt * 150));
        CResult cancelResult;
        link->Cancel(cancelResult);
        ASSERT_EQ(opening.wait_for(kCancelBound), std::future_status::ready);
        link->ResetCancel();
        if (opening.get()) {
            CResult end;
            EXPECT_TRUE(link->Finalize(end, false));
        }
        EXPECT_EQ(projector->Violations(), std::vector<std::string>());
    }
    StartProjector({});
    CResult result;
    ASSERT_TRUE(link->Initialize(&record, result, false));
    EXPECT_TRUE(link->Finalize(result, false));
}

}  // namespace
