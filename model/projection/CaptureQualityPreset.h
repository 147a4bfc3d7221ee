#pragma once

#include <cstdint>

namespace tavex::pathwick::model {

// Capture parameters the quality balancer would hand to the capture.
struct CaptureQualityPreset {
    std::int32_t nFrameInterval = 0;  // ms
    std::int32_t nTableType = 0;      // quantisation table type
    std::int32_t nJpegQuality = 0;
    std::int32_t nMaxWidth = 0;
    std::int32_t nMaxHeight = 0;
};

class IDynamicQualityBalancerEventListener {
public:
    virtual ~IDynamicQualityBalancerEventListener() = default;
    virtual void OnQualityChanged(const CaptureQualityPreset* preset) = 0;
};

}  // namespace tavex::pathwick::model
