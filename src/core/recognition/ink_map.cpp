#include "core/recognition/ink_map.h"

namespace votarel {

InkMap::InkMap(const BluePlane& blue, int threshold)
    : width_(blue.width), height_(blue.height), cells_(blue.pixels.size()) {
    const std::uint8_t* source = blue.pixels.data();
    std::uint8_t* target = cells_.data();
    for (std::size_t i = 0; i < cells_.size(); ++i) target[i] = source[i] > threshold ? 1 : 0;
}

InkMap::InkMap(int width, int height)
    : width_(width), height_(height), cells_(static_cast<std::size_t>(width) * height, 1) {}

}  // namespace votarel
