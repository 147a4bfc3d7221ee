#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "capture/ScreenCaptureHandler.h"
#include "common/Result.h"

namespace tavex::pathwick::model {

using CapturedDataMap = std::map<CaptureDataType, std::vector<std::uint8_t>>;

// Receives captured buffers from the capture bridge (one per projection executor).
class IScreenCaptureEventListener {
public:
    virtual ~IScreenCaptureEventListener() = default;
    // One buffer, delivered at once on the capture library's thread.
    virtual void OnScreenCapturedEvent(const std::vector<std::uint8_t>& buffer,
                                       tavex::pathwick::common::CResult& result) = 0;
    // Every parked buffer, in ascending order of data type, from the dispatch thread.
    virtual void OnScreenCapturedEvent(const CapturedDataMap& data,
                                       tavex::pathwick::common::CResult& result) = 0;
};

}  // namespace tavex::pathwick::model
