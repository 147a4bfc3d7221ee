/*
 * Simulates a screen whose state sits behind one mutex: a row-major BGRX pixel vector of width
 * times height, the cursor, and a damage flag. Drawing calls set the flag and Grab clears it.
 * MayHaveChanged reads the flag only with tracking on and counts its "unchanged" answers, while
 * successful grabs are counted too.
 */
#include "platform/x11/FakeScreenSource.h"

#include <cstring>
#include <stdexcept>

namespace platform::x11 {

FakeScreenSource::FakeScreenSource(int width, int height)
    : m_size{width, height}, m_pixels(static_cast<std::size_t>(width) * height, 0) {}

ScreenSize FakeScreenSource::GetScreenSize() {
    std::lock_guard lock(m_mutex);
    return m_size;
}

void FakeScreenSource::Grab(const ImageView& dst) {
    std::lock_guard lock(m_mutex);
    // Cleared before the checks, so a failed grab leaves the screen marked changed.
    m_damaged = false;
    if (m_failGrabs || dst.width > m_size.width || dst.height > m_size.height) {
        m_damaged = true;
        throw std::runtime_error("grab outside the screen");
    }
    for (int y = 0; y < dst.height; ++y) {
        // Source rows are m_size.width pixels apart; only the first dst.width pixels of each are
        // copied.
        std::memcpy(dst.Row(y), &m_pixels[static_cast<std::size_t>(y) * m_size.width],
                    static_cast<std::size_t>(dst.width) * 4);
    }
    ++m_grabs;
}

std::optional<CursorImage> FakeScreenSource::GetCursor() {
    std::lock_guard lock(m_mutex);
    return m_cursor;
}

bool FakeScreenSource::MayHaveChanged() {
    std::lock_guard lock(m_mutex);
    const bool changed = !m_tracksDamage || m_damaged;
    if (!changed) {
        ++m_unchangedAnswers;
    }
    return changed;
}

void FakeScreenSource::Resize(int width, int height) {
    std::lock_guard lock(m_mutex);
    m_size = {width, height};
    m_pixels.assign(static_cast<std::size_t>(width) * height, 0);
    m_damaged = true;
}

void FakeScreenSource::SetPixel(int x, int y, std::uint32_t bgrx) {
    // Takes the mutex twice in turn, so it must not be called while m_mutex is held.
    SetPixelUnreported(x, y, bgrx);
    std::lock_guard lock(m_mutex);
    m_damaged = true;
}

void FakeScreenSource::SetPixelUnreported(int x, int y, std::uint32_t bgrx) {
    std::lock_guard lock(m_mutex);
    m_pixels.at(static_cast<std::size_t>(y) * m_size.width + x) = bgrx;
}

void FakeScreenSource::Fill(std::uint32_t bgrx) {
    std::lock_guard lock(m_mutex);
    std::fill(m_pixels.begin(), m_pixels.end(), bgrx);
    m_damaged = true;
}

void FakeScreenSource::SetCursor(std::optional<CursorImage> cursor) {
    std::lock_guard lock(m_mutex);
    m_cursor = std::move(cursor);
}

}  // namespace platform::x11
