/*
 * Holds the constant tables of the Layer II encoder: quantisation classes and their gains,
 * bit-rate and sample-rate lists, two bit-allocation tables, the analysis window, the cosine
 * matrix and the scale factors. The computed tables live in function-local statics, which C++
 * initialises once even when several threads call at the same time, and are only read afterwards.
 * Each allocation table points its subbands at shared rows that live for the whole program.
 */
#include "capture/Mp2Tables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Indexed by class number; class 0 has 3 steps in 5-bit codes that each carry three samples, while
// class 2 has 7 steps in plain 3-bit codes.
const std::array<MPL2_QuantClass, kMpl2Classes> kMpl2QuantClasses = {{
    {3, -5},
    {5, -7},
    {7, 3},
    {9, -10},
    {15, 4},
    {31, 5},
    {63, 6},
    {127, 7},
    {255, 8},
    {511, 9},
    {1023, 10},
    {2047, 11},
    {4095, 12},
    {8191, 13},
    {16383, 14},
    {32767, 15},
    {65535, 16},
}};

// One entry per class, in the same order as kMpl2QuantClasses; the gain rises with the step count.
const std::array<int, kMpl2Classes> kMpl2ClassGain = {70,  110, 160, 208, 253, 316, 378, 439, 499,
                                                      559, 620, 680, 740, 800, 861, 920, 980};

const std::array<int, 15> kMpl2BitratesMpeg1 = {0,   32,  48,  56,  64,  80,  96, 112,
                                                128, 160, 192, 224, 256, 320, 384};
const std::array<int, 15> kMpl2BitratesLsf = {0,  8,  16, 24,  32,  40,  48, 56,
                                              64, 80, 96, 112, 128, 144, 160};
const std::array<int, 3> kMpl2SampleRates = {44100, 48000, 32000};

namespace {

// MPEG-1, 27 coded subbands (the table for 48 kHz at 56 kbit/s per channel and up, and for
// 32 and 44.1 kHz at 56 to 80 kbit/s per channel).
constexpr MPL2_AllocRow kRowA = {4, {-1, 0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
// Allocation 15 selects class 16 as in row A, but allocations 2 to 14 select classes 1 to 13.
constexpr MPL2_AllocRow kRowB = {4, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
constexpr MPL2_AllocRow kRowC = {3, {-1, 0, 1, 2, 3, 4, 5, 16}};
// Two-bit field: allocation 1 selects class 0, 2 selects class 1 and 3 selects class 16.
constexpr MPL2_AllocRow kRowD = {2, {-1, 0, 1, 16}};

// Low sampling frequencies, 30 coded subbands.
constexpr MPL2_AllocRow kLsfRow0 = {4, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}};
constexpr MPL2_AllocRow kLsfRow1 = {3, {-1, 0, 1, 3, 4, 5, 6, 7}};
constexpr MPL2_AllocRow kLsfRow2 = {2, {-1, 0, 1, 3}};

// Subbands 0-2 use row A, 3-10 row B, 11-22 row C and 23-31 row D; rows are filled for all 32
// subbands although only the first 27 are coded.
MPL2_AllocTable MakeMpeg1Table() {
    MPL2_AllocTable t{27, {}};
    for (int sb = 0; sb < kMpl2Subbands; ++sb) {
        t.rows[sb] = sb < 3 ? &kRowA : sb < 11 ? &kRowB : sb < 23 ? &kRowC : &kRowD;
    }
    return t;
}

// Subbands 0-3 use the 4-bit row, 4-10 the 3-bit row and 11-31 the 2-bit row, with 30 of them
// coded.
MPL2_AllocTable MakeLsfTable() {
    MPL2_AllocTable t{30, {}};
    for (int sb = 0; sb < kMpl2Subbands; ++sb) {
        t.rows[sb] = sb < 4 ? &kLsfRow0 : sb < 11 ? &kLsfRow1 : &kLsfRow2;
    }
    return t;
}

// Analysis window of ISO/IEC 11172-3 (Table C.1), taps 0 to 256. The window is the
// 512-tap prototype low-pass with the sign of every other block of 64 taps flipped; the
// prototype is symmetric about tap 256, which gives the other half.
constexpr std::array<double, 257> kWindowFirstHalf = {
    0.000000000,  -0.000000477, -0.000000477, -0.000000477, -0.000000477, -0.000000477,
    -0.000000477, -0.000000954, -0.000000954, -0.000000954, -0.000000954, -0.000001431,
    -0.000001431, -0.000001907, -0.000001907, -0.000002384, -0.000002384, -0.000002861,
    -0.000003338, -0.000003338, -0.000003815, -0.000004292, -0.000004768, -0.000005245,
    -0.000006199, -0.000006676, -0.000007629, -0.000008106, -0.000009060, -0.000010014,
    -0.000011444, -0.000012398, -0.000013828, -0.000014782, -0.000016689, -0.000018120,
    -0.000019550, -0.000021458, -0.000023365, -0.000025272, -0.000027657, -0.000030041,
    -0.000032425, -0.000034809, -0.000037670, -0.000040531, -0.000043392, -0.000046253,
    -0.000049591, -0.000052929, -0.000055790, -0.000059605, -0.000062943, -0.000066280,
    -0.000070095, -0.000073433, -0.000076771, -0.000080585, -0.000083923, -0.000087261,
    -0.000090599, -0.000093460, -0.000096321, -0.000099182, 0.000101566,  0.000103951,
    0.000105858,  0.000107288,  0.000108242,  0.000108719,  0.000108719,  0.000108242,
    0.000106812,  0.000105381,  0.000102520,  0.000099182,  0.000095367,  0.000090122,
    0.000084400,  0.000077724,  0.000069618,  0.000060558,  0.000050545,  0.000039577,
    0.000027180,  0.000013828,  -0.000000954, -0.000017166, -0.000034332, -0.000052929,
    -0.000072956, -0.000093937, -0.000116348, -0.000140190, -0.000165462, -0.000191212,
    -0.000218868, -0.000247478, -0.000277042, -0.000307560, -0.000339031, -0.000371456,
    -0.000404358, -0.000438213, -0.000472546, -0.000507355, -0.000542164, -0.000576973,
    -0.000611782, -0.000646591, -0.000680923, -0.000714302, -0.000747204, -0.000779152,
    -0.000809669, -0.000838757, -0.000866413, -0.000891685, -0.000915051, -0.000935555,
    -0.000954151, -0.000968933, -0.000980854, -0.000989437, -0.000994205, -0.000995159,
    -0.000991821, -0.000983715, 0.000971317,  0.000953674,  0.000930786,  0.000902653,
    0.000868797,  0.000829220,  0.000783920,  0.000731945,  0.000674248,  0.000610352,
    0.000539303,  0.000462532,  0.000378609,  0.000288486,  0.000191689,  0.000088215,
    -0.000021458, -0.000137329, -0.000259876, -0.000388145, -0.000522137, -0.000661850,
    -0.000806808, -0.000956535, -0.001111031, -0.001269817, -0.001432419, -0.001597881,
    -0.001766682, -0.001937389, -0.002110004, -0.002283096, -0.002457142, -0.002630711,
    -0.002803326, -0.002974033, -0.003141880, -0.003306866, -0.003467083, -0.003622532,
    -0.003771782, -0.003914356, -0.004048824, -0.004174709, -0.004290581, -0.004395962,
    -0.004489899, -0.004570484, -0.004638195, -0.004691124, -0.004728317, -0.004748821,
    -0.004752159, -0.004737377, -0.004703045, -0.004649162, -0.004573822, -0.004477024,
    -0.004357815, -0.004215240, -0.004049301, -0.003858566, -0.003643036, -0.003401756,
    0.003134727,  0.002841473,  0.002521515,  0.002174854,  0.001800537,  0.001399517,
    0.000971317,  0.000515938,  0.000033379,  -0.000475883, -0.001011848, -0.001573563,
    -0.002161503, -0.002774239, -0.003411293, -0.004072189, -0.004756451, -0.005462170,
    -0.006189346, -0.006937027, -0.007703304, -0.008487225, -0.009287834, -0.010103703,
    -0.010933399, -0.011775017, -0.012627602, -0.013489246, -0.014358521, -0.015233517,
    -0.016112804, -0.016994476, -0.017876148, -0.018756866, -0.019634247, -0.020506859,
    -0.021372318, -0.022228718, -0.023074150, -0.023907185, -0.024725437, -0.025527000,
    -0.026310921, -0.027073860, -0.027815342, -0.028532982, -0.029224873, -0.029890060,
    -0.030526638, -0.031132698, -0.031706810, -0.032248020, -0.032754898, -0.033225536,
    -0.033659935, -0.034055710, -0.034412861, -0.034730434, -0.035007000, -0.035242081,
    -0.035435200, -0.035586357, -0.035694122, -0.035758972, 0.035780907,
};

// Taps 257 to 511 are mirrored from the first half: c[n] takes kWindowFirstHalf[512 - n], negated
// unless 512 - n is a multiple of 64.
std::array<double, kMpl2WindowTaps> MakeWindow() {
    std::array<double, kMpl2WindowTaps> c{};
    for (int n = 0; n <= 256; ++n) {
        c[n] = kWindowFirstHalf[n];
    }
    for (int n = 257; n < kMpl2WindowTaps; ++n) {
        const int mirror = kMpl2WindowTaps - n;
        // Example: n = 448 gives mirror 64, so c[448] = +0.000101566; n = 300 gives mirror 212,
        // not a multiple of 64, so c[300] = -kWindowFirstHalf[212].
        c[n] = mirror % 64 == 0 ? kWindowFirstHalf[mirror] : -kWindowFirstHalf[mirror];
    }
    return c;
}

// Half away from zero, to 9 decimal places.
double Round9(double v) {
    // Rounding to 9 places turns tiny floating-point residues into exact zeros, as for the cosine
    // of pi/2 in the matrix.
    const double scaled = std::round(v * 1e9);
    return scaled / 1e9;
}

MPL2_FilterTables MakeFilterTables() {
    MPL2_FilterTables t{};
    t.window = MakeWindow();
    for (int i = 0; i < 16; ++i) {
        for (int k = 0; k < 32; ++k) {
            // matrix[i][k] = cos((2i + 1) k pi / 64); for i = 0 and k = 32 the cosine of pi/2
            // comes out near 6e-17 and rounds to 0.
            t.matrix[i][k] = Round9(std::cos((2 * i + 1) * k * std::numbers::pi / 64.0));
        }
    }
    return t;
}

MPL2_ScaleFactorTable MakeScaleFactors() {
    MPL2_ScaleFactorTable t{};
    for (int i = 0; i < kMpl2ScaleFactors - 1; ++i) {
        // The cast truncates toward zero: i = 0 gives 2000000, i = 3 gives 1000000, i = 1 gives 2
        // x 0.7937005 x 1e6 = 1587401; the reciprocal is taken of the truncated integer.
        t.value[i] = static_cast<int32_t>(2.0 * std::pow(2.0, -i / 3.0) * 1000000.0);
        t.reciprocal[i] = 1.0f / static_cast<float>(t.value[i]);
    }
    // The last index gets value 0 and reciprocal 0 rather than a division by zero.
    t.value[kMpl2ScaleFactors - 1] = 0;
    t.reciprocal[kMpl2ScaleFactors - 1] = 0.0f;
    return t;
}

}  // namespace

const MPL2_AllocTable& Mpl2AllocTableMpeg1() {
    static const MPL2_AllocTable table = MakeMpeg1Table();
    return table;
}

const MPL2_AllocTable& Mpl2AllocTableLsf() {
    static const MPL2_AllocTable table = MakeLsfTable();
    return table;
}

int Mpl2ClassTotalBits(int cls) {
    const int bits = kMpl2QuantClasses[cls].bits;
    // A grouped class codes 12 triples of |bits| each, a plain class 36 samples of bits each:
    // class 0 gives 12 x 5 = 60 bits, class 2 gives 36 x 3 = 108.
    return bits < 0 ? 12 * -bits : 12 * 3 * bits;
}

const MPL2_ScaleFactorTable& Mpl2ScaleFactors() {
    static const MPL2_ScaleFactorTable table = MakeScaleFactors();
    return table;
}

const MPL2_FilterTables& Mpl2FilterTables() {
    static const MPL2_FilterTables tables = MakeFilterTables();
    return tables;
}

// Buckets the difference: -3 or below gives 0, -2 and -1 give 1, 0 gives 2, 1 and 2 give 3, and 3
// or above gives 4.
int Mpl2ScaleFactorClass(int d) {
    if (d <= -3) {
        return 0;
    }
    if (d < 0) {
        return 1;
    }
    if (d == 0) {
        return 2;
    }
    if (d < 3) {
        return 3;
    }
    return 4;
}
