#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "capture/CaptureRect.h"

class DebugSettings;
struct jpeg_compress_struct;

// Encodes a rectangle of a bottom-up 32-bit (blue, green, red, unused) screen image as one
// baseline JPEG into a caller buffer, with libjpeg-turbo.
class JpegEncoder {
public:
    // Quantisation table types; any other value behaves as eStandardTables.
    enum TableType : int {
        eStandardTables = 0,  // library tables scaled by jpeg_set_quality, 2x2 luminance
        eTablePairA = 1,      // pair A, library sampling (2x2)
        eTablePairB2x1 = 2,   // pair B, luminance 2 across 1 down
        eTablePairB2x2 = 3,   // pair B, luminance 2x2
    };

    // Reads the Huffman optimisation value from the program's debug.ini.
    static std::unique_ptr<JpegEncoder> Create();
    // Reads it from the given settings.
    static std::unique_ptr<JpegEncoder> Create(const DebugSettings& settings);

    // Encodes the inclusive rectangle `rect` of an image of imageWidth x imageHeight pixels
    // (rows bottom-up, each imageWidth x 4 bytes) into `output` and returns the bytes written.
    // Quality is 1 to 100. Throws std::runtime_error "Insufficient jpeg memory." when the
    // JPEG does not fit in `capacity`, "Invalid parameter." for a rectangle outside the
    // image, and the library's message for any other library error.
    std::size_t Encode(const uint8_t* bits, int imageWidth, int imageHeight,
                       const CaptureRect& rect, uint8_t* output, std::size_t capacity, int quality,
                       int tableType) const;

    // The value stored in the compressor's optimize_coding: 0 off, else on.
    int GetHuffmanOptimization() const { return m_huffmanOptimization; }

private:
    explicit JpegEncoder(int huffmanOptimization) : m_huffmanOptimization(huffmanOptimization) {}

    // Memory destination callbacks.
    static void InitDestination(jpeg_compress_struct* cinfo);
    static int EmptyOutputBuffer(jpeg_compress_struct* cinfo);
    static void TermDestination(jpeg_compress_struct* cinfo);

    int m_huffmanOptimization;
};
