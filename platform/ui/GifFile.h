#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QRgb>

namespace tavex::platform::ui {

// One picture of an animated GIF, as a GIF file of its own (the header and global colour
// table, the frame's blocks, the trailer).
struct GifFrame {
    QByteArray file;
    int delay = -1;    // hundredths of a second; -1 without a graphic control extension
    int disposal = 0;  // 0-7 from the graphic control extension
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct GifFile {
    int width = 0;  // logical screen
    int height = 0;
    std::vector<GifFrame> frames;
};

// Walks a GIF's blocks. Every read is bounded by the data: a header or colour table cut
// short is refused, a block reaching past the end stops the walk (the frames before it
// stay). Application and comment extensions are skipped; a plain-text extension, the
// trailer or an unknown byte ends the walk. nullopt: not a GIF, cut short, or no frame.
std::optional<GifFile> ParseGif(const std::uint8_t* data, std::size_t size);
std::optional<GifFile> ParseGif(const QByteArray& data);

// A frame's own picture (null when Qt cannot decode it).
QImage DecodeGifFrame(const GifFrame& frame);

// Writes GIFs for tests and for the picture generator: a global colour table of up to 256
// colours and frames of palette indices. The image data is LZW with a clear code often
// enough that every code stays 9 bits wide (simple, valid, larger than needed).
struct GifWriterFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;  // width x height, top row first
    int delay = 10;                     // hundredths of a second; -1 writes no control block
    int disposal = 1;
    int transparentIndex = -1;
};
QByteArray WriteGif(int width, int height, const std::vector<QRgb>& palette,
                    const std::vector<GifWriterFrame>& frames, bool loop);

}  // namespace tavex::platform::ui
