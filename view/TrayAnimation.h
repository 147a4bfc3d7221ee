#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tavex::pathwick::view {

// The platform's MulDiv: number x numerator / denominator in 64 bits, rounded to the nearest
// (halves away from zero); -1 when the denominator is 0 or the result leaves 32 bits.
std::int32_t MulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator);

// A 3 x 3 matrix in row order {m00, m01, 0, m10, m11, 0, tx, ty, 1}: 16.16 fixed point in the
// linear part, plain pixels in tx and ty.
using FixedMatrix = std::array<std::int32_t, 9>;
inline constexpr std::int32_t kFixedOne = 65536;
FixedMatrix IdentityMatrix();
FixedMatrix TranslationMatrix(std::int32_t tx, std::int32_t ty);
FixedMatrix ScalingMatrix(std::int32_t sx, std::int32_t sy);
// A x B, row vectors: A applies first.
FixedMatrix MultiplyMatrix(const FixedMatrix& a, const FixedMatrix& b);
// Scaling by (sx, sy) about (px, py).
FixedMatrix ScalingAboutMatrix(std::int32_t sx, std::int32_t sy, std::int32_t px, std::int32_t py);

struct AnimationPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const AnimationPoint&) const = default;
};
// (x, y) through the matrix.
AnimationPoint TransformPoint(const FixedMatrix& matrix, AnimationPoint point);

// Left, top, right and bottom in screen pixels (right and bottom exclusive).
struct AnimationRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const AnimationRect&) const = default;
};

// The step state taken from the destination rectangle: its centre and half extents (hh is
// negative).
struct AnimationStep {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    std::int32_t hw = 0;
    std::int32_t hh = 0;
};
AnimationStep MakeAnimationStep(const AnimationRect& destination);

// One outline: move to the first point, then lines through the other four.
using AnimationOutline = std::array<AnimationPoint, 5>;

// Frame b of the grid effect (frames N, grid size c): c x c rectangle outlines converging on
// the destination; none when both half sizes are 0.
std::vector<AnimationOutline> GridEffectFrame(const AnimationStep& step, int frame, int frames,
                                              int gridSize);

// Draws with inverted lines on the whole screen (the root window and everything on it).
class IAnimationCanvas {
public:
    virtual ~IAnimationCanvas() = default;
    virtual void DrawOutlines(const std::vector<AnimationOutline>& outlines) = 0;
    // Makes everything drawn so far reach the screen.
    virtual void Flush() = 0;
};

// The X display's root window through Xlib (GXinvert, IncludeInferiors). Null, logged, when
// there is no X display or a compositor runs: its screen would not show root drawing.
std::unique_ptr<IAnimationCanvas> OpenRootCanvas();

// What the animation plays with: the canvas ("screen DC"), the full screen's rectangle, the
// grid size, the effect type, the trail length T, the frame count N and the step delay.
struct TrayAnimationRecord {
    std::unique_ptr<IAnimationCanvas> canvas;
    AnimationRect source;
    int parameter = 4;
    int effect = 2;
    int trail = 15;
    int frames = 30;
    std::chrono::milliseconds delay{5};
};

// Called after every step's drawing with the step number (tests look at the screen there).
using AnimationStepObserver = std::function<void(int step)>;

// Plays the effect: N + T steps, frame i drawn at step i and drawn again (erased) at step
// i + T, so the screen ends as it began. Nothing without a canvas or for an unknown effect.
void PlayTrayAnimation(TrayAnimationRecord& record, const AnimationRect& destination,
                       const AnimationStepObserver& observer = {});
// Lets the canvas go.
void ReleaseTrayAnimation(TrayAnimationRecord& record);

// The destination of the minimise effect for the tool window's future top left corner
// (x0, y0) and the DPI factor f: x0 -/+ 300 f across, y0 - 100 f to y0 + 200 f down.
AnimationRect MinimizeDestination(std::int32_t x0, std::int32_t y0, double factor);

}  // namespace tavex::pathwick::view
