#pragma once
// What a capture controller runs on: its picture stream, its sound source, the display's
// colour depth and the tuning file. The system's parts by default; fakes in tests.

#include <cstdint>
#include <memory>

#include "capture/ScreenCaptureHandler.h"

class DebugSettings;

// The arguments of a capture start.
struct CaptureParameters {
    int maxWidth = 0;
    int maxHeight = 0;
    int mode = 1;  // 1 normal projection, 0 high resolution
    bool withSound = true;
    int modelType = 3;  // smallest projector model type, 0 to 3
};

// The arguments of a picture stream.
struct PictureStreamSettings {
    uint32_t intervalMs = 0;
    int tableType = 0;
    int quality = 0;
    bool iOnly = false;
    int maxWidth = 0;
    int maxHeight = 0;
    bool padding = false;
};

class ICapturePictureStream {
public:
    virtual ~ICapturePictureStream() = default;  // ends and joins the pump thread
    virtual void Run() = 0;
    virtual void Pause() = 0;
    virtual bool ChangeParameter(uint32_t intervalMs, int tableType, int quality) = 0;
    virtual void ChangeSize(int maxWidth, int maxHeight) = 0;
};

class ICaptureSoundStream {
public:
    virtual ~ICaptureSoundStream() = default;
    virtual void Run() = 0;
    virtual void Pause() = 0;
};

// The sound graph of systems before loopback capture existed.
class ICaptureSoundGraph {
public:
    virtual ~ICaptureSoundGraph() = default;
    virtual void Run() = 0;   // throws "Run() is failed." and the like
    virtual void Stop() = 0;  // throws "Stop() is failed." and the like
    virtual void WaitForCompletion() = 0;
};

class ICaptureSystem {
public:
    virtual ~ICaptureSystem() = default;
    // Throws with a short text when the stream cannot be made; its pump starts paused.
    virtual std::unique_ptr<ICapturePictureStream> CreatePictureStream(
        ScreenCaptureHandler* handler, const PictureStreamSettings& settings) = 0;
    // Null when it cannot be made.
    virtual std::unique_ptr<ICaptureSoundStream> CreateSoundStream(
        ScreenCaptureHandler* handler) = 0;
    // Throws when it cannot be made.
    virtual std::unique_ptr<ICaptureSoundGraph> CreateSoundGraph(ScreenCaptureHandler* handler) = 0;
    // Whether loopback sound capture exists (otherwise the sound graph is used).
    virtual bool HasLoopbackSound() = 0;
    // Throws "EnumDisplaySettings is failed." when it cannot be read.
    virtual int GetDisplayBitsPerPixel() = 0;
    virtual void SetDisplayBitsPerPixel(int bits) = 0;
    virtual const DebugSettings& Settings() = 0;
};

// The picture stream over the X display, loopback sound from the sound server, the X
// server's colour depth (fixed while it runs: a change is reported and left undone) and the
// program's debug.ini.
std::unique_ptr<ICaptureSystem> CreateSystemCaptureSystem();
