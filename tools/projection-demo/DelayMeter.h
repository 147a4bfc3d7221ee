// Matches marker changes on the screen to the first picture frame that shows them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/fake-projector/KwpfCheck.h"
#include "tools/projection-demo/MarkerWindow.h"

namespace tavex::tools::projectiondemo {

// A frame and when the fake projector had it.
struct Arrival {
    std::chrono::steady_clock::time_point at;
    fakeprojector::KwpfFrame frame;
};

struct DecodedPicture {
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// Nothing when the bytes are no JPEG picture libjpeg can decode.
std::optional<DecodedPicture> DecodeJpeg(const std::vector<std::uint8_t>& data);

// The marker colour index a picture frame shows, -1 when it does not cover the marker's
// middle or shows no marker colour there. scale: capture pixels per screen pixel.
int MarkerColourIn(const fakeprojector::KwpfFrame& frame, double scale);

// Delay in milliseconds of each change that some later frame shows.
std::vector<double> MatchDelays(const std::vector<MarkerChange>& changes,
                                const std::vector<Arrival>& arrivals, double scale);

// The p-th percentile (0..100, nearest rank) of values; 0 when empty.
double Percentile(std::vector<double> values, double p);

}  // namespace tavex::tools::projectiondemo
