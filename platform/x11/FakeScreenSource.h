#pragma once
// An in-memory screen for tests: pixels, size and pointer are set by the test. Like a real
// display, a grab larger than the current screen fails; with damage tracking on, it knows
// whether anything was drawn since the last grab.

#include "platform/x11/ScreenSource.h"

#include <atomic>
#include <mutex>

namespace platform::x11 {

class FakeScreenSource : public IScreenSource {
public:
    FakeScreenSource(int width, int height);

    ScreenSize GetScreenSize() override;
    void Grab(const ImageView& dst) override;
    std::optional<CursorImage> GetCursor() override;
    bool MayHaveChanged() override;

    // Changes the screen size; the content becomes black.
    void Resize(int width, int height);
    void SetPixel(int x, int y, std::uint32_t bgrx);
    void Fill(std::uint32_t bgrx);
    // Fills every pixel with fn(x, y).
    template <class Fn>
    void Paint(Fn fn) {
        std::lock_guard lock(m_mutex);
        for (int y = 0; y < m_size.height; ++y) {
            for (int x = 0; x < m_size.width; ++x) {
                m_pixels[static_cast<std::size_t>(y) * m_size.width + x] = fn(x, y);
            }
        }
        m_damaged = true;
    }
    void SetCursor(std::optional<CursorImage> cursor);
    void SetFailGrabs(bool fail) { m_failGrabs = fail; }
    // Off (the default), MayHaveChanged is always true, as without DAMAGE.
    void SetTracksDamage(bool on) { m_tracksDamage = on; }
    // Changes a pixel without reporting it, as when a damage report goes missing.
    void SetPixelUnreported(int x, int y, std::uint32_t bgrx);
    int GrabCount() const { return m_grabs; }
    // How often MayHaveChanged answered that nothing was drawn.
    int UnchangedAnswers() const { return m_unchangedAnswers; }

private:
    std::mutex m_mutex;
    ScreenSize m_size;
    std::vector<std::uint32_t> m_pixels;
    std::optional<CursorImage> m_cursor;
    std::atomic<bool> m_failGrabs{false};
    std::atomic<bool> m_tracksDamage{false};
    bool m_damaged = true;
    std::atomic<int> m_grabs{0};
    std::atomic<int> m_unchangedAnswers{0};
};

}  // namespace platform::x11
