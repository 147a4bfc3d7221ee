#include "capture/AudioCaptureGraph.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace {

void Debug(const char* text) {
    std::fputs(text, stderr);
}

// A CLSID text "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" as 16 bytes; false when malformed.
bool ParseClsid(const std::string& text, std::array<uint8_t, 16>& out) {
    static const int kDashes[] = {9, 14, 19, 24};
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') {
        return false;
    }
    std::string hex;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (std::find(std::begin(kDashes), std::end(kDashes), static_cast<int>(i)) !=
            std::end(kDashes)) {
            if (text[i] != '-')
                return false;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
        hex += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
    if (hex.size() != 32)
        return false;
    for (std::size_t i = 0; i < 16; ++i) {
        out[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    return true;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

class SystemSoundGraph : public ISoundGraph {
public:
    int BuildSource() override { throw std::runtime_error("Mixer is not found."); }
    void ConnectGrabber(CSampleGrabberCallback&) override {
        throw std::runtime_error("Connect is failed.");
    }
    int Run() override { return kGraphFail; }
    int Stop() override { return kGraphFail; }
    void WaitForCompletion() override {}
};

}  // namespace

bool MP2Handler::HandleFrames(const std::vector<std::vector<uint8_t>>& frames) {
    try {
        std::vector<uint8_t> buffer = MakeSoundBuffer(frames, m_clock.Current());
        std::lock_guard<std::mutex> lock(m_owner.m_lock);
        m_clock.Advance();
        if (!m_owner.m_handler->ProcessCaptureData(buffer, eSound)) {
            throw std::runtime_error("ProcessCaptureData() failed.");
        }
    } catch (const std::exception&) {
        // The batch is lost.
    }
    return true;
}

CSampleGrabberCallback::CSampleGrabberCallback(ScreenCaptureHandler* handler, int sampleRate)
    : m_handler(handler), m_sampleRate(sampleRate) {
    m_encoder = handler != nullptr ? Mp2Encoder::Create(sampleRate) : nullptr;
    if (!m_encoder) {
        throw std::runtime_error("CreateGrabberCBInstance is failed");
    }
    m_packager = std::make_unique<MP2Handler>(*this);
}

int CSampleGrabberCallback::SampleCB(double, IGraphMediaSample* sample) {
    try {
        if (sample == nullptr) {
            return kGraphFail;
        }
        const uint8_t* data = nullptr;
        int hr = sample->GetPointer(&data);
        if (hr < 0) {
            return hr;
        }
        const long length = sample->GetActualDataLength();
        int64_t start = 0;
        int64_t stop = 0;
        hr = sample->GetTime(&start, &stop);
        if (hr < 0) {
            return hr;
        }
        if (data == nullptr || length <= 0) {
            return kGraphOk;
        }
        Debug("Audio Stream callback\n");
        if (start == 0) {
            // The stream started or restarted.
            Debug("reset mp2encoder\n");
            auto encoder = Mp2Encoder::Create(m_sampleRate);
            if (encoder) {
                m_encoder = std::move(encoder);
            }
            m_packager = std::make_unique<MP2Handler>(*this);
        }
        m_encoder->Encode(m_packager.get(), data, static_cast<std::size_t>(length));
    } catch (const std::exception&) {
        // This sample's sound is lost.
    }
    return kGraphOk;
}

int CSomeDevelopersMustDieGraphBuilderCallback::SelectedFilter(const std::string& clsid) const {
    static const std::array<std::string, 2> kRefused = {
        "{CF49D4E0-1115-11CE-B03A-0020AF0BA770}",   // AVI decompressor
        "{A888DF60-1E90-11CF-AC98-00AA004C0FA9}"};  // AVI draw
    std::array<uint8_t, 16> id{};
    if (!ParseClsid(clsid, id)) {
        return kGraphFail;
    }
    for (const auto& refused : kRefused) {
        std::array<uint8_t, 16> other{};
        if (ParseClsid(refused, other) && other == id) {
            return kGraphFail;
        }
    }
    std::string server;
    if (!m_reader || !m_reader("CLSID\\" + clsid + "\\InprocServer32", server)) {
        return kGraphFail;
    }
    return Lower(server).find("quartz.dll") != std::string::npos ? kGraphOk : kGraphFail;
}

std::unique_ptr<ISoundGraph> CreateSystemSoundGraph() {
    return std::make_unique<SystemSoundGraph>();
}

AudioCaptureGraph::AudioCaptureGraph(ScreenCaptureHandler* handler,
                                     std::unique_ptr<ISoundGraph> graph)
    : m_graph(std::move(graph)), m_handler(handler) {}

std::unique_ptr<AudioCaptureGraph> AudioCaptureGraph::Create(ScreenCaptureHandler* handler) {
    return Create(handler, CreateSystemSoundGraph());
}

std::unique_ptr<AudioCaptureGraph> AudioCaptureGraph::Create(ScreenCaptureHandler* handler,
                                                             std::unique_ptr<ISoundGraph> graph) {
    std::unique_ptr<AudioCaptureGraph> made(new AudioCaptureGraph(handler, std::move(graph)));
    made->Build();  // a failure releases what was made on the way out
    return made;
}

void AudioCaptureGraph::Build() {
    if (!m_graph) {
        throw std::runtime_error("CoCreateInstance is failed");
    }
    const int rate = m_graph->BuildSource();
    m_callback = std::make_unique<CSampleGrabberCallback>(m_handler, rate);
    m_graph->ConnectGrabber(*m_callback);
}

void AudioCaptureGraph::Run() {
    if (!m_graph) {
        throw std::runtime_error("this->pGrfControl_ is null.");
    }
    const int hr = m_graph->Run();
    if (hr != kGraphOk && hr != kGraphFalse) {
        throw std::runtime_error("Run() is failed.");
    }
}

void AudioCaptureGraph::Stop() {
    if (!m_graph) {
        throw std::runtime_error("this->pGrfControl_ is null.");
    }
    const int hr = m_graph->Stop();
    if (hr != kGraphOk && hr != kGraphFalse) {
        throw std::runtime_error("Stop() is failed.");
    }
}

void AudioCaptureGraph::WaitForCompletion() {
    if (m_graph) {
        m_graph->WaitForCompletion();
    }
}

void AudioCaptureGraph::Destroy() {
    m_graph.reset();
    m_callback.reset();
}
