#pragma once

#include <array>
#include <cstdint>

// Numeric tables of MPEG-1 Audio Layer II (and its low-sampling-frequency extension).

constexpr int kMpl2Subbands = 32;
constexpr int kMpl2WindowTaps = 512;
constexpr int kMpl2ScaleFactors = 64;
constexpr int kMpl2Classes = 17;

// One quantisation class: the number of steps and the code width; a negative width means
// three samples are grouped into one code of |bits| bits.
struct MPL2_QuantClass {
    int steps;
    int bits;
};

// One row of a bit-allocation table: the width of the allocation field and, for each
// allocation value 1 .. 2^width - 1, the quantisation class it selects.
struct MPL2_AllocRow {
    int fieldBits;
    std::array<int8_t, 16> classOf;  // classOf[0] is unused (no allocation)

    int MaxAllocation() const { return (1 << fieldBits) - 1; }
};

struct MPL2_AllocTable {
    int subbands;
    std::array<const MPL2_AllocRow*, kMpl2Subbands> rows;
};

extern const std::array<MPL2_QuantClass, kMpl2Classes> kMpl2QuantClasses;
// Signal-to-noise gain of each class in tenths of a dB.
extern const std::array<int, kMpl2Classes> kMpl2ClassGain;
// Layer II bit rates in kbit/s by index, MPEG-1 and the low-sampling-frequency variant.
extern const std::array<int, 15> kMpl2BitratesMpeg1;
extern const std::array<int, 15> kMpl2BitratesLsf;
// Sampling rates by index for MPEG-1; the low-sampling-frequency rates are their halves.
extern const std::array<int, 3> kMpl2SampleRates;

// The allocation table for 27 subbands of MPEG-1 and the 30-subband table of the
// low-sampling-frequency extension.
const MPL2_AllocTable& Mpl2AllocTableMpeg1();
const MPL2_AllocTable& Mpl2AllocTableLsf();

// Bits of one subband's 36 samples in a class.
int Mpl2ClassTotalBits(int cls);

// Scale factors: truncated 1000000 x 2^(1 - i/3) for i = 0..62, 0 at 63; with reciprocals.
struct MPL2_ScaleFactorTable {
    std::array<int32_t, kMpl2ScaleFactors> value;
    std::array<float, kMpl2ScaleFactors> reciprocal;
};

// Analysis filter constants: the 512-tap window and the 16 x 32 cosine matrix.
struct MPL2_FilterTables {
    std::array<double, kMpl2WindowTaps> window;
    std::array<std::array<double, 32>, 16> matrix;
};

// Built once, immutable afterwards, safe to share between encoders and threads.
const MPL2_ScaleFactorTable& Mpl2ScaleFactors();
const MPL2_FilterTables& Mpl2FilterTables();

// Class of the difference of two scale-factor indices (0 .. 4).
int Mpl2ScaleFactorClass(int difference);
