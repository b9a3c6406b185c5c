/*
 * Thresholds a blue plane into paper and ink cells, or starts all paper, and counts ink by row.
 */
#include "core/recognition/ink_map.h"

namespace votarel {

InkMap::InkMap(const BluePlane& blue, int threshold)
    : width_(blue.width), height_(blue.height), cells_(blue.pixels.size()) {
    const std::uint8_t* source = blue.pixels.data();
    std::uint8_t* target = cells_.data();
    for (std::size_t i = 0; i < cells_.size(); ++i) target[i] = source[i] > threshold ? 1 : 0;
}

int InkMap::inkInRow(long long y) const {
    // One checked lookup covers the row: y outside 1 to height_ raises before any cell is read.
    const std::uint8_t* row = cells_.data() + index(1, y);
    int ink = 0;
    for (int x = 0; x < width_; ++x) ink += row[x] == 0 ? 1 : 0;
    return ink;
}

// Widening width first keeps the product out of int arithmetic.
InkMap::InkMap(int width, int height)
    : width_(width), height_(height), cells_(static_cast<std::size_t>(width) * height, 1) {}

}  // namespace votarel
