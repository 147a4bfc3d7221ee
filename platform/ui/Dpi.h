#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QColor>
#include <QImage>
#include <QPixmap>

class QWidget;

namespace tavex::platform::ui {

// A child's place in 96-dpi pixels, relative to its dialog's client area. Scaled in place,
// once in the life of its dialog.
struct LayoutRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    bool operator==(const LayoutRect&) const = default;
};

// The screen's horizontal logical DPI, measured once on first use. While no screen can be
// read (or it reports no usable value) the call returns 96 and nothing is cached.
int GetScreenDpi();
// That DPI / 96.
double GetDpiScaleFactor();
// For tests: pretend the screen has this DPI (0 forgets it and measures again).
void SetScreenDpiForTesting(int dpi);
// For tests: where the logical DPI is read from (0 or less, or not a number: unreadable);
// empty: the primary screen. Forgets what was measured.
using DpiReader = std::function<double()>;
void SetScreenDpiReaderForTesting(DpiReader reader);

// value x factor, truncated toward zero.
int ScaleLength(int value, double factor);
// Multiplies the rectangle by the factor (each value truncated toward zero), stores it back
// and moves the window there (when one is given).
void ScaleAndMoveWindow(LayoutRect& rect, QWidget* window, double factor);
void MoveWindow(const LayoutRect& rect, QWidget* window);
// A copy of the bitmap at (width x factor, height x factor), both truncated.
QPixmap ScaleBitmap(double factor, const QPixmap& bitmap);
// A 32-bit ARGB copy of the image at the scaled size, on the background colour when one is
// given (premultiplied alpha otherwise kept).
QImage ScaleImage(const QImage& image, std::optional<QColor> background, double factor);

}  // namespace tavex::platform::ui
