#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class QRegion;

namespace tavex::platform::ui {

// How a drop shadow looks.
struct ShadowParameters {
    std::uint8_t darkness = 150;  // alpha of the solid part
    std::uint8_t sharpness = 5;   // width of the soft edge in pixels
    std::int8_t size = 0;         // how far the shadow reaches beyond the window on every side
    std::int8_t xOffset = 5;
    std::int8_t yOffset = 5;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// The look every dialog sets when it is shown.
ShadowParameters DialogShadowParameters();

// One row of an outline: the first column inside and one past the last; empty when
// start >= end.
struct RowSpan {
    int start = 0;
    int end = 0;
};

// The rows of a width x height window whose shape is the region (the whole rectangle
// when the region is empty). A row with no point inside is {width, 0}.
std::vector<RowSpan> OutlineOf(const QRegion& region, int width, int height);

// 32-bit premultiplied ARGB pixel of the colour at this alpha.
std::uint32_t PremultipliedPixel(int alpha, const ShadowParameters& parameters);

// The shadow's pixels, top row first: (width + 2 size) x (height + 2 size), premultiplied
// ARGB, fully transparent where the window itself lies.
struct ShadowPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
ShadowPixels MakeShadow(const std::vector<RowSpan>& outline, int width, int height,
                        const ShadowParameters& parameters);

}  // namespace tavex::platform::ui
