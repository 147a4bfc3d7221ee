/*
 * Splits a GIF into its frames and writes GIF files with uncompressed image data. ParseGif checks
 * the header and global colour table, then has CBlockWalker measure one block after another. Each
 * image, together with the graphic control extension before it, is copied after the file's header
 * and table and closed with a trailer. Each GifFrame therefore holds a one-frame GIF, which
 * DecodeGifFrame hands to Qt's reader. WriteGif emits a header, a full 256-entry palette, an
 * optional loop extension and the frames, packing each frame's indices with CBitWriter as 9-bit
 * codes.
 */
#include "platform/ui/GifFile.h"

#include <QBuffer>
#include <QImageReader>

namespace tavex::platform::ui {

namespace {

// Signature and version (6 bytes) plus the logical screen descriptor (7 bytes).
constexpr std::size_t kHeaderSize = 13;

class CBlockWalker {
public:
    CBlockWalker(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    // Length of the sub-block chain starting at `at` (through its zero byte); nullopt when it
    // runs past the end.
    std::optional<std::size_t> SubBlocks(std::size_t at) const {
        // Each sub-block is a count byte followed by that many bytes, and the chain ends at a zero
        // count: bytes 02 aa bb 00 give length 4.
        std::size_t length = 0;
        while (true) {
            if (at + length >= m_size) {
                return std::nullopt;
            }
            const std::uint8_t count = m_data[at + length];
            length += 1;
            if (count == 0) {
                return length;
            }
            length += count;
        }
    }

    // Size of the block at `at`; nullopt when it runs past the end or its kind is unknown.
    // `kind` tells what it is.
    enum class Kind { eApplication, eComment, eControl, ePlainText, eImage, eTrailer, eOther };
    std::optional<std::size_t> Block(std::size_t at, Kind& kind) const {
        kind = Kind::eOther;
        if (at >= m_size) {
            return std::nullopt;
        }
        const std::uint8_t introducer = m_data[at];
        if (introducer == 0x3B) {
            kind = Kind::eTrailer;
            return 1;
        }
        if (introducer == 0x2C) {
            kind = Kind::eImage;
            // An image descriptor is 10 bytes: introducer, left, top, width and height words, and
            // a packed byte at offset 9.
            if (at + 10 > m_size) {
                return std::nullopt;
            }
            const std::uint8_t flags = m_data[at + 9];
            std::size_t length = 10;
            if ((flags & 0x80) != 0) {
                // Bit 7 marks a local colour table of 2^(n+1) three-byte entries, where n is the
                // low three bits: n = 7 gives 768 bytes.
                length += 3u * (1u << ((flags & 7) + 1));
            }
            length += 1;  // LZW code size
            const auto data = SubBlocks(at + length);
            if (!data) {
                return std::nullopt;
            }
            // The LZW data is only measured here, never decoded.
            return Fits(at, length + *data);
        }
        if (introducer != 0x21 || at + 1 >= m_size) {
            return std::nullopt;
        }
        // Fixed parts: application 14 (introducer, label, size byte and 11 bytes), comment 2 and
        // plain text 15, each followed by a sub-block chain; the control extension is a fixed 8
        // bytes with its terminator included.
        switch (m_data[at + 1]) {
            case 0xFF:
                kind = Kind::eApplication;
                return Chain(at, 14);
            case 0xFE:
                kind = Kind::eComment;
                return Chain(at, 2);
            case 0xF9:
                kind = Kind::eControl;
                return Fits(at, 8);
            case 0x01:
                kind = Kind::ePlainText;
                return Chain(at, 15);
            default:
                return std::nullopt;
        }
    }

private:
    std::optional<std::size_t> Fits(std::size_t at, std::size_t length) const {
        if (at + length > m_size) {
            return std::nullopt;
        }
        return length;
    }
    std::optional<std::size_t> Chain(std::size_t at, std::size_t fixed) const {
        if (at + fixed > m_size) {
            return std::nullopt;
        }
        const auto rest = SubBlocks(at + fixed);
        if (!rest) {
            return std::nullopt;
        }
        return fixed + *rest;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
};

int Word(const std::uint8_t* at) {
    // Little-endian 16-bit value: bytes 40 01 give 320.
    return at[0] | at[1] << 8;
}

}  // namespace

std::optional<GifFile> ParseGif(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size < kHeaderSize || data[0] != 'G' || data[1] != 'I' ||
        data[2] != 'F') {
        return std::nullopt;
    }
    std::size_t tableSize = 0;
    // Bit 7 of the screen descriptor's packed byte marks a global colour table, sized like a local
    // one: 3 x 2^(n+1) bytes.
    if ((data[10] & 0x80) != 0) {
        tableSize = 3u * (1u << ((data[10] & 7) + 1));
    }
    if (kHeaderSize + tableSize > size) {
        return std::nullopt;
    }
    GifFile file;
    file.width = Word(data + 6);
    file.height = Word(data + 8);
    // head holds the header and global table and starts every frame's file.
    const QByteArray head(reinterpret_cast<const char*>(data),
                          static_cast<qsizetype>(kHeaderSize + tableSize));

    CBlockWalker walker(data, size);
    std::size_t at = kHeaderSize + tableSize;
    std::optional<std::size_t> control;  // offset of a pending graphic control extension
    // The loop stops at the trailer, at an unknown or truncated block, or at the end of the data;
    // the frames found up to that point are kept.
    while (at < size) {
        CBlockWalker::Kind kind;
        const auto length = walker.Block(at, kind);
        if (!length) {
            break;
        }
        using Kind = CBlockWalker::Kind;
        if (kind == Kind::eApplication || kind == Kind::eComment) {
            at += *length;
            continue;
        }
        if (kind == Kind::eControl) {
            // A later control extension replaces an earlier one that had no image between them.
            control = at;
            at += *length;
            continue;
        }
        if (kind != Kind::eImage) {
            break;
        }
        GifFrame frame;
        // Starting at the control extension copies it, and any blocks between it and the image,
        // into the frame's file.
        const std::size_t begin = control.value_or(at);
        if (control) {
            const std::uint8_t* gce = data + *control;
            // Disposal is bits 2-4 of the control extension's packed byte, and the delay is the
            // little-endian word after it.
            frame.disposal = (gce[3] >> 2) & 7;
            frame.delay = Word(gce + 4);
        }
        const std::uint8_t* descriptor = data + at;
        frame.left = Word(descriptor + 1);
        frame.top = Word(descriptor + 3);
        frame.width = Word(descriptor + 5);
        frame.height = Word(descriptor + 7);
        frame.file = head;
        frame.file.append(reinterpret_cast<const char*>(data + begin),
                          static_cast<qsizetype>(at + *length - begin));
        // The trailer makes each frame a complete GIF on its own.
        frame.file.append(static_cast<char>(0x3B));
        file.frames.push_back(std::move(frame));
        control.reset();
        at += *length;
    }
    // Data with no image at all is treated as not a GIF.
    if (file.frames.empty()) {
        return std::nullopt;
    }
    return file;
}

std::optional<GifFile> ParseGif(const QByteArray& data) {
    return ParseGif(reinterpret_cast<const std::uint8_t*>(data.constData()),
                    static_cast<std::size_t>(data.size()));
}

QImage DecodeGifFrame(const GifFrame& frame) {
    // The bytes are copied because QBuffer takes a non-const QByteArray; on a failed read,
    // QImageReader returns a null image.
    QByteArray bytes = frame.file;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    return reader.read();
}

namespace {

class CBitWriter {
public:
    void Put(unsigned code, int width) {
        // Codes are packed least significant bit first, as GIF's LZW stream expects; at most 7
        // bits stay pending, so a 9-bit code fits in the accumulator.
        m_accumulator |= code << m_bits;
        m_bits += width;
        while (m_bits >= 8) {
            m_bytes.push_back(static_cast<char>(m_accumulator & 0xFF));
            m_accumulator >>= 8;
            m_bits -= 8;
        }
    }
    QByteArray Finish() {
        // The last partial byte goes out with its high bits zero.
        if (m_bits > 0) {
            m_bytes.push_back(static_cast<char>(m_accumulator & 0xFF));
        }
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    unsigned m_accumulator = 0;
    int m_bits = 0;
};

void PutWord(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

}  // namespace

QByteArray WriteGif(int width, int height, const std::vector<QRgb>& palette,
                    const std::vector<GifWriterFrame>& frames, bool loop) {
    QByteArray out("GIF89a");
    PutWord(out, width);
    PutWord(out, height);
    out.append(static_cast<char>(0xF7));  // global table of 256 entries, 8 bits of colour
    // Background colour index and pixel aspect ratio, both 0.
    out.append('\0');
    out.append('\0');
    for (int i = 0; i < 256; ++i) {
        // Palettes shorter than 256 entries are padded with black, entries past 256 are ignored,
        // and alpha is dropped.
        const QRgb colour = i < static_cast<int>(palette.size()) ? palette[i] : 0;
        out.append(static_cast<char>(qRed(colour)));
        out.append(static_cast<char>(qGreen(colour)));
        out.append(static_cast<char>(qBlue(colour)));
    }
    if (loop) {
        // The looping application extension with a repeat count of 0, which viewers take to mean
        // repeat forever.
        out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    }
    for (const GifWriterFrame& frame : frames) {
        // A negative delay writes no control extension, so the frame carries no delay, disposal or
        // transparency.
        if (frame.delay >= 0) {
            out.append("\x21\xF9\x04", 3);
            const int transparent = frame.transparentIndex >= 0 ? 1 : 0;
            // Disposal goes in bits 2-4 and the transparency flag in bit 0.
            out.append(static_cast<char>(((frame.disposal & 7) << 2) | transparent));
            PutWord(out, frame.delay);
            out.append(static_cast<char>(frame.transparentIndex >= 0 ? frame.transparentIndex : 0));
            out.append('\0');
        }
        out.append(static_cast<char>(0x2C));
        PutWord(out, frame.left);
        PutWord(out, frame.top);
        PutWord(out, frame.width);
        PutWord(out, frame.height);
        // Packed byte 0: no local colour table and no interlacing.
        out.append('\0');
        out.append(static_cast<char>(8));  // LZW minimum code size
        constexpr unsigned kClear = 256;
        constexpr unsigned kEnd = 257;
        CBitWriter bits;
        int sinceClear = 0;
        bits.Put(kClear, 9);
        for (const std::uint8_t index : frame.indices) {
            // Each index is sent as a literal 9-bit code, so nothing is compressed; the decoder
            // adds one table entry per code after a clear, starting at 258, and clearing every 250
            // codes keeps it below 512, where codes would widen to 10 bits.
            if (sinceClear == 250) {
                bits.Put(kClear, 9);
                sinceClear = 0;
            }
            bits.Put(index, 9);
            ++sinceClear;
        }
        bits.Put(kEnd, 9);
        const QByteArray packed = bits.Finish();
        // The packed stream is cut into sub-blocks of at most 255 bytes, each preceded by its
        // count: 600 bytes become 255, 255 and 90, followed by the zero terminator.
        for (qsizetype at = 0; at < packed.size(); at += 255) {
            const qsizetype count = std::min<qsizetype>(255, packed.size() - at);
            out.append(static_cast<char>(count));
            out.append(packed.mid(at, count));
        }
        out.append('\0');
    }
    out.append(static_cast<char>(0x3B));
    return out;
}

}  // namespace tavex::platform::ui
