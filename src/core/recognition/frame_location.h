#pragma once

// Finds the printed frame of a ballot on its ink map: one edge per side along the middle
// row and column, a least-squares line per side through seven sample points, the four
// corners (clamped to within 2 pixels of the middle-line edges), and from them the frame's
// size, the scale from template units to pixels and the rotation.

#include <array>
#include <cstdint>

#include "core/recognition/ink_map.h"

namespace votarel {

struct ProjectRecord;

// The line-test parameters: a pixel is on a line when it is ink and its window of
// 2 * halfWindow + 1 pixels along the line holds more than threshold ink pixels.
struct LineTestParams {
    int halfWindow = 0;  // RecogParams(6)
    int threshold = 0;   // RecogParams(7)
};

bool onVerticalLine(const InkMap& map, long long x, long long y, LineTestParams params);
bool onHorizontalLine(const InkMap& map, long long x, long long y, LineTestParams params);

struct BorderLine {
    float slope = 0;  // y = slope * x + intercept; slope 1 with intercept 0 marks an unfitted vertical
    float intercept = 0;
};

struct FrameGeometry {
    // Middle-line edges; 0 where no line was found.
    std::int32_t right = 0, bottom = 0, left = 0, top = 0;
    std::array<BorderLine, 5> lines{};  // 1 right, 2 bottom, 3 left, 4 top
    // Corners 1 bottom-right, 2 bottom-left, 3 top-left, 4 top-right; index 0 unused.
    std::array<std::int32_t, 5> cx{}, cy{};
    std::int16_t frameWidth = 0, frameHeight = 0;
    double rotSin = 0, rotCos = 0;
    float scaleX = 0, scaleY = 0;
};

// Raises on a failure (an index outside the ink map, overflow, division by zero).
FrameGeometry locateFrame(const InkMap& map, const ProjectRecord& project);

}  // namespace votarel
