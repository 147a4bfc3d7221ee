// Two executors fed from one thread, as the capture bridge feeds them: how long projector B's
// frames wait while projector A re-opens its stream. The times are printed, never asserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "model/projection/WinHTTPProjectionImpl.h"
#include "tests/model_projection/ProjectionFixture.h"
#include "tests/model_projection/executor_test_support.h"
#include "tools/fake-projector/FakeProjector.h"

namespace executor_test {
namespace {

namespace fake = tavex::tools::fakeprojector;
using Codes = std::vector<std::int32_t>;
using Micros = std::chrono::microseconds;
using projection_test::PictureFrame;
using tavex::pathwick::model::CWinHTTPProjectionImpl;

struct Projection {
    explicit Projection(
        const fake::Options& options,
        std::shared_ptr<const tavex::pathwick::model::IProjectionExecutorClock> clock)
        : projector(options),
          executor(&engine,
                   std::unique_ptr<tavex::pathwick::model::INetworkProjection>(
                       CWinHTTPProjectionImpl::Create()),
                   std::move(clock), nullptr) {}
    void Open() {
        ASSERT_TRUE(projector.Start());
        record = LoopbackProjector(std::to_wstring(projector.Port()));
        CResult result;
        ASSERT_TRUE(executor.Initiate(&record, result));
        ASSERT_TRUE(executor.StartRequest(result));
        ASSERT_TRUE(engine.WaitFor([this] { return engine.capabilities.size() == 1; }));
    }

    fake::FakeProjector projector;
    RecordingEngine engine;
    CProjectorImpl record;
    CProjectionExecutor executor;
};

struct Delivery {
    Micros a;  // how long B's frame waited behind A's
    Codes codesA;
    Codes codesB;
};

// One dispatch of a picture to A and then to B, with one result for both, as the bridge does.
Delivery Dispatch(Projection& a, Projection& b, std::size_t payload) {
    const CapturedFrameMap frames{{1, PictureFrame(payload)}};
    CResult result;
    const auto start = std::chrono::steady_clock::now();
    a.executor.OnScreenCapturedEvent(frames, result);
    const auto afterA = std::chrono::steady_clock::now();
    Delivery delivery{std::chrono::duration_cast<Micros>(afterA - start), result.GetCodes(), {}};
    if (delivery.codesA == Codes{86}) {
        result.Clear();
    }
    b.executor.OnScreenCapturedEvent(frames, result);
    delivery.codesB = result.GetCodes();
    return delivery;
}

Micros Median(std::vector<Micros> values) {
    if (values.empty()) {
        return Micros(0);
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

TEST(ExecutorStall, RetryOfOneProjectorHoldsUpTheOthersFrames) {
    auto clock = std::make_shared<FakeClock>(1000);
    fake::Options dropping;
    dropping.dropStreamAfterChunks = 10;
    Projection a(dropping, clock);
    Projection b(fake::Options{}, clock);
    ASSERT_NO_FATAL_FAILURE(a.Open());
    ASSERT_NO_FATAL_FAILURE(b.Open());

    constexpr int kFrames = 40;
    std::vector<Micros> normal;
    std::vector<Micros> retries;
    for (int i = 0; i < kFrames; ++i) {
        const Delivery delivery = Dispatch(a, b, 1000 + i);
        EXPECT_EQ(delivery.codesB, Codes());
        if (delivery.codesA == Codes{86}) {
            retries.push_back(delivery.a);
            a.projector.SetOptions(fake::Options{});  // the resumed stream stays up
        } else {
            EXPECT_EQ(delivery.codesA, Codes());
            normal.push_back(delivery.a);
        }
        clock->Advance(100);
        // A capture's pace: the projector reads each frame before the next one comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(retries.size(), 1u);

    // A disappears for good: every frame tries to re-open it until the window closes.
    a.projector.Stop();
    std::vector<Micros> vanished;
    bool gaveUp = false;
    for (int i = 0; i < 20 && !gaveUp; ++i) {
        if (i == 10) {
            clock->Advance(45001);
        }
        const Delivery delivery = Dispatch(a, b, 2000 + i);
        // B's write adds nothing; A's give-up stays in the shared result.
        EXPECT_EQ(delivery.codesB, delivery.codesA);
        vanished.push_back(delivery.a);
        gaveUp = delivery.codesA == Codes{69};
    }
    EXPECT_TRUE(gaveUp);
    EXPECT_TRUE(a.engine.WaitFor([&] { return a.engine.projectionErrors.size() == 1; }));

    // B never missed a frame.
    ASSERT_TRUE(b.projector.WaitForUploads(
        [&](const auto& u) {
            return u.size() == 1 && u[0].frames.size() == kFrames + vanished.size();
        },
        kWait));
    CResult result;
    EXPECT_TRUE(b.executor.StopRequest(result));
    EXPECT_EQ(b.projector.Violations(), std::vector<std::string>());

    std::cout << "[ stall    ] B waits behind A: normal write median " << Median(normal).count()
              << " us; stream re-opened after a drop " << retries[0].count()
              << " us; A gone, each retry median " << Median(vanished).count() << " us"
              << std::endl;
    RecordProperty("normal_write_median_us", static_cast<int>(Median(normal).count()));
    RecordProperty("reopen_after_drop_us", static_cast<int>(retries[0].count()));
    RecordProperty("gone_retry_median_us", static_cast<int>(Median(vanished).count()));
}

}  // namespace
}  // namespace executor_test
