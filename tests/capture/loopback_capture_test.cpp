/*
 * Drives the loopback capture from CreateWasapiAudioCapture against a fake sound server. The test
 * and the fake share one FakeSoundState, through which the test sets failures, pushes packets and
 * reads counters. Packets pushed after Start are gathered by the capture's own thread and
 * collected with FillBuffer, so the tests wait until the fake is drained and then a little longer
 * before reading. Stop and destruction must leave no stream open.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "capture/WasapiAudioCapture.h"
#include "platform/pulse/FakeSoundServer.h"

namespace {

using namespace std::chrono_literals;

// Only its address is used, as a non-null owner.
int g_owner;

struct Loopback {
    // Shared so the state outlives the FakeSoundServer the capture owns, letting counters be read
    // after the capture is destroyed.
    std::shared_ptr<pulse::FakeSoundState> state = std::make_shared<pulse::FakeSoundState>();
    std::unique_ptr<AudioCaptureInterface> Create() {
        return CreateWasapiAudioCapture(&g_owner, std::make_unique<pulse::FakeSoundServer>(state));
    }
};

// Takes what the capture gathered once the fake has handed out every packet.
std::vector<uint8_t> Drain(AudioCaptureInterface& capture, pulse::FakeSoundState& state) {
    // Drained only says the fake handed out every packet, not that the capture thread finished
    // copying the last one; the 5-second deadline stops a hang.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!state.Drained() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    const uint8_t* data = nullptr;
    std::size_t bytes = 0;
    capture.FillBuffer(data, bytes);
    // Copied because the handed-out pointer is only good until the next FillBuffer call.
    return std::vector<uint8_t>(data, data + bytes);
}

}  // namespace

TEST(LoopbackCaptureCreate, FailsForNullOwnerAndBrokenServer) {
    Loopback ok;
    EXPECT_EQ(CreateWasapiAudioCapture(nullptr, std::make_unique<pulse::FakeSoundServer>(ok.state)),
              nullptr);
    Loopback noServer;
    noServer.state->connectOk = false;
    EXPECT_EQ(noServer.Create(), nullptr);
    Loopback noOutput;
    noOutput.state->outputOk = false;
    EXPECT_EQ(noOutput.Create(), nullptr);
    Loopback noRate;
    // A mix rate of 0 must fail creation just like a failed connect or output query.
    noRate.state->output.sampleRate = 0;
    EXPECT_EQ(noRate.Create(), nullptr);
}

TEST(LoopbackCaptureCreate, TakesTheOutputRateOrAsksFor48000) {
    // Rates up to 48000 are opened as they are; 96000 and 88200 are opened at 48000.
    const std::pair<uint32_t, uint32_t> cases[] = {{44100, 44100}, {48000, 48000}, {32000, 32000},
                                                   {22050, 22050}, {96000, 48000}, {88200, 48000}};
    for (const auto& [mix, asked] : cases) {
        Loopback l;
        l.state->output.sampleRate = mix;
        auto capture = l.Create();
        ASSERT_NE(capture, nullptr) << mix;
        EXPECT_EQ(capture->GetSampleRate(), static_cast<int>(asked)) << mix;
        EXPECT_EQ(l.state->openedRate, asked) << mix;
    }
}

TEST(LoopbackCaptureCreate, RetriesOpeningAndGivesUpAfter31Tries) {
    Loopback recovers;
    // Two failed opens then success print retry counters 0 and 1.
    recovers.state->openFailures = 2;
    testing::internal::CaptureStdout();
    EXPECT_NE(recovers.Create(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "!!!!!Retry!!!!! (counter = 0)\n!!!!!Retry!!!!! (counter = 1)\n");

    Loopback never;
    // -1 makes every open fail: 31 opens, 30 retry lines numbered 0 to 29, and the 2900 ms bound
    // shows the retries wait between tries.
    never.state->openFailures = -1;
    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    EXPECT_EQ(never.Create(), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(never.state->opens, 31);
    EXPECT_NE(out.find("(counter = 29)\n"), std::string::npos);
    EXPECT_EQ(out.find("(counter = 30)"), std::string::npos);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2900ms);
}

TEST(LoopbackCaptureBuffer, GathersPacketsWhileStartedAndHandsThemOutOnce) {
    Loopback l;
    auto capture = l.Create();
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(capture->Start());
    l.state->Push(std::vector<uint8_t>(400, 1));
    // 802 bytes keep 800, so a sample frame here is 4 bytes and 400 + 800 gives 1200.
    l.state->Push(std::vector<uint8_t>(802, 2));  // a trailing half sample frame is not kept
    const auto got = Drain(*capture, *l.state);
    ASSERT_EQ(got.size(), 1200u);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[400], 2);
    const uint8_t* data = nullptr;
    // bytes starts at 1 so the second call must visibly reset it to 0: gathered data is handed out
    // once.
    std::size_t bytes = 1;
    capture->FillBuffer(data, bytes);
    EXPECT_EQ(bytes, 0u);
    EXPECT_TRUE(capture->Stop());
}

TEST(LoopbackCaptureBuffer, HandedOutDataStaysUntilTheNextCall) {
    Loopback l;
    auto capture = l.Create();
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(capture->Start());
    l.state->Push(std::vector<uint8_t>(4000, 7));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!l.state->Drained() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // Gives the capture thread time to copy the last packet after the fake reports drained.
    std::this_thread::sleep_for(20ms);
    const uint8_t* data = nullptr;
    std::size_t bytes = 0;
    capture->FillBuffer(data, bytes);
    ASSERT_EQ(bytes, 4000u);
    l.state->Push(std::vector<uint8_t>(4000, 9));  // gathered meanwhile
    while (!l.state->Drained())
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    // The earlier pointer must still show the 7s although 9s were gathered since, so new data
    // cannot overwrite handed-out data before the next call.
    EXPECT_TRUE(std::all_of(data, data + bytes, [](uint8_t b) { return b == 7; }));
    capture->Stop();
}

TEST(LoopbackCaptureBuffer, APacketThatWouldFillTheBufferEmptiesIt) {
    Loopback l;
    auto capture = l.Create();
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(capture->Start());
    testing::internal::CaptureStdout();
    // 1048576 - 4096 bytes fit; the next 4096 would reach 1048576.
    for (int i = 0; i < 255; ++i)
        l.state->Push(std::vector<uint8_t>(4096, 1));
    l.state->Push(std::vector<uint8_t>(4096, 2));
    l.state->Push(std::vector<uint8_t>(8, 3));
    const auto got = Drain(*capture, *l.state);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AudioBuffer overflow.\n");
    EXPECT_EQ(got, std::vector<uint8_t>(8, 3));
    capture->Stop();
}

TEST(LoopbackCaptureLifecycle, StopJoinsTheThreadAndStartTwiceWorks) {
    Loopback l;
    auto capture = l.Create();
    ASSERT_NE(capture, nullptr);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(capture->Start());
        l.state->Push(std::vector<uint8_t>(16, 5));
        EXPECT_EQ(Drain(*capture, *l.state).size(), 16u);
        EXPECT_TRUE(capture->Stop());
    }
    // Each Start and Stop reaches the fake once, and destroying the capture closes its stream.
    EXPECT_EQ(l.state->starts, 2);
    EXPECT_EQ(l.state->stops, 2);
    capture.reset();
    EXPECT_EQ(l.state->liveStreams, 0);
}
