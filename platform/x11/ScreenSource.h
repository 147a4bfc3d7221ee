#pragma once
// The screen as the capture library sees it: the primary output's size, a grab of its
// pixels and the pointer's image. Pixels are 4 bytes: blue, green, red, unused.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::x11 {

struct ScreenSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

// A window onto 32-bit pixels. `data` points at the top row of the picture; a negative
// stride walks a bottom-up buffer.
struct ImageView {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;

    std::uint8_t* Row(int y) const { return data + stride * y; }
    std::uint8_t* Pixel(int x, int y) const { return Row(y) + 4 * static_cast<std::ptrdiff_t>(x); }
};

// The pointer's picture placed on the screen: (left, top) is the pointer position minus
// the hot spot, in screen coordinates. Pixels are premultiplied ARGB, row by row.
struct CursorImage {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
    friend bool operator==(const CursorImage&, const CursorImage&) = default;
};

class IScreenSource {
public:
    virtual ~IScreenSource() = default;
    // Current size of the primary output.
    virtual ScreenSize GetScreenSize() = 0;
    // Copies the top-left dst.width x dst.height pixels of the primary output into dst.
    // Throws std::runtime_error when the screen cannot be read (e.g. it is smaller now).
    virtual void Grab(const ImageView& dst) = 0;
    // The visible pointer, or nothing when it is hidden or cannot be read.
    virtual std::optional<CursorImage> GetCursor() = 0;
    // False only when the screen's pixels are known to be those the last successful Grab
    // read; a source that cannot tell always answers true. The pointer is not part of it.
    virtual bool MayHaveChanged() { return true; }
};

// Blends the cursor over the image (premultiplied alpha), clipped to the image.
void DrawCursorImage(const ImageView& image, const CursorImage& cursor);

}  // namespace platform::x11
