#pragma once
// In-memory sound server for tests: scripted failures and packets.

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/pulse/LoopbackSource.h"

namespace pulse {

struct FakeSoundState {
    std::mutex mutex;
    bool connectOk = true;
    bool outputOk = true;
    OutputInfo output{"fake", "fake.monitor", 48000};
    int openFailures = 0;  // OpenMonitor fails this many times first; -1: always
    bool peekFails = false;
    std::deque<std::vector<uint8_t>> packets;  // handed out one by one while started

    // What happened.
    int opens = 0;
    uint32_t openedRate = 0;
    int starts = 0;
    int stops = 0;
    std::atomic<int> liveStreams{0};

    int pushed = 0;
    int released = 0;

    void Push(std::vector<uint8_t> packet) {
        std::lock_guard<std::mutex> lock(mutex);
        packets.push_back(std::move(packet));
        ++pushed;
    }
    // Every packet handed out and given back, so its bytes have been taken.
    bool Drained() {
        std::lock_guard<std::mutex> lock(mutex);
        return packets.empty() && released == pushed;
    }
};

class FakeSoundServer : public ISoundServer {
public:
    explicit FakeSoundServer(std::shared_ptr<FakeSoundState> state) : m_state(std::move(state)) {}
    bool Connect() override;
    bool DefaultOutput(OutputInfo& out) override;
    std::unique_ptr<ILoopbackStream> OpenMonitor(const OutputInfo& output,
                                                 uint32_t sampleRate) override;

private:
    std::shared_ptr<FakeSoundState> m_state;
};

}  // namespace pulse
