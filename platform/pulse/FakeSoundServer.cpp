/*
 * A test sound server whose every answer comes from a shared FakeSoundState that the test also
 * holds. Connect and DefaultOutput report its flags, and OpenMonitor uses up scripted failures
 * before it hands out streams. Each stream records its starts and stops in that state and counts
 * itself in liveStreams while it exists. While started, a stream's Peek pops queued packets one at
 * a time and holds the popped one until Release counts it as given back. Apart from liveStreams,
 * which is atomic, every access to the shared state takes its mutex, because tests push packets
 * and read counters from another thread.
 */
#include "platform/pulse/FakeSoundServer.h"

#include <algorithm>
#include <thread>

namespace pulse {
namespace {

class FakeLoopbackStream : public ILoopbackStream {
public:
    FakeLoopbackStream(std::shared_ptr<FakeSoundState> state, uint32_t rate)
        : m_state(std::move(state)), m_rate(rate) {
        ++m_state->liveStreams;
    }
    ~FakeLoopbackStream() override { --m_state->liveStreams; }

    bool Start() override {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        ++m_state->starts;
        m_started = true;
        return true;
    }
    bool Stop() override {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        ++m_state->stops;
        m_started = false;
        return true;
    }
    uint32_t SampleRate() const override { return m_rate; }

    // The packet is moved out of the queue into m_current, so the returned pointer stays valid
    // until Release clears it. A second Peek without a Release in between replaces the held packet
    // without counting it released, so Drained stays false.
    Result Peek(const uint8_t*& data, std::size_t& bytes, std::chrono::milliseconds wait) override {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            if (m_state->peekFails) {
                return Result::eFailed;
            }
            if (m_started && !m_state->packets.empty()) {
                m_current = std::move(m_state->packets.front());
                m_state->packets.pop_front();
                m_holding = true;
                data = m_current.data();
                bytes = m_current.size();
                return Result::eData;
            }
        }
        // The lock is released before sleeping, so a test can push packets meanwhile. Sleeping at
        // most 1 ms keeps a polling caller from spinning; a zero wait does not sleep at all.
        std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(1)));
        return Result::eEmpty;
    }
    bool Release() override {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_holding) {
            ++m_state->released;
            m_holding = false;
        }
        m_current.clear();
        return true;
    }

private:
    std::shared_ptr<FakeSoundState> m_state;
    uint32_t m_rate;
    bool m_started = false;
    std::vector<uint8_t> m_current;
    bool m_holding = false;
};

}  // namespace

bool FakeSoundServer::Connect() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->connectOk;
}

bool FakeSoundServer::DefaultOutput(OutputInfo& out) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (!m_state->outputOk) {
        return false;
    }
    out = m_state->output;
    return true;
}

std::unique_ptr<ILoopbackStream> FakeSoundServer::OpenMonitor(const OutputInfo&,
                                                              uint32_t sampleRate) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    ++m_state->opens;
    // A positive count falls by one per call until it reaches zero; a negative count such as -1 is
    // left unchanged, so every open fails.
    if (m_state->openFailures != 0) {
        if (m_state->openFailures > 0) {
            --m_state->openFailures;
        }
        return nullptr;
    }
    m_state->openedRate = sampleRate;
    return std::make_unique<FakeLoopbackStream>(m_state, sampleRate);
}

}  // namespace pulse
