#pragma once
// The capture library's callback, implemented by its client.

#include <cstdint>
#include <vector>

enum CaptureDataType : int {
    eFullPicture = 0,
    ePartialPicture = 1,
    eSound = 2,
};

class ScreenCaptureHandler {
public:
    virtual ~ScreenCaptureHandler() = default;
    // Asked once at each start; false refuses the start.
    virtual bool PrepareCaptureConfig() = 0;
    // Told after a capture has been stopped.
    virtual void OnStopCapture() = 0;
    // One delivered buffer of KWPF frames, lent for the call only.
    virtual bool ProcessCaptureData(std::vector<uint8_t>& buffer, CaptureDataType kind) = 0;
    // Asked after each delivered picture; true asks for full pictures only from then on.
    virtual bool TakeIOnlyRequest() = 0;
};
