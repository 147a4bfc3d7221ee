/*
 * Builds and drives one capture on an ICaptureSystem. The constructor picks the sound source once.
 * Run makes a new picture stream from the model defaults as adjusted by debug.ini, then starts it
 * before the sound. Stop pauses the sound before the picture, and a colour depth saved by the
 * 16-bit switch stays in m_savedDepth until RestoreDepth puts it back.
 */
#include "capture/CaptureController.h"

#include <stdexcept>

#include "capture/DebugSettings.h"

// Mode 0 gives 59 ms, quality 35 and table type 2. Any other mode gives quality 70, table type 0,
// and 34 ms for model types 3 and up or 45 ms below that.
CaptureController::PictureDefaults CaptureController::Defaults(int modelType, int mode) {
    if (mode == 0) {
        return {59, 35, 2};
    }
    return {modelType >= 3 ? 34u : 45u, 70, 0};
}

CaptureController::CaptureController(ScreenCaptureHandler* handler, ICaptureSystem& system)
    : m_handler(handler), m_system(system) {
    try {
        // Only one kind of source is tried; a null sound stream leaves both members empty.
        if (m_system.HasLoopbackSound()) {
            m_soundStream = m_system.CreateSoundStream(handler);
        } else {
            m_soundGraph = m_system.CreateSoundGraph(handler);
        }
    } catch (const std::exception&) {
        // Without a sound source the capture runs without sound.
    }
}

CaptureController::~CaptureController() {
    // Each step has its own try, so a Stop that throws (for example on a failing graph stop) does
    // not keep the depth from being restored.
    try {
        Stop();
    } catch (const std::exception&) {
    }
    try {
        RestoreDepth();
    } catch (const std::exception&) {
    }
    m_soundStream.reset();
    m_soundGraph.reset();
    m_pictureStream.reset();
}

void CaptureController::Run(const CaptureParameters& parameters) {
    PictureDefaults defaults = Defaults(parameters.modelType, parameters.mode);
    const DebugSettings& settings = m_system.Settings();
    settings.ApplyVideoOverrides(defaults.intervalMs, defaults.quality, defaults.tableType);

    PictureStreamSettings stream;
    stream.intervalMs = defaults.intervalMs;
    stream.tableType = defaults.tableType;
    stream.quality = defaults.quality;
    stream.iOnly = settings.GetIOnly();
    stream.maxWidth = parameters.maxWidth;
    stream.maxHeight = parameters.maxHeight;
    stream.padding = parameters.modelType == 0;
    auto created = m_system.CreatePictureStream(m_handler, stream);
    // Assigning destroys any earlier picture stream; if creation throws, the earlier one stays.
    m_pictureStream = std::move(created);

    if (settings.GetChange16bpp()) {
        // Puts back the depth saved by an earlier Run first, so the value saved next is the
        // display's own depth and not 16.
        RestoreDepth();
        m_savedDepth = SwitchTo16BitColor();
    }

    m_pictureStream->Run();
    if (parameters.withSound) {
        if (m_soundStream) {
            m_soundStream->Run();
        }
        if (m_soundGraph) {
            m_soundGraph->Run();
        }
    }
}

void CaptureController::Stop() {
    if (m_soundStream) {
        m_soundStream->Pause();
    }
    if (m_soundGraph) {
        m_soundGraph->Stop();
        m_soundGraph->WaitForCompletion();
    }
    if (m_pictureStream) {
        m_pictureStream->Pause();
    }
    RestoreDepth();
}

void CaptureController::RestoreDepth() {
    if (!m_savedDepth) {
        return;
    }
    const int saved = *m_savedDepth;
    // Cleared before the set, so a set that throws is not tried again later.
    m_savedDepth.reset();
    if (m_system.GetDisplayBitsPerPixel() != saved) {
        m_system.SetDisplayBitsPerPixel(saved);
    }
}

std::optional<int> CaptureController::SwitchTo16BitColor() {
    try {
        const int current = m_system.GetDisplayBitsPerPixel();
        // Depths of 17 and above, e.g. 24 or 32, drop to 16. A depth of 16 or less is kept but
        // still saved, and RestoreDepth then finds nothing to change.
        if (current >= 17) {
            m_system.SetDisplayBitsPerPixel(16);
        }
        return current;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
