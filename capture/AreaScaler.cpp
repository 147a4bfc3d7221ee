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

const uint32_t* AreaScaler::HorizontalRow(const platform::x11::ImageView& src, int row) {
    for (int slot = 0; slot < 2; ++slot) {
        if (m_rowIndex[slot] == row) {
            return m_rows[slot].data();
        }
    }
    const int slot = m_nextSlot;
    m_nextSlot ^= 1;
    m_rowIndex[slot] = row;
    uint32_t* out = m_rows[slot].data();
    const uint8_t* in = src.Row(row);
    const uint32_t* offset = m_colOffset.data();
    const uint32_t* weight = m_colWeight.data();
    const int span = m_colSpan;
    for (int ox = 0; ox < m_dstWidth; ++ox, offset += span, weight += span) {
        uint32_t b = 0, g = 0, r = 0;
        for (int c = 0; c < span; ++c) {
            const uint8_t* p = in + offset[c];
            b += p[0] * weight[c];
            g += p[1] * weight[c];
            r += p[2] * weight[c];
        }
        out[3 * ox] = b;
        out[3 * ox + 1] = g;
        out[3 * ox + 2] = r;
    }
    return out;
}

void AreaScaler::Scale(const platform::x11::ImageView& src, const platform::x11::ImageView& dst) {
    if (dst.width <= 0 || dst.height <= 0 || src.width <= 0 || src.height <= 0 ||
        static_cast<uint64_t>(src.width) * src.height * 255 > UINT32_MAX) {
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
        m_colSpan = 0;
        for (int ox = 0; ox < dst.width; ++ox) {
            m_colSpan = std::max(m_colSpan, m_colFirst[ox + 1] - m_colFirst[ox]);
        }
        m_colOffset.assign(static_cast<size_t>(dst.width) * m_colSpan, 0);
        m_colWeight.assign(static_cast<size_t>(dst.width) * m_colSpan, 0);
        for (int ox = 0; ox < dst.width; ++ox) {
            for (int c = m_colFirst[ox]; c < m_colFirst[ox + 1]; ++c) {
                const size_t at = static_cast<size_t>(ox) * m_colSpan + (c - m_colFirst[ox]);
                m_colOffset[at] = 4 * static_cast<uint32_t>(m_colTaps[c].index);
                m_colWeight[at] = m_colTaps[c].weight;
            }
            for (int c = m_colFirst[ox + 1] - m_colFirst[ox]; c < m_colSpan; ++c) {
                m_colOffset[static_cast<size_t>(ox) * m_colSpan + c] =
                    m_colOffset[static_cast<size_t>(ox) * m_colSpan];  // weight 0
            }
        }
        for (auto& row : m_rows) {
            row.resize(static_cast<size_t>(dst.width) * 3);
        }
        m_acc.resize(static_cast<size_t>(dst.width) * 3);
    }
    m_rowIndex[0] = m_rowIndex[1] = -1;  // new pixels every call
    // Every sum is at most 255 x the source area, which fits 32 bits (checked above). It is
    // divided by the area in fixed point: multiplied by 2^48 / area and shifted back, which
    // rounds to nearest within 2^-20 of a step.
    const uint64_t total = static_cast<uint64_t>(src.width) * src.height;
    constexpr int kShift = 48;
    const uint64_t scale = ((uint64_t{1} << kShift) + total / 2) / total;
    const uint64_t round = uint64_t{1} << (kShift - 1);
    const size_t values = static_cast<size_t>(dst.width) * 3;
    for (int oy = 0; oy < dst.height; ++oy) {
        uint32_t* __restrict acc = m_acc.data();
        for (int t = m_rowFirst[oy]; t < m_rowFirst[oy + 1]; ++t) {
            const uint32_t w = m_rowTaps[t].weight;
            const uint32_t* __restrict row = HorizontalRow(src, m_rowTaps[t].index);
            if (t == m_rowFirst[oy]) {
                for (size_t i = 0; i < values; ++i) {
                    acc[i] = row[i] * w;
                }
            } else {
                for (size_t i = 0; i < values; ++i) {
                    acc[i] += row[i] * w;
                }
            }
        }
        uint8_t* out = dst.Row(oy);
        for (int ox = 0; ox < dst.width; ++ox) {
            for (int c = 0; c < 3; ++c) {
                const uint64_t n = acc[3 * static_cast<size_t>(ox) + c];
                out[4 * ox + c] = static_cast<uint8_t>((n * scale + round) >> kShift);
            }
            out[4 * ox + 3] = 0;
        }
    }
}
