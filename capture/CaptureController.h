#pragma once
// One capture: the picture stream, the sound source and a saved colour depth.

#include <memory>
#include <optional>

#include "capture/CaptureSystem.h"

class CaptureController {
public:
    struct PictureDefaults {
        uint32_t intervalMs;
        int quality;
        int tableType;
    };
    // Interval, quality and table type for a model type and mode, before debug.ini.
    static PictureDefaults Defaults(int modelType, int mode);

    // Makes the sound source (a failure leaves the capture without sound).
    CaptureController(ScreenCaptureHandler* handler, ICaptureSystem& system);
    // Stops once more, puts back a saved depth, then releases the sound and picture streams.
    ~CaptureController();
    CaptureController(const CaptureController&) = delete;
    CaptureController& operator=(const CaptureController&) = delete;

    // Throws with a short text on failure.
    void Run(const CaptureParameters& parameters);
    void Stop();

    ICapturePictureStream* PictureStream() const { return m_pictureStream.get(); }

private:
    std::optional<int> SwitchTo16BitColor();
    void RestoreDepth();

    std::unique_ptr<ICapturePictureStream> m_pictureStream;
    std::unique_ptr<ICaptureSoundGraph> m_soundGraph;
    std::unique_ptr<ICaptureSoundStream> m_soundStream;
    std::optional<int> m_savedDepth;
    ScreenCaptureHandler* m_handler;
    ICaptureSystem& m_system;
};
