// Cancel of the HTTP link from another thread: the exchange in flight and the pauses of the
// wake-up end at once, nothing more goes out, and the link connects again after ResetCancel.
// The pauses are real here (no sleep function), so that a pause that ignores the cancel shows.
#include <gtest/gtest.h>

#include <algorithm>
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
    // the cancel has been made. The call ends within about a second (the grace) either way;
    // the job the POST made is deleted, at once when the answer comes within the grace,
    // later (read on another thread) when it comes after. Only that DELETE may follow.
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
        const bool ended = call.wait_for(kCancelBound) == std::future_status::ready;
        EXPECT_TRUE(ended) << "the call waited for the answer beyond the grace";
        projector->ReleaseHeldReplies();
        ASSERT_EQ(call.wait_for(40s), std::future_status::ready);
        EXPECT_FALSE(call.get());
        const std::vector<std::string> expected = {
            "GET /state", "GET /state", "POST /service/projection", "DELETE /service/projection/7"};
        EXPECT_TRUE(WaitForLine(*projector, expected.back(), 10s))
            << "the job the POST made was not deleted";
        EXPECT_EQ(projector->Requests().back().status, 204);
        std::this_thread::sleep_for(500ms);  // nothing else follows
        EXPECT_EQ(projector->RequestLines(), expected);
        projector->Stop();
        EXPECT_EQ(projector->Violations(), std::vector<std::string>());
        projector.reset();
    }
}

TEST_F(WinHttpCancel, APostAnsweredAroundTheEndOfTheGraceHasItsJobDeletedEitherWay) {
    // The answer comes just before, at or just after the end of the Cancel's grace (a
    // second): whichever side of it the answer falls, the call ends in time and the job the
    // POST made is deleted, and nothing else goes out.
    for (const auto answerAfter : {900ms, 980ms, 1000ms, 1020ms, 1100ms}) {
        SCOPED_TRACE(answerAfter.count());
        StartProjector({});
        projector->HoldReplies("POST", "/service/projection");
        link.reset(CWinHTTPProjectionImpl::Create());
        CResult result;
        auto call = std::async(std::launch::async,
                               [&] { return link->Initialize(&record, result, false); });
        ASSERT_TRUE(WaitForLine(*projector, "POST /service/projection", 10s));
        CResult cancelResult;
        const auto cancelled = std::chrono::steady_clock::now();
        link->Cancel(cancelResult);
        std::this_thread::sleep_until(cancelled + answerAfter);
        projector->ReleaseHeldReplies();
        ASSERT_EQ(call.wait_for(kCancelBound), std::future_status::ready);
        EXPECT_FALSE(call.get());
        EXPECT_TRUE(WaitForLine(*projector, "DELETE /service/projection/7", 10s));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(projector->RequestLines(),
                  (std::vector<std::string>{"GET /state", "GET /state", "POST /service/projection",
                                            "DELETE /service/projection/7"}));
        projector->Stop();
        EXPECT_EQ(projector->Violations(), std::vector<std::string>());
        projector.reset();
    }
}

TEST_F(WinHttpCancel, AJobsEndAfterACancelWaitsNoLongerThanTheGrace) {
    // The POST is answered within the grace, so its job is known; the stream's PUT is then
    // refused and the job deleted. The peer holds the DELETE's answer: the call must not wait
    // for it beyond the grace, and the job is gone all the same.
    StartProjector({});
    projector->HoldReplies("POST", "/service/projection");
    CResult result;
    auto call =
        std::async(std::launch::async, [&] { return link->Initialize(&record, result, false); });
    ASSERT_TRUE(WaitForLine(*projector, "POST /service/projection", 10s));
    CResult cancelResult;
    const auto cancelled = std::chrono::steady_clock::now();
    link->Cancel(cancelResult);
    // Holding the DELETE lets the POST's answer go.
    projector->HoldReplies("DELETE", "/service/projection/");
    const bool ended = call.wait_for(kCancelBound) == std::future_status::ready;
    const auto took = std::chrono::steady_clock::now() - cancelled;
    EXPECT_TRUE(ended) << "the call waited for the DELETE's answer beyond the grace";
    projector->ReleaseHeldReplies();
    ASSERT_EQ(call.wait_for(40s), std::future_status::ready);
    EXPECT_FALSE(call.get());
    EXPECT_LT(took, kCancelBound);
    EXPECT_EQ(projector->RequestLines(),
              (std::vector<std::string>{"GET /state", "GET /state", "POST /service/projection",
                                        "DELETE /service/projection/7"}));
}

TEST_F(WinHttpCancel, TheEndWaitsForALatePostUpToItsDeadline) {
    // A POST still unanswered when the Cancel's grace ran out: the end waits for its answer
    // and the DELETE of its job (whose own answer it awaits no longer than the grace), but not
    // beyond its deadline; past it nothing more is sent.
    constexpr auto kEndBound = 3s;
    enum class Peer { Answers, NeverAnswersTheDelete, NeverAnswersThePost };
    for (const Peer peer :
         {Peer::Answers, Peer::NeverAnswersTheDelete, Peer::NeverAnswersThePost}) {
        SCOPED_TRACE(static_cast<int>(peer));
        const bool answered = peer != Peer::NeverAnswersThePost;
        StartProjector({});
        projector->HoldReplies("POST", "/service/projection");
        link.reset(CWinHTTPProjectionImpl::Create());
        CResult result;
        auto call = std::async(std::launch::async,
                               [&] { return link->Initialize(&record, result, false); });
        ASSERT_TRUE(WaitForLine(*projector, "POST /service/projection", 10s));
        CResult cancelResult;
        link->Cancel(cancelResult);
        ASSERT_EQ(call.wait_for(kCancelBound), std::future_status::ready);
        EXPECT_FALSE(call.get());

        const auto start = std::chrono::steady_clock::now();
        auto end =
            std::async(std::launch::async, [&] { link->AwaitLateJobEnds(start + kEndBound); });
        if (peer == Peer::Answers) {
            std::this_thread::sleep_for(500ms);
            projector->ReleaseHeldReplies();
        } else if (peer == Peer::NeverAnswersTheDelete) {
            std::this_thread::sleep_for(500ms);
            projector->HoldReplies("DELETE", "/service/projection/");
        }
        ASSERT_EQ(end.wait_for(kEndBound + 3s), std::future_status::ready);
        const auto took = std::chrono::steady_clock::now() - start;
        if (answered) {
            EXPECT_LT(took, kEndBound) << "the end waited on after the job was deleted";
            ASSERT_FALSE(projector->Requests().empty());
            EXPECT_EQ(projector->RequestLines().back(), "DELETE /service/projection/7");
            if (peer == Peer::Answers) {
                EXPECT_EQ(projector->Requests().back().status, 204);
            }
        } else {
            EXPECT_GE(took, kEndBound - 100ms);
            projector->ReleaseHeldReplies();
            std::this_thread::sleep_for(500ms);
            EXPECT_EQ(projector->RequestLines().back(), "POST /service/projection")
                << "a request went out after the end's deadline";
        }
        projector->ReleaseHeldReplies();
        projector->Stop();
        EXPECT_EQ(projector->Violations(), std::vector<std::string>());
        projector.reset();
    }
}

TEST_F(WinHttpCancel, TheNextConnectionWaitsForTheJobALatePostOfItsOwnMade) {
    // A Cancel's grace ran out before the job's POST was answered: the job that POST makes is
    // the program's own, ended in the background once the answer comes. A connection made at
    // once afterwards, on the same link or on another one (the engine gives a projector the
    // first free executor), must not post before that job is deleted, or the projector refuses
    // it as another computer's ("exclusive_mode"); a Cancel ends that wait at once.
    enum class Next { SameLink, OtherLink, Cancelled };
    for (const Next nextKind : {Next::SameLink, Next::OtherLink, Next::Cancelled}) {
        const bool cancelTheNext = nextKind == Next::Cancelled;
        SCOPED_TRACE(nextKind == Next::SameLink    ? "the next connection on the same link"
                     : nextKind == Next::OtherLink ? "the next connection on another link"
                                                   : "the next connection cancelled");
        StartProjector({});
        projector->HoldReplies("POST", "/service/projection");
        link.reset(CWinHTTPProjectionImpl::Create());
        CResult result;
        auto first = std::async(std::launch::async,
                                [&] { return link->Initialize(&record, result, false); });
        ASSERT_TRUE(WaitForLine(*projector, "POST /service/projection", 10s));
        CResult cancelResult;
        link->Cancel(cancelResult);
        ASSERT_EQ(first.wait_for(kCancelBound), std::future_status::ready);
        EXPECT_FALSE(first.get());

        link->ResetCancel();
        std::unique_ptr<CWinHTTPProjectionImpl> other{CWinHTTPProjectionImpl::Create()};
        CWinHTTPProjectionImpl& nextLink = nextKind == Next::OtherLink ? *other : *link;
        CResult nextResult;
        auto next = std::async(std::launch::async,
                               [&] { return nextLink.Initialize(&record, nextResult, false); });
        // The next connection has read the state twice (wake-up and input): its POST is due.
        const auto stateReads = [&] {
            std::size_t count = 0;
            for (const std::string& line : projector->RequestLines()) {
                count += line == "GET /state";
            }
            return count;
        };
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (stateReads() < 4 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_EQ(stateReads(), 4u);
        std::this_thread::sleep_for(300ms);
        const auto posts = [&] {
            std::size_t count = 0;
            for (const std::string& line : projector->RequestLines()) {
                count += line == "POST /service/projection";
            }
            return count;
        };
        EXPECT_EQ(posts(), 1u) << "the next POST went out while the program's own job was open";
        if (cancelTheNext) {
            link->Cancel(cancelResult);
            EXPECT_EQ(next.wait_for(kCancelBound), std::future_status::ready)
                << "the wait for the late job ran on after a Cancel";
            projector->ReleaseHeldReplies();
            ASSERT_EQ(next.wait_for(40s), std::future_status::ready);
            EXPECT_FALSE(next.get());
            EXPECT_TRUE(WaitForLine(*projector, "DELETE /service/projection/7", 10s));
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(posts(), 1u) << "the next connection posted all the same";
        } else {
            projector->ReleaseHeldReplies();
            ASSERT_EQ(next.wait_for(10s), std::future_status::ready);
            EXPECT_TRUE(next.get())
                << "refused: codes " << ::testing::PrintToString(nextResult.GetCodes());
            const std::vector<std::string> lines = projector->RequestLines();
            const auto deleted =
                std::find(lines.begin(), lines.end(), std::string("DELETE /service/projection/7"));
            const auto posted = std::find(
                std::find(lines.begin(), lines.end(), std::string("POST /service/projection")) + 1,
                lines.end(), std::string("POST /service/projection"));
            EXPECT_LT(deleted - lines.begin(), posted - lines.begin())
                << ::testing::PrintToString(lines);
            CResult endResult;
            EXPECT_TRUE(nextLink.Finalize(endResult, false));
            EXPECT_EQ(projector->RequestLines().back(), "DELETE /service/projection/8");
        }
        projector->ReleaseHeldReplies();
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
