/*
 * Blends a premultiplied ARGB pointer image over a BGRX picture, clipped to the picture.
 */
#include "platform/x11/ScreenSource.h"

#include <algorithm>

namespace platform::x11 {

void DrawCursorImage(const ImageView& image, const CursorImage& cursor) {
    // Nothing is drawn for an empty cursor or one with fewer pixels than width times height.
    if (cursor.width <= 0 || cursor.height <= 0 ||
        cursor.argb.size() < static_cast<std::size_t>(cursor.width) * cursor.height) {
        return;
    }
    // Only the overlap of cursor and image is drawn; a cursor at left -3 puts its column 3 at x 0.
    const int x0 = std::max(0, cursor.left);
    const int y0 = std::max(0, cursor.top);
    const int x1 = std::min(image.width, cursor.left + cursor.width);
    const int y1 = std::min(image.height, cursor.top + cursor.height);
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t* src =
            &cursor.argb[static_cast<std::size_t>(y - cursor.top) * cursor.width];
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t p = src[x - cursor.left];
            const std::uint32_t a = p >> 24;
            if (a == 0) {
                continue;
            }
            std::uint8_t* d = image.Pixel(x, y);
            const std::uint32_t inv = 255 - a;
            const std::uint32_t c[3] = {p & 0xff, (p >> 8) & 0xff, (p >> 16) & 0xff};
            for (int i = 0; i < 3; ++i) {
                // The destination is scaled by 255 - alpha with rounding, then the source is
                // added: alpha 128, source 100, destination 200 gives 100 + 25527/255 = 200. Blue
                // comes from the low byte, and the fourth byte is left as it was.
                const std::uint32_t v = c[i] + (d[i] * inv + 127) / 255;
                d[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255));
            }
        }
    }
}

}  // namespace platform::x11
