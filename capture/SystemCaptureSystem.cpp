/*
 * Supplies the platform capture system: each ICaptureSystem factory builds the concrete JPEG
 * stream, audio stream or audio graph for a handler and wraps it in a small adapter that forwards
 * each interface call to it. The adapters own what they wrap, and the graph adapter destroys its
 * graph when it is deleted. The display depth is read from the current XRandR mode and cannot be
 * set.
 */
#include <stdexcept>

#include "capture/AudioCaptureGraph.h"
#include "capture/AudioPushStream.h"
#include "capture/CaptureSystem.h"
#include "capture/CaptureTrace.h"
#include "capture/DebugSettings.h"
#include "capture/JpegPushStream.h"
#include "platform/x11/DisplayModes.h"

namespace {

class PictureStream : public ICapturePictureStream {
public:
    explicit PictureStream(std::unique_ptr<CJpegPushStream2> stream)
        : m_stream(std::move(stream)) {}
    void Run() override { m_stream->Run(); }
    void Pause() override { m_stream->Pause(); }
    bool ChangeParameter(uint32_t intervalMs, int tableType, int quality) override {
        return m_stream->ChangeParameter(intervalMs, tableType, quality);
    }
    void ChangeSize(int maxWidth, int maxHeight) override {
        m_stream->ChangeSize(maxWidth, maxHeight);
    }

private:
    std::unique_ptr<CJpegPushStream2> m_stream;
};

class SoundStream : public ICaptureSoundStream {
public:
    explicit SoundStream(std::unique_ptr<CAudioPushStream2> stream) : m_stream(std::move(stream)) {}
    void Run() override { m_stream->Run(); }
    void Pause() override { m_stream->Pause(); }

private:
    std::unique_ptr<CAudioPushStream2> m_stream;
};

class SoundGraph : public ICaptureSoundGraph {
public:
    explicit SoundGraph(std::unique_ptr<AudioCaptureGraph> graph) : m_graph(std::move(graph)) {}
    // Destroy is called on the graph before the unique_ptr frees it, so deleting the adapter
    // always tears the graph down first.
    ~SoundGraph() override { m_graph->Destroy(); }
    void Run() override { m_graph->Run(); }
    void Stop() override { m_graph->Stop(); }
    void WaitForCompletion() override { m_graph->WaitForCompletion(); }

private:
    std::unique_ptr<AudioCaptureGraph> m_graph;
};

class SystemCaptureSystem : public ICaptureSystem {
public:
    std::unique_ptr<ICapturePictureStream> CreatePictureStream(
        ScreenCaptureHandler* handler, const PictureStreamSettings& s) override {
        return std::make_unique<PictureStream>(
            CJpegPushStream2::Create(handler, s.intervalMs, s.tableType, s.quality, s.iOnly,
                                     s.maxWidth, s.maxHeight, s.padding));
    }

    std::unique_ptr<ICaptureSoundStream> CreateSoundStream(ScreenCaptureHandler* handler) override {
        auto stream = CAudioPushStream2::Create(handler);
        // A sound stream that could not be made is reported as null rather than as an adapter
        // around nothing.
        if (!stream) {
            return nullptr;
        }
        return std::make_unique<SoundStream>(std::move(stream));
    }

    std::unique_ptr<ICaptureSoundGraph> CreateSoundGraph(ScreenCaptureHandler* handler) override {
        return std::make_unique<SoundGraph>(AudioCaptureGraph::Create(handler));
    }

    // Loopback sound is always reported as available by this system.
    bool HasLoopbackSound() override { return true; }

    int GetDisplayBitsPerPixel() override {
        platform::x11::DisplayMode mode;
        int error = 0;
        // The error code filled in by GetCurrentMode is not used; any failure becomes the one
        // exception.
        if (!platform::x11::CreateXRandRDisplayModes()->GetCurrentMode(mode, error)) {
            throw std::runtime_error("EnumDisplaySettings is failed.");
        }
        return static_cast<int>(mode.bitsPerPixel);
    }

    // The X server's depth is fixed while it runs.
    void SetDisplayBitsPerPixel(int bits) override {
        // Only logs; the call has no effect on the display.
        CaptureTrace("SetDisplayBitsPerPixel(%d): the X server's depth cannot change.\n", bits);
    }

    // Every system made here shares the one process-wide settings instance.
    const DebugSettings& Settings() override { return DebugSettings::Instance(); }
};

}  // namespace

std::unique_ptr<ICaptureSystem> CreateSystemCaptureSystem() {
    return std::make_unique<SystemCaptureSystem>();
}
