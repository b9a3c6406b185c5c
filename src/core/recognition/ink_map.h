#pragma once

// The ink map: one byte per working-image pixel, 1 for paper and 0 for ink, addressed with
// 1-based (x, y) from the top-left corner. Every read is bounds-checked: a position outside
// the image is failure 9, so a margin that reaches past the border cannot read stray memory.

#include <cstdint>
#include <vector>

#include "core/base/runtime_error.h"

namespace votarel {

// The blue component of the working image, row after row from the top, one byte a pixel.
struct BluePlane {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height
};

class InkMap {
public:
    InkMap() = default;
    // A pixel is ink when its blue component is at most threshold (RecogParams(0)).
    InkMap(const BluePlane& blue, int threshold);
    // All paper (for tests that draw on it).
    InkMap(int width, int height);

    int width() const { return width_; }    // PixelsPerRow
    int height() const { return height_; }  // ImageHeight

    bool isInk(long long x, long long y) const { return cells_[index(x, y)] == 0; }
    // How many pixels of row y (1-based) are ink.
    int inkInRow(long long y) const;
    void setInk(long long x, long long y, bool ink) { cells_[index(x, y)] = ink ? 0 : 1; }

private:
    std::size_t index(long long x, long long y) const {
        if (x < 1 || x > width_ || y < 1 || y > height_) raise(ErrorNumber::SubscriptOutOfRange);
        return static_cast<std::size_t>((y - 1) * width_ + (x - 1));
    }
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> cells_;
};

}  // namespace votarel
