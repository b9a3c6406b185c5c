#include "core/recognition/bitmap_file.h"

#include <QColor>
#include <QtEndian>
#include <algorithm>
#include <limits>

namespace votarel {

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeader = 40, kInfoHeaderV4 = 108, kInfoHeaderV5 = 124;
constexpr std::uint32_t kUncompressed = 0, kRunLengths8 = 1, kRunLengths4 = 2, kBitFields = 3;

}  // namespace

bool BitmapLayout::complete(std::size_t fileSize) const {
    return fileSize >= dataOffset && (fileSize - dataOffset) / rowBytes >= static_cast<std::size_t>(height);
}

std::optional<BitmapLayout> plainBitmapLayout(const std::uint8_t* bytes, std::size_t size) {
    if (size < kFileHeaderBytes + kInfoHeader || bytes[0] != 'B' || bytes[1] != 'M') return std::nullopt;
    const std::uint32_t dataOffset = qFromLittleEndian<quint32>(bytes + 10);
    const std::uint32_t headerSize = qFromLittleEndian<quint32>(bytes + 14);
    if (headerSize != kInfoHeader && headerSize != kInfoHeaderV4 && headerSize != kInfoHeaderV5) return std::nullopt;
    const qint32 width = qFromLittleEndian<qint32>(bytes + 18);
    const qint32 height = qFromLittleEndian<qint32>(bytes + 22);
    const quint16 planes = qFromLittleEndian<quint16>(bytes + 26);
    const quint16 bits = qFromLittleEndian<quint16>(bytes + 28);
    const std::uint32_t compression = qFromLittleEndian<quint32>(bytes + 30);
    const std::uint32_t coloursUsed = qFromLittleEndian<quint32>(bytes + 46);
    if (planes != 1 || width <= 0 || height == 0 || height == std::numeric_limits<qint32>::min()) return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;

    // After the 40-byte header come the colour masks (always in a version 4 or 5 header),
    // then the palette.
    std::size_t position = kFileHeaderBytes + kInfoHeader;
    const bool masks = headerSize >= kInfoHeaderV4 || compression == kBitFields;
    if (compression == kBitFields) {
        // Only the masks that say what plain 32-bit pixels say anyway.
        if (bits != 32 || size < position + 12) return std::nullopt;
        if (qFromLittleEndian<quint32>(bytes + position) != 0x00FF0000u ||
            qFromLittleEndian<quint32>(bytes + position + 4) != 0x0000FF00u ||
            qFromLittleEndian<quint32>(bytes + position + 8) != 0x000000FFu)
            return std::nullopt;
    } else if (compression == kRunLengths8 || compression == kRunLengths4) {
        // Run-length coded rows are stored bottom-up, 8 or 4 bits to the value.
        if (bits != (compression == kRunLengths8 ? 8 : 4) || height < 0) return std::nullopt;
    } else if (compression != kUncompressed) {
        return std::nullopt;
    }
    if (masks) position = headerSize >= kInfoHeaderV4 ? kFileHeaderBytes + headerSize : position + 12;
    if (headerSize == kInfoHeaderV5 && (size < position || qFromLittleEndian<quint32>(bytes + position - 4) != 0))
        return std::nullopt;

    BitmapLayout layout;
    layout.width = width;
    layout.height = height < 0 ? -height : height;
    layout.topDown = height < 0;
    layout.bitsPerPixel = bits;
    layout.rowBytes = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    if (bits <= 8) {
        const std::uint32_t entries = coloursUsed != 0 ? coloursUsed : 1u << bits;
        // A two-colour bitmap with another palette size is read by Qt's own rules.
        if (entries > 256 || (bits == 1 && entries != 2)) return std::nullopt;
        if (size <= position + entries * 4) return std::nullopt;
        for (std::uint32_t i = 0; i < entries; ++i, position += 4)
            layout.palette[i] = qRgb(bytes[position + 2], bytes[position + 1], bytes[position]);
        layout.paletteSize = static_cast<int>(entries);
    }
    // An offset pointing back into the headers is not believed: the rows follow them.
    layout.dataOffset = std::max<std::size_t>(dataOffset, position);
    layout.runLengths = compression == kRunLengths8 || compression == kRunLengths4;
    // Where coded rows would start is a matter of reading rules: Qt's reader decides.
    if (layout.runLengths && dataOffset < position) return std::nullopt;
    return layout;
}

RunLengthRows expandRunLengths(const BitmapLayout& layout, const std::uint8_t* bytes, std::size_t size,
                               std::uint8_t* out) {
    const bool nibbles = layout.bitsPerPixel == 4;
    const auto width = static_cast<std::size_t>(layout.width);
    std::size_t at = layout.dataOffset;
    for (int y = 0; y < layout.height; ++y) {
        // The first coded row is the bottom one.
        std::uint8_t* row = out + static_cast<std::size_t>(layout.height - 1 - y) * width;
        const bool last = y == layout.height - 1;
        std::size_t x = 0;
        for (;;) {
            if (at > size || size - at < 2)  // the file ends: whole only after the last pixel
                return last && x == width ? RunLengthRows::Expanded : RunLengthRows::CutOff;
            const unsigned count = bytes[at], value = bytes[at + 1];
            at += 2;
            if (count > 0) {  // a run: one value, or two taking turns
                if (x + count > width) return RunLengthRows::Damaged;
                const unsigned first = nibbles ? value >> 4 : value, second = nibbles ? value & 15u : value;
                for (unsigned k = 0; k < count; ++k) row[x + k] = static_cast<std::uint8_t>(k % 2 == 0 ? first : second);
                x += count;
            } else if (value == 0 || value == 1) {  // the end of a row, or of the picture
                if (x != width || (value == 1 && !last)) return RunLengthRows::Damaged;
                // After the last row's end comes the picture's end, or the end of the file.
                if (value == 0 && last && size - at >= 2 && (bytes[at] != 0 || bytes[at + 1] != 1))
                    return RunLengthRows::Damaged;
                break;
            } else if (value == 2) {  // a jump over pixels nobody wrote
                return RunLengthRows::Damaged;
            } else {  // `value` values stored as they are, padded to two bytes
                const std::size_t stored = nibbles ? (value + 1) / 2 : value;
                if (x + value > width) return RunLengthRows::Damaged;
                if (size - at < stored + stored % 2) return RunLengthRows::CutOff;
                for (unsigned k = 0; k < value; ++k) {
                    const unsigned v = nibbles ? (k % 2 == 0 ? bytes[at + k / 2] >> 4 : bytes[at + k / 2] & 15u) : bytes[at + k];
                    row[x + k] = static_cast<std::uint8_t>(v);
                }
                x += value;
                at += stored + stored % 2;
            }
        }
    }
    return RunLengthRows::Expanded;
}

std::array<QRgb, 256> paletteColours(const BitmapLayout& layout) {
    std::array<QRgb, 256> colours;
    colours.fill(qRgb(0, 0, 0));
    for (int i = 0; i < layout.paletteSize; ++i) colours[static_cast<std::size_t>(i)] = layout.palette[static_cast<std::size_t>(i)];
    return colours;
}

}  // namespace votarel
