#pragma once

// The plain kinds of BMP that scanners write, read straight from the file's bytes: 1, 4 and
// 8 bits with a palette, 24 and 32 bits, bottom-up or top-down, uncompressed; and 4- and
// 8-bit run-length coded rows, expanded to one byte a pixel. A scan of 24 or 32 bits is used
// where it lies in the file; the others are spread out once, to one byte a pixel when the
// palette is grey. Every other kind (16 bits, unusual masks or headers, top-down run-length
// codes) and every damaged header are left to Qt's reader, so that odd files are read, or
// refused, exactly as before.

#include <QRgb>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace votarel {

struct BitmapLayout {
    int width = 0;
    int height = 0;  // rows, whichever way they run
    bool topDown = false;
    int bitsPerPixel = 0;
    std::size_t dataOffset = 0;  // where the first row stored in the file begins
    std::size_t rowBytes = 0;    // a stored row with its padding to four bytes
    int paletteSize = 0;
    std::array<QRgb, 256> palette{};
    bool runLengths = false;     // the rows are run-length coded (4 or 8 bits)

    // The file holds every row the header promises.
    bool complete(std::size_t fileSize) const;
};

// The layout of a plain bitmap whose header and palette are whole, or nothing when the file
// is of another kind or its header is damaged.
std::optional<BitmapLayout> plainBitmapLayout(const std::uint8_t* bytes, std::size_t size);

// Expands the run-length coded rows of a layout with runLengths into width x height bytes
// at `out`, one pixel value a byte, top row first (values past the palette read as black,
// as for plain bitmaps). Codes that jump over pixels, end a row or the picture before its
// last pixel, or run past a row's end leave pixels that nobody wrote: Damaged. Codes that
// fill the rows until the file ends with rows still unwritten: CutOff. `out` is undefined
// unless Expanded.
enum class RunLengthRows { Expanded, Damaged, CutOff };
RunLengthRows expandRunLengths(const BitmapLayout& layout, const std::uint8_t* bytes, std::size_t size,
                               std::uint8_t* out);

// The colours of a palette bitmap's pixel values, indices the palette does not reach read
// as black, the way Qt's conversion to 32-bit colour reads them.
std::array<QRgb, 256> paletteColours(const BitmapLayout& layout);

}  // namespace votarel
