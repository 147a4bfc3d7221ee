#pragma once
// Shrinks a 32-bit picture by area averaging: each output pixel is the mean of the source
// area it covers, partly covered source pixels weighted by their share. Integer sums and one
// correctly rounded division per value, so the result is the same on every machine.

#include <cstdint>
#include <vector>

#include "platform/x11/ScreenSource.h"

class AreaScaler {
public:
    // Scales src onto dst (both whole pictures; enlarging works too).
    void Scale(const platform::x11::ImageView& src, const platform::x11::ImageView& dst);

private:
    struct Tap {
        int index;
        uint32_t weight;
    };
    // For each output position, the source positions it covers and their weights
    // (summing to `from`).
    static void MakeTaps(int from, int to, std::vector<int>& first, std::vector<Tap>& taps);
    // Source row `row` reduced to the output width, kept for the next output row.
    const uint32_t* HorizontalRow(const platform::x11::ImageView& src, int row);

    int m_srcWidth = -1, m_srcHeight = -1, m_dstWidth = -1, m_dstHeight = -1;
    std::vector<int> m_colFirst, m_rowFirst;
    std::vector<Tap> m_colTaps, m_rowTaps;
    // The column taps again, m_colSpan per output column (padded with weight 0).
    int m_colSpan = 0;
    std::vector<uint32_t> m_colOffset, m_colWeight;
    std::vector<uint32_t> m_rows[2];  // two reduced source rows: outputs share one at most
    int m_rowIndex[2] = {-1, -1};
    int m_nextSlot = 0;
    std::vector<uint32_t> m_acc;  // one output row being accumulated
};
