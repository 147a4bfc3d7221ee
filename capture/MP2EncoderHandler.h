#pragma once

#include <cstdint>
#include <vector>

// Receives one batch of finished MP2 frames, oldest first.
class MP2EncoderHandler {
public:
    virtual ~MP2EncoderHandler() = default;
    virtual bool HandleFrames(const std::vector<std::vector<uint8_t>>& frames) = 0;
};
