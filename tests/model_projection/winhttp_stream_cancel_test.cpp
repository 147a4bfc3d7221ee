// A Cancel landing while the stream's head goes out. send() of this binary is replaced, so that
// the head's send can be held at the moment the Cancel comes, and the stream's later sends can
// meet a full socket for a while.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/ProjectorImpl.h"
#include "model/projection/WinHTTPProjectionImpl.h"
#include "tests/model_projection/ProjectionFixture.h"
#include "tools/fake-projector/FakeProjector.h"

namespace {

using SendFunction = ssize_t (*)(int, const void*, size_t, int);
using Clock = std::chrono::steady_clock;

SendFunction RealSend() {
    static const auto real = reinterpret_cast<SendFunction>(dlsym(RTLD_NEXT, "send"));
    return real;
}

// Set before the call that sends the head and cleared after it returned.
std::function<ssize_t(int, const void*, size_t, int)> g_headSend;
std::atomic<int> g_streamFd{-1};
// Until then every send on the stream's socket after its head finds the socket full.
std::atomic<Clock::rep> g_streamFullUntil{0};

bool StartsWith(const void* data, size_t length, std::string_view prefix) {
    return length >= prefix.size() && std::memcmp(data, prefix.data(), prefix.size()) == 0;
}

}  // namespace

extern "C" ssize_t send(int fd, const void* data, size_t length, int flags) {
    if (StartsWith(data, length, "PUT /service/projection/")) {
        g_streamFd = fd;
    } else if (fd == g_streamFd.load()) {
        // Another request's head on the descriptor of a stream that ended.
        for (const std::string_view method : {"GET ", "PUT ", "POST ", "DELETE "}) {
            if (StartsWith(data, length, method)) {
                g_streamFd = -1;
            }
        }
    }
    if (fd == g_streamFd.load()) {
        if (g_headSend) {
            return g_headSend(fd, data, length, flags);
        }
        if (Clock::now().time_since_epoch().count() < g_streamFullUntil) {
            errno = EAGAIN;
            return -1;
        }
    }
    return RealSend()(fd, data, length, flags);
}

namespace {

using tavex::pathwick::common::CProjectorImpl;
using tavex::pathwick::common::CResult;
using tavex::pathwick::model::CWinHTTPProjectionImpl;
namespace fake = tavex::tools::fakeprojector;
using namespace std::chrono_literals;

// Longer than the grace a Cancel gives an exchange on its way.
constexpr auto kPastTheGrace = 1500ms;
constexpr auto kCancelBound = 3s;

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

class StreamHeadCancel : public ::testing::Test {
protected:
    void StartProjector() {
        g_streamFd = -1;
        g_streamFullUntil = 0;
        projector = std::make_unique<fake::FakeProjector>(fake::Options{});
        ASSERT_TRUE(projector->Start());
        record.SetIPAddress(L"127.0.0.1");
        record.SetPort(std::to_wstring(projector->Port()));
        link.reset(CWinHTTPProjectionImpl::Create());
    }
    void TearDown() override {
        g_headSend = nullptr;
        g_streamFullUntil = 0;
    }
    bool LastLineIs(const std::string& line, std::chrono::milliseconds limit) {
        return WaitFor(
            [&] {
                const std::vector<std::string> lines = projector->RequestLines();
                return !lines.empty() && lines.back() == line;
            },
            limit);
    }

    std::unique_ptr<fake::FakeProjector> projector;
    std::unique_ptr<CWinHTTPProjectionImpl> link;
    CProjectorImpl record;
};

TEST_F(StreamHeadCancel, AStreamWhoseHeadWentOutOpensAndEndsWithItsJob) {
    // reset: ResetCancel before the stream is used, as before a new connection; without it, as
    // when the connection ends after the Cancel.
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset" : "no reset");
        StartProjector();
        std::atomic<bool> headOut{false};
        std::atomic<bool> canceled{false};
        // The head is handed to the socket; the Cancel comes before its send returns.
        g_headSend = [&](int fd, const void* data, size_t length, int flags) {
            const ssize_t sent = RealSend()(fd, data, length, flags);
            headOut = true;
            WaitFor([&] { return canceled.load(); }, 10s);
            return sent;
        };
        CResult result;
        auto opening = std::async(std::launch::async,
                                  [&] { return link->Initialize(&record, result, false); });
        ASSERT_TRUE(WaitFor([&] { return headOut.load(); }, 10s));
        CResult cancelResult;
        link->Cancel(cancelResult);
        canceled = true;
        ASSERT_EQ(opening.wait_for(10s), std::future_status::ready);
        g_headSend = nullptr;
        if (!opening.get()) {
            ADD_FAILURE() << "the opening failed: codes "
                          << ::testing::PrintToString(result.GetCodes());
            projector->Stop();
            continue;
        }
        if (reset) {
            link->ResetCancel();
        }
        // The socket stays full past the Cancel's grace: a bound left on the open stream
        // would fail the frame.
        g_streamFullUntil = (Clock::now() + kPastTheGrace).time_since_epoch().count();
        CResult frameResult;
        EXPECT_TRUE(link->ExecuteProjection(projection_test::PictureFrame(264), frameResult));
        CResult endResult;
        EXPECT_TRUE(link->Finalize(endResult, false));
        EXPECT_TRUE(projector->WaitForUploads(
            [](const auto& uploads) {
                return uploads.size() == 1 && uploads[0].finished && uploads[0].endBytesSeen;
            },
            10s));
        EXPECT_TRUE(LastLineIs("DELETE /service/projection/7", 10s))
            << ::testing::PrintToString(projector->RequestLines());
        projector->Stop();
        EXPECT_EQ(projector->Violations(), std::vector<std::string>());
    }
}

TEST_F(StreamHeadCancel, AHeadThePeerNeverTakesEndsTheOpeningAndItsJobIsDeleted) {
    // Bytes of the head that go before the socket is full.
    for (const size_t part : {size_t{0}, size_t{20}}) {
        SCOPED_TRACE(part);
        StartProjector();
        std::atomic<bool> full{false};
        g_headSend = [&](int fd, const void* data, size_t length, int flags) -> ssize_t {
            if (!full.exchange(true) && part > 0) {
                return RealSend()(fd, data, std::min(part, length), flags);
            }
            // The socket looks writable to poll(): keep the retries few.
            std::this_thread::sleep_for(1ms);
            errno = EAGAIN;
            return -1;
        };
        CResult result;
        auto opening = std::async(std::launch::async,
                                  [&] { return link->Initialize(&record, result, false); });
        ASSERT_TRUE(WaitFor([&] { return full.load(); }, 10s));
        CResult cancelResult;
        link->Cancel(cancelResult);
        EXPECT_EQ(opening.wait_for(kCancelBound), std::future_status::ready)
            << "the opening ran on after the Cancel's grace";
        ASSERT_EQ(opening.wait_for(40s), std::future_status::ready);
        EXPECT_FALSE(opening.get());
        EXPECT_TRUE(LastLineIs("DELETE /service/projection/7", 10s))
            << ::testing::PrintToString(projector->RequestLines());
        EXPECT_TRUE(projector->Uploads().empty());
        projector->Stop();
    }
}

}  // namespace
