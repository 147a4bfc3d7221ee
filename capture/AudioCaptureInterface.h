#pragma once

#include <cstddef>
#include <cstdint>

// A source of captured 16-bit stereo PCM (interleaved left/right, little-endian).
class AudioCaptureInterface {
public:
    virtual ~AudioCaptureInterface() = default;
    virtual int GetSampleRate() = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    // Hands out everything gathered since the last call and empties the buffer. The data
    // stays unchanged until the next call.
    virtual void FillBuffer(const uint8_t*& data, std::size_t& bytes) = 0;
};
