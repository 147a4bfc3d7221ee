#pragma once

// Generated pictures in the grabber's layout (32 bits per pixel, blue, green, red, unused;
// rows bottom-up), for the encoder's tests, benchmark and the kwpf-encode tool.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

struct TestPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits;  // bottom-up, width x 4 bytes a row

    TestPicture() = default;
    TestPicture(int w, int h) : width(w), height(h), bits(static_cast<size_t>(w) * h * 4, 0) {}

    // Pixel (x, y) with y counted from the top of the picture.
    uint8_t* At(int x, int y) {
        return bits.data() + (static_cast<size_t>(height - 1 - y) * width + x) * 4;
    }
    const uint8_t* At(int x, int y) const {
        return bits.data() + (static_cast<size_t>(height - 1 - y) * width + x) * 4;
    }
    void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = At(x, y);
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 0xA5;  // the unused byte is never encoded
    }
    void Fill(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
        for (int y = y0; y < y1 && y < height; ++y) {
            for (int x = x0; x < x1 && x < width; ++x) {
                Set(x, y, r, g, b);
            }
        }
    }
};

namespace test_picture_detail {

inline uint32_t NextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Rows of small dark "glyphs" of random strokes on the area's background.
inline void DrawText(TestPicture& p, int x0, int y0, int x1, int y1, uint32_t seed) {
    uint32_t state = seed;
    for (int line = y0 + 2; line < y1; line += 14) {
        for (int x = x0 + 2; x < x1; x += 8) {
            const uint32_t glyph = NextRandom(state);
            if (glyph % 7 == 0) {
                continue;  // a blank between words
            }
            for (int s = 0; s < 4; ++s) {
                const uint32_t stroke = NextRandom(state);
                const bool vertical = stroke & 1;
                const int sx = x + static_cast<int>((stroke >> 1) % 6);
                const int sy = line + static_cast<int>((stroke >> 4) % 10);
                const int len = 2 + static_cast<int>((stroke >> 8) % 6);
                for (int i = 0; i < len; ++i) {
                    const int px = vertical ? sx : sx + i;
                    const int py = vertical ? sy + i : sy;
                    if (px < x1 && py < y1 && px < p.width && py < p.height) {
                        p.Set(px, py, 20, 20, 30);
                    }
                }
            }
        }
    }
}

inline void DrawPhoto(TestPicture& p, int x0, int y0, int x1, int y1, uint32_t seed) {
    uint32_t state = seed;
    for (int y = y0; y < y1 && y < p.height; ++y) {
        for (int x = x0; x < x1 && x < p.width; ++x) {
            const double u = static_cast<double>(x - x0) / (x1 - x0);
            const double v = static_cast<double>(y - y0) / (y1 - y0);
            const double wave = std::sin(u * 17.0 + v * 5.0) * std::cos(v * 11.0 - u * 3.0);
            const int noise = static_cast<int>(NextRandom(state) % 9) - 4;
            auto clamp = [](double c) {
                return static_cast<uint8_t>(c < 0 ? 0 : (c > 255 ? 255 : c));
            };
            p.Set(x, y, clamp(60 + 150 * v + 30 * wave + noise),
                  clamp(90 + 100 * u * (1 - v) + 40 * wave + noise),
                  clamp(200 - 120 * u + 25 * wave + noise));
        }
    }
}

}  // namespace test_picture_detail

// A desktop: flat background, a window with title bar and text, a photo, and a menu bar.
inline TestPicture MakeDesktopPicture(int width, int height, uint32_t seed = 1) {
    using namespace test_picture_detail;
    TestPicture p(width, height);
    p.Fill(0, 0, width, height, 32, 96, 160);    // desktop background
    p.Fill(0, 0, width, 24, 230, 230, 230);      // top bar
    DrawText(p, 0, 2, width / 2, 24, seed * 7);  // its menu texts
    const int wx0 = width / 16, wy0 = height / 10;
    const int wx1 = width * 9 / 16, wy1 = height * 9 / 10;
    p.Fill(wx0, wy0, wx1, wy0 + 28, 60, 60, 70);      // window title bar
    p.Fill(wx0, wy0 + 28, wx1, wy1, 250, 250, 250);   // window body
    DrawText(p, wx0, wy0 + 30, wx1, wy1, seed * 13);  // its text
    DrawPhoto(p, width * 10 / 16, height / 6, width * 15 / 16, height * 5 / 6, seed * 31);
    return p;
}

// A smooth, asymmetric pattern with text: any row or column offset shows.
inline TestPicture MakePatternPicture(int width, int height, uint32_t seed = 1) {
    using namespace test_picture_detail;
    TestPicture p(width, height);
    DrawPhoto(p, 0, 0, width, height, seed);
    DrawText(p, 0, 0, width, height, seed * 3);
    return p;
}
