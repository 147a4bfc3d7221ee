#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace tavex::pathwick::common {
class CResult;
}  // namespace tavex::pathwick::common

namespace tavex::pathwick::model {

// One complete KWPF frame.
using CapturedFrame = std::vector<std::uint8_t>;
// Frames by capture data kind (0 full picture, 1 partial picture, 2 sound), written in
// ascending order of kind.
using CapturedFrameMap = std::map<int, CapturedFrame>;

// Receives the frames of the running capture.
class IScreenCaptureEventListener {
public:
    virtual ~IScreenCaptureEventListener() = default;
    // One frame, delivered on the capture thread.
    virtual void OnScreenCapturedEvent(const CapturedFrame& frame,
                                       tavex::pathwick::common::CResult& result) = 0;
    // The frames parked since the last delivery, delivered on the bridge's dispatch thread.
    virtual void OnScreenCapturedEvent(const CapturedFrameMap& frames,
                                       tavex::pathwick::common::CResult& result) = 0;
};

}  // namespace tavex::pathwick::model
