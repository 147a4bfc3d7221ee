/*
 * Draws a minimise animation as outlines inverted straight onto the X root window. Geometry uses
 * fixed-point 3x3 matrices built on MulDiv, and GridEffectFrame turns one frame into a grid of
 * rectangle outlines. PlayTrayAnimation draws each frame and later draws it again, which restores
 * the screen because inverting twice cancels out. OpenRootCanvas must give a canvas first;
 * ReleaseTrayAnimation closes the connection, after which playback does nothing.
 */
#include "view/TrayAnimation.h"

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "common/log/AppLog.h"
#include "platform/ui/Dpi.h"

#include <X11/Xlib.h>

namespace tavex::pathwick::view {

namespace {

// The only effect value that PlayTrayAnimation plays.
constexpr int kGridEffect = 2;

std::int32_t Fixed(std::int32_t x, std::int32_t y) {
    // Product of two fixed-point values, rounded, with the kFixedOne scale removed once; a pixel
    // value times a fixed-point value gives pixels.
    return MulDiv(x, y, kFixedOne);
}

// One X connection with an inverting GC on the root window.
class CRootCanvas : public IAnimationCanvas {
public:
    CRootCanvas(Display* display, GC gc) : m_display(display), m_gc(gc) {}
    ~CRootCanvas() override {
        // The GC is freed before the display is closed because XFreeGC needs the open connection.
        XFreeGC(m_display, m_gc);
        XCloseDisplay(m_display);
    }
    CRootCanvas(const CRootCanvas&) = delete;
    CRootCanvas& operator=(const CRootCanvas&) = delete;

    void DrawOutlines(const std::vector<AnimationOutline>& outlines) override {
        const Window root = DefaultRootWindow(m_display);
        for (const AnimationOutline& outline : outlines) {
            std::array<XPoint, 5> points{};
            // Coordinates are narrowed to short as XPoint requires. Each outline repeats its first
            // corner last, so the five points close the rectangle with four segments.
            for (size_t i = 0; i < outline.size(); ++i) {
                points[i].x = static_cast<short>(outline[i].x);
                points[i].y = static_cast<short>(outline[i].y);
            }
            XDrawLines(m_display, root, m_gc, points.data(), static_cast<int>(points.size()),
                       CoordModeOrigin);
        }
    }
    // XSync waits until the server has handled the drawing, so the sleep that follows shows a
    // finished frame.
    void Flush() override { XSync(m_display, False); }

private:
    Display* m_display;
    GC m_gc;
};

bool HasCompositor(Display* display) {
    // Under EWMH, a running compositing manager owns the selection _NET_WM_CM_S followed by the
    // screen number.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return selection != None && XGetSelectionOwner(display, selection) != None;
}

}  // namespace

std::int32_t MulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator) {
    if (denominator == 0) {
        // A zero denominator gives -1, as an overflowing quotient does.
        return -1;
    }
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const std::int64_t magnitude = product < 0 ? -product : product;
    const std::int64_t divisor = denominator < 0 ? -static_cast<std::int64_t>(denominator)
                                                 : static_cast<std::int64_t>(denominator);
    // Rounds half away from zero on the magnitude, then restores the sign: MulDiv(7, 1, 2) is 4
    // and MulDiv(-7, 1, 2) is -4.
    std::int64_t quotient = (magnitude + divisor / 2) / divisor;
    if ((product < 0) != (denominator < 0)) {
        quotient = -quotient;
    }
    if (quotient > std::numeric_limits<std::int32_t>::max() ||
        quotient < std::numeric_limits<std::int32_t>::min()) {
        return -1;
    }
    return static_cast<std::int32_t>(quotient);
}

FixedMatrix IdentityMatrix() {
    // Matrices are row-major with the translation in elements 6 and 7. Points are row vectors, so
    // MultiplyMatrix(a, b) applies a first, then b.
    return {kFixedOne, 0, 0, 0, kFixedOne, 0, 0, 0, 1};
}

FixedMatrix TranslationMatrix(std::int32_t tx, std::int32_t ty) {
    return {kFixedOne, 0, 0, 0, kFixedOne, 0, tx, ty, 1};
}

FixedMatrix ScalingMatrix(std::int32_t sx, std::int32_t sy) {
    return {sx, 0, 0, 0, sy, 0, 0, 0, 1};
}

FixedMatrix MultiplyMatrix(const FixedMatrix& a, const FixedMatrix& b) {
    // The third column is fixed at 0, 0, 1, so only affine transforms are kept; translations are
    // plain pixels and are added unscaled.
    return {Fixed(a[0], b[0]) + Fixed(a[1], b[3]),
            Fixed(a[0], b[1]) + Fixed(a[1], b[4]),
            0,
            Fixed(a[3], b[0]) + Fixed(a[4], b[3]),
            Fixed(a[3], b[1]) + Fixed(a[4], b[4]),
            0,
            Fixed(a[6], b[0]) + Fixed(a[7], b[3]) + b[6],
            Fixed(a[6], b[1]) + Fixed(a[7], b[4]) + b[7],
            1};
}

FixedMatrix ScalingAboutMatrix(std::int32_t sx, std::int32_t sy, std::int32_t px, std::int32_t py) {
    // Moves the pivot to the origin, scales, then moves it back, so the point (px, py) stays where
    // it is.
    return MultiplyMatrix(MultiplyMatrix(TranslationMatrix(-px, -py), ScalingMatrix(sx, sy)),
                          TranslationMatrix(px, py));
}

AnimationPoint TransformPoint(const FixedMatrix& matrix, AnimationPoint point) {
    return {Fixed(point.x, matrix[0]) + Fixed(point.y, matrix[3]) + matrix[6],
            Fixed(point.x, matrix[1]) + Fixed(point.y, matrix[4]) + matrix[7]};
}

AnimationStep MakeAnimationStep(const AnimationRect& destination) {
    AnimationStep step;
    // For left -300, top -100, right 300 and bottom 200 this gives cx 0, cy 50, hw 300 and hh
    // -150, because hh is top minus centre.
    step.cx = (destination.left + destination.right) / 2;
    step.cy = (destination.top + destination.bottom) / 2;
    step.hw = destination.right - step.cx;
    step.hh = destination.top - step.cy;
    return step;
}

std::vector<AnimationOutline> GridEffectFrame(const AnimationStep& step, int frame, int frames,
                                              int gridSize) {
    std::vector<AnimationOutline> outlines;
    if (frames <= 0 || gridSize <= 0) {
        return outlines;
    }
    // m and o are the half width and half height of each cell's outline; they grow linearly with
    // frame.
    const std::int32_t m = frame * step.hw / (frames * gridSize);
    const std::int32_t o = frame * step.hh / (frames * gridSize);
    // The spread is 3 times kFixedOne at frame 0 and falls linearly toward 1: with frames 10,
    // frame 5 gives 3*10-2*5 = 20 over 10, which is twice kFixedOne.
    const std::int32_t spread = MulDiv(kFixedOne, 3 * frames - 2 * frame, frames);
    const FixedMatrix transform =
        MultiplyMatrix(ScalingMatrix(spread, spread), TranslationMatrix(step.cx, step.cy));
    // Frame 0 always gives m and o of 0, so it draws nothing.
    if (m == 0 && o == 0) {
        return outlines;
    }
    for (int i = 0; i < gridSize; ++i) {
        for (int j = 0; j < gridSize; ++j) {
            // Cell centres sit at odd multiples of hw/gridSize around the middle. With gridSize 2
            // and hw 300, the x offsets are -150 and 150, before the spread and the move to (cx,
            // cy).
            const AnimationPoint centre =
                TransformPoint(transform, {step.hw * (2 * i + 1 - gridSize) / gridSize,
                                           step.hh * (2 * j + 1 - gridSize) / gridSize});
            const std::int32_t x = centre.x;
            const std::int32_t y = centre.y;
            outlines.push_back(
                {{{x - m, y - o}, {x - m, y + o}, {x + m, y + o}, {x + m, y - o}, {x - m, y - o}}});
        }
    }
    return outlines;
}

std::unique_ptr<IAnimationCanvas> OpenRootCanvas() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        SKV_LOG(tavex::common::kLogWarning, L"no X display: no minimise animation\n");
        return nullptr;
    }
    if (HasCompositor(display)) {
        SKV_LOG(tavex::common::kLogWarning, L"compositor runs: no minimise animation\n");
        XCloseDisplay(display);
        return nullptr;
    }
    XGCValues values{};
    // With GXinvert, drawing the same lines a second time restores the pixels underneath;
    // IncludeInferiors lets the lines cross the windows above the root.
    values.function = GXinvert;
    values.subwindow_mode = IncludeInferiors;
    // A width of 0 asks X for its thin one-pixel lines.
    values.line_width = 0;
    values.foreground = 0xC800FF;  // does not show: every line inverts what lies under it
    GC gc = XCreateGC(display, DefaultRootWindow(display),
                      GCFunction | GCSubwindowMode | GCLineWidth | GCForeground, &values);
    return std::make_unique<CRootCanvas>(display, gc);
}

void PlayTrayAnimation(TrayAnimationRecord& record, const AnimationRect& destination,
                       const AnimationStepObserver& observer) {
    // Without a canvas, or for any other effect, nothing is drawn and the observer is not called.
    if (!record.canvas || record.effect != kGridEffect) {
        return;
    }
    const AnimationStep step = MakeAnimationStep(destination);
    IAnimationCanvas& canvas = *record.canvas;
    const int n = record.frames;
    const int t = record.trail;
    // Frame i is drawn, then after the delay frame i - trail is drawn again to erase it, so up to
    // trail + 1 frames show at once. With frames 3 and trail 1 the passes are: draw 0; draw 1,
    // erase 0; draw 2, erase 1; erase 2. That is frames + trail passes.
    for (int i = 0; i < n + t; ++i) {
        if (i < n) {
            canvas.DrawOutlines(GridEffectFrame(step, i, n, record.parameter));
            canvas.Flush();
        }
        std::this_thread::sleep_for(record.delay);
        if (i >= t) {
            canvas.DrawOutlines(GridEffectFrame(step, i - t, n, record.parameter));
            canvas.Flush();
        }
        if (observer) {
            // The observer gets the pass index after each pass, trail passes included.
            observer(i);
        }
    }
}

void ReleaseTrayAnimation(TrayAnimationRecord& record) {
    // Destroying the canvas frees its GC and closes its X connection.
    record.canvas.reset();
}

AnimationRect MinimizeDestination(std::int32_t x0, std::int32_t y0, double factor) {
    using platform::ui::ScaleLength;
    // The rectangle reaches 300 scaled units left and right of (x0, y0), 100 above and 200 below,
    // each length scaled through ScaleLength.
    return {x0 - ScaleLength(300, factor), y0 - ScaleLength(100, factor),
            x0 + ScaleLength(300, factor), y0 + ScaleLength(200, factor)};
}

}  // namespace tavex::pathwick::view
