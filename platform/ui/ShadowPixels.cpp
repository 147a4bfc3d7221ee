/*
 * Builds a soft drop-shadow image for a window shape given as one span per row. OutlineOf reduces
 * a region to those row spans. MakeShadow erodes the spans when the soft edge is wider than the
 * shadow's reach, then stamps a falling-off disc on every edge pixel of the eroded shape. It fills
 * the inside at full darkness and clears the window's own area. Pixels are premultiplied ARGB from
 * PremultipliedPixel, combined by keeping the larger packed value, which for one colour means the
 * larger alpha.
 */
#include "platform/ui/ShadowPixels.h"

#include <algorithm>
#include <cmath>

#include <QRegion>

namespace tavex::platform::ui {

ShadowParameters DialogShadowParameters() {
    ShadowParameters parameters;
    parameters.size = 5;
    parameters.sharpness = 10;
    parameters.darkness = 150;
    parameters.xOffset = 0;
    parameters.yOffset = 0;
    return parameters;
}

std::vector<RowSpan> OutlineOf(const QRegion& region, int width, int height) {
    const QRegion shape = region.isEmpty() ? QRegion(0, 0, width, height) : region;
    std::vector<RowSpan> outline(static_cast<size_t>(std::max(height, 0)), RowSpan{width, 0});
    for (int y = 0; y < height; ++y) {
        RowSpan& row = outline[static_cast<size_t>(y)];
        // Every pixel is tested and only the outer extent is kept, so gaps inside a row count as
        // inside.
        for (int x = 0; x < width; ++x) {
            if (shape.contains(QPoint(x, y))) {
                row.start = std::min(row.start, x);
                row.end = x + 1;
            }
        }
    }
    return outline;
}

std::uint32_t PremultipliedPixel(int alpha, const ShadowParameters& p) {
    const auto a = static_cast<std::uint32_t>(alpha);
    // Each channel is scaled by alpha/255 and truncated, for example red 255 at alpha 150 gives
    // 150; nothing clamps alpha to 0..255.
    return a << 24 | (p.red * a / 255) << 16 | (p.green * a / 255) << 8 | (p.blue * a / 255);
}

ShadowPixels MakeShadow(const std::vector<RowSpan>& outline, int pw, int ph,
                        const ShadowParameters& p) {
    const int s = std::max<int>(p.size, 0);
    const int k = p.sharpness;
    const int d = p.darkness;
    const int ox = p.xOffset;
    const int oy = p.yOffset;
    ShadowPixels shadow;
    shadow.width = pw + 2 * s;
    shadow.height = ph + 2 * s;
    const int W = shadow.width;
    const int H = shadow.height;
    // A non-positive shadow size, or an outline with fewer rows than ph, gives an empty 0x0
    // shadow.
    if (W <= 0 || H <= 0 || static_cast<int>(outline.size()) < ph) {
        shadow.width = shadow.height = 0;
        return shadow;
    }
    shadow.pixels.assign(static_cast<size_t>(W) * H, 0);
    const RowSpan empty{W, 0};

    // Working outline with a guard row above and below: A(r) is row r of the shadow.
    std::vector<RowSpan> rows(static_cast<size_t>(H) + 2, empty);
    // rows has an empty guard row at index 0 and at H+1, so the passes below can read A(-1) and
    // A(H).
    const auto A = [&rows](int r) -> RowSpan& { return rows[static_cast<size_t>(r + 1)]; };
    for (int r = s; r < s + ph; ++r) {
        const RowSpan& o = outline[static_cast<size_t>(r - s)];
        A(r) = {o.start + s, o.end + s};
    }
    // Each pass is a 3x3 erosion: a row keeps only the columns inside it and both neighbour rows,
    // minus one on each side, so the shape loses one pixel all round, and an empty neighbour {W,
    // 0} empties it; size 5 and sharpness 10 give 5 passes, and size at least sharpness gives
    // none.
    for (int pass = 0; pass < k - s; ++pass) {
        std::vector<RowSpan> next = rows;
        for (int r = 0; r < H; ++r) {
            next[static_cast<size_t>(r + 1)] = {
                std::max({A(r - 1).start, A(r).start, A(r + 1).start}) + 1,
                std::min({A(r - 1).end, A(r).end, A(r + 1).end}) - 1};
        }
        rows.swap(next);
    }

    // The kernel is a disc of radius K: solid darkness within C, then falling linearly; size 5,
    // sharpness 10 and darkness 150 give K 10 and C 0, with alpha 150 at the centre, 81 at
    // distance 5, 13 at distance 10 and nothing beyond.
    const int K = std::max(s, k);
    const int C = s > k ? s - k : 0;
    const int side = 2 * K + 1;
    std::vector<std::uint32_t> kernel(static_cast<size_t>(side) * side, 0);
    for (int dy = -K; dy <= K; ++dy) {
        for (int dx = -K; dx <= K; ++dx) {
            const double dist = std::sqrt(static_cast<double>(dx * dx + dy * dy));
            int alpha = 0;
            if (dist < C) {
                alpha = d;
            } else if (dist <= K) {
                alpha = static_cast<int>((1.0 - (dist - C) / (k + 1)) * d);
            } else {
                continue;
            }
            kernel[static_cast<size_t>(dy + K) * side + (dx + K)] = PremultipliedPixel(alpha, p);
        }
    }
    const auto stamp = [&](int cx, int cy) {
        for (int dy = -K; dy <= K; ++dy) {
            const int y = cy + dy;
            if (y < 0 || y >= H) {
                continue;
            }
            for (int dx = -K; dx <= K; ++dx) {
                const int x = cx + dx;
                if (x < 0 || x >= W) {
                    continue;
                }
                std::uint32_t& pixel = shadow.pixels[static_cast<size_t>(y) * W + x];
                pixel = std::max(pixel, kernel[static_cast<size_t>(dy + K) * side + (dx + K)]);
            }
        }
    };
    // Non-empty eroded spans lie only in rows K to H-K-1. Only a row's edge pixels are stamped,
    // meaning those left of where both neighbour rows start and right of where both end; the
    // inside gets the solid fill below.
    for (int r = K; r < H - K; ++r) {
        const RowSpan row = A(r);
        if (row.start >= row.end) {
            continue;
        }
        int x = row.start;
        for (; x < std::min(std::max(A(r - 1).start, A(r + 1).start) + 1, row.end); ++x) {
            stamp(x, r);
        }
        // Starting no lower than x keeps a narrow span's pixels from being stamped twice.
        for (x = std::max(x, std::min(A(r - 1).end, A(r + 1).end) - 1); x < row.end; ++x) {
            stamp(x, r);
        }
    }

    const std::uint32_t centre = PremultipliedPixel(d, p);
    const auto fill = [&](int r, int from, int to, std::uint32_t value) {
        for (int x = std::max(from, 0); x < std::min(to, W); ++x) {
            shadow.pixels[static_cast<size_t>(r) * W + x] = value;
        }
    };
    // The rows cover both the eroded spans and every row of the window's cut-out, so stamped
    // pixels under the window are cleared too.
    for (int r = std::min(K, std::max(s - oy, 0));
         r < std::max(H - K, std::min(ph + s - oy, ph + 2 * s)) && r < H; ++r) {
        const RowSpan row = A(r);
        // In shadow coordinates the window lies at the outline moved s - xOffset across and s -
        // yOffset down; y is its outline row.
        const int y = r - s + oy;
        if (y < 0 || y >= ph) {
            // Rows outside the window get their whole span at full darkness.
            fill(r, row.start, row.end, centre);
            continue;
        }
        const RowSpan& o = outline[static_cast<size_t>(y)];
        const int t = s - ox;
        fill(r, row.start, std::min(o.start + t, row.end), centre);
        // The cut-out is not limited to the span, so it also clears stamped edge pixels; fill
        // keeps it within 0..W.
        fill(r, o.start + t, o.end + t, 0);
        fill(r, std::max(o.end + t, row.start), row.end, centre);
    }
    return shadow;
}

}  // namespace tavex::platform::ui
