#include "capture/AreaScaler.h"

#include <algorithm>
#include <stdexcept>

void AreaScaler::MakeTaps(int from, int to, std::vector<int>& first, std::vector<Tap>& taps) {
    // Output pixel o covers [o * from, (o + 1) * from) and source pixel i covers
    // [i * to, (i + 1) * to), both in units of 1 / (from * to) of the picture.
    first.assign(static_cast<size_t>(to) + 1, 0);
    taps.clear();
    for (int o = 0; o < to; ++o) {
        first[o] = static_cast<int>(taps.size());
        const int64_t lo = static_cast<int64_t>(o) * from;
        const int64_t hi = lo + from;
        for (int64_t i = lo / to; i < from && i * to < hi; ++i) {
            const int64_t overlap = std::min(hi, (i + 1) * to) - std::max(lo, i * to);
            if (overlap > 0) {
                taps.push_back({static_cast<int>(i), static_cast<uint32_t>(overlap)});
            }
        }
    }
    first[to] = static_cast<int>(taps.size());
}

void AreaScaler::Scale(const platform::x11::ImageView& src, const platform::x11::ImageView& dst) {
    if (dst.width <= 0 || dst.height <= 0 || src.width <= 0 || src.height <= 0) {
        throw std::invalid_argument("AreaScaler: bad sizes");
    }
    if (src.width != m_srcWidth || src.height != m_srcHeight || dst.width != m_dstWidth ||
        dst.height != m_dstHeight) {
        MakeTaps(src.width, dst.width, m_colFirst, m_colTaps);
        MakeTaps(src.height, dst.height, m_rowFirst, m_rowTaps);
        m_srcWidth = src.width;
        m_srcHeight = src.height;
        m_dstWidth = dst.width;
        m_dstHeight = dst.height;
        m_acc.resize(static_cast<size_t>(dst.width) * 3);
    }
    const uint64_t total = static_cast<uint64_t>(src.width) * src.height;
    for (int oy = 0; oy < dst.height; ++oy) {
        std::fill(m_acc.begin(), m_acc.end(), 0);
        for (int t = m_rowFirst[oy]; t < m_rowFirst[oy + 1]; ++t) {
            const Tap rowTap = m_rowTaps[t];
            const uint8_t* row = src.Row(rowTap.index);
            for (int ox = 0; ox < dst.width; ++ox) {
                uint32_t b = 0, g = 0, r = 0;
                for (int c = m_colFirst[ox]; c < m_colFirst[ox + 1]; ++c) {
                    const uint8_t* p = row + 4 * static_cast<size_t>(m_colTaps[c].index);
                    const uint32_t w = m_colTaps[c].weight;
                    b += p[0] * w;
                    g += p[1] * w;
                    r += p[2] * w;
                }
                uint64_t* a = &m_acc[3 * static_cast<size_t>(ox)];
                a[0] += static_cast<uint64_t>(b) * rowTap.weight;
                a[1] += static_cast<uint64_t>(g) * rowTap.weight;
                a[2] += static_cast<uint64_t>(r) * rowTap.weight;
            }
        }
        uint8_t* out = dst.Row(oy);
        for (int ox = 0; ox < dst.width; ++ox) {
            const uint64_t* a = &m_acc[3 * static_cast<size_t>(ox)];
            out[4 * ox + 0] = static_cast<uint8_t>((a[0] + total / 2) / total);
            out[4 * ox + 1] = static_cast<uint8_t>((a[1] + total / 2) / total);
            out[4 * ox + 2] = static_cast<uint8_t>((a[2] + total / 2) / total);
            out[4 * ox + 3] = 0;
        }
    }
}
