#include "core/recognition/frame_location.h"

#include <cmath>

#include "core/base/checked_float.h"
#include "core/base/checked_int.h"
#include "core/storage/project_file.h"

namespace votarel {

namespace {

// Counts the ink pixels of a window whose ends are 16-bit numbers, as a line test reads it.
template <bool kVertical>
bool onLine(const InkMap& map, long long x, long long y, LineTestParams params) {
    if (!map.isInk(x, y)) return false;
    const long long centre = kVertical ? y : x;
    const std::int16_t low = narrowChecked<std::int16_t>(centre - params.halfWindow);
    const std::int16_t high = narrowChecked<std::int16_t>(centre + params.halfWindow);
    int count = 0;
    for (long long k = low; k <= high; ++k) count += (kVertical ? map.isInk(x, k) : map.isInk(k, y)) ? 1 : 0;
    return count > params.threshold;
}

std::int32_t round32(double value) { return toInt32(value); }

// The work arrays of the seven-point scans. They are deliberately never cleared between
// sides: a sample whose scan finds nothing keeps the coordinate an earlier scan left, and
// that stale point enters the fit.
struct WorkArrays {
    std::array<std::int32_t, 8> rowWork{};
    std::array<std::int32_t, 8> colWork{};
};

struct Sums {
    float sx = 0, sy = 0, sxx = 0, sxy = 0, d = 0;
};

Sums sumsOf(const WorkArrays& work) {
    Sums s;
    for (int i = 1; i <= 7; ++i) {
        const Int32 x = work.colWork[static_cast<std::size_t>(i)];
        const Int32 y = work.rowWork[static_cast<std::size_t>(i)];
        s.sx = toSingle(double(s.sx) + x.raw());
        s.sy = toSingle(double(s.sy) + y.raw());
        s.sxx = toSingle(double(s.sxx) + (x * x).raw());
        s.sxy = toSingle(double(s.sxy) + (x * y).raw());
    }
    s.d = toSingle(double(s.sx) * s.sx - 7.0 * s.sxx);
    return s;
}

BorderLine fitted(const Sums& s) {
    return {toSingle(divideChecked(double(s.sy) * s.sx - 7.0 * s.sxy, s.d)),
            toSingle(divideChecked(double(s.sxy) * s.sx - double(s.sy) * s.sxx, s.d))};
}

// Corner where a vertical side (line v, middle-line edge vEdge) meets a horizontal side
// (line h, fallback hEdge).
void corner(const BorderLine& v, const BorderLine& h, std::int32_t vEdge, std::int32_t hEdge, bool vMarker,
            std::int32_t& cx, std::int32_t& cy) {
    if (vMarker) {
        cx = vEdge;
        cy = h.slope != 0 ? round32(double(h.slope) * cx + h.intercept) : hEdge;
        return;
    }
    if (h.slope != 0) {
        cx = round32(divideChecked(double(v.intercept) - h.intercept, double(h.slope) - v.slope));
        cy = round32(double(h.slope) * cx + h.intercept);
    } else {
        cy = hEdge;
        cx = v.slope != 0 ? round32(divideChecked(double(cy) - v.intercept, v.slope)) : round32(v.intercept);
    }
}

std::int32_t clampToEdge(std::int32_t value, std::int32_t edge) {
    return std::llabs(static_cast<long long>(value) - edge) > 2 ? edge : value;
}

std::int16_t sideLength(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    const Int32 dx = Int32(x1) - Int32(x2);
    const Int32 dy = Int32(y1) - Int32(y2);
    return toInt16(std::sqrt(static_cast<double>((dx * dx + dy * dy).raw())));
}

}  // namespace

bool onVerticalLine(const InkMap& map, long long x, long long y, LineTestParams params) {
    return onLine<true>(map, x, y, params);
}

bool onHorizontalLine(const InkMap& map, long long x, long long y, LineTestParams params) {
    return onLine<false>(map, x, y, params);
}

FrameGeometry locateFrame(const InkMap& map, const ProjectRecord& project) {
    const auto& p = project.recogParams;
    const LineTestParams test{p.lineHalfLength, p.lineThreshold};
    const std::int32_t margin_v = p.verticalMargin, margin_h = p.horizontalMargin, overshoot = p.overshoot;
    const std::int32_t midRow = round32(map.height() / 2.0);
    const std::int32_t midCol = round32(map.width() / 2.0);
    FrameGeometry g;
    WorkArrays work;

    // 1. Outer edges along the middle lines; the first hit of each scan is the edge.
    work.rowWork[1] = midRow;
    for (long long x = (Int32(map.width()) - Int32(margin_h)).raw(); x >= midCol; --x)
        if (onVerticalLine(map, x, midRow, test)) { g.right = static_cast<std::int32_t>(x); break; }
    for (long long x = margin_h; x <= midCol; ++x)
        if (onVerticalLine(map, x, midRow, test)) { g.left = static_cast<std::int32_t>(x); break; }
    work.colWork[1] = midCol;
    for (long long y = (Int32(map.height()) - Int32(margin_v)).raw(); y >= midRow; --y)
        if (onHorizontalLine(map, midCol, y, test)) { g.bottom = static_cast<std::int32_t>(y); break; }
    for (long long y = margin_v; y <= midRow; ++y)
        if (onHorizontalLine(map, midCol, y, test)) { g.top = static_cast<std::int32_t>(y); break; }

    // 2 and 3. Seven points per side, each side fitted before the next is scanned.
    const auto sampleRow = [&](int i) { return round32((double(g.bottom) - g.top) / 8.0 * i + g.top); };
    const auto sampleCol = [&](int i) { return round32((double(g.right) - g.left) / 8.0 * i + g.left); };
    const auto slot = [](int i) { return static_cast<std::size_t>(i); };

    // Each sample scan writes its sample coordinate into its slot as it examines positions
    // and a hit into the other array's slot; a scan that finds nothing leaves that stale.
    // The direction is the side's own: a scan whose start lies past its end examines nothing.
    const auto scanSamples = [&](bool vertical, const auto& sampleAt, std::int32_t from, int step, std::int32_t to) {
        for (int i = 1; i <= 7; ++i) {
            const std::int32_t sample = sampleAt(i);
            std::int32_t& sampleSlot = vertical ? work.rowWork[slot(i)] : work.colWork[slot(i)];
            std::int32_t& hitSlot = vertical ? work.colWork[slot(i)] : work.rowWork[slot(i)];
            for (long long at = from; step < 0 ? at >= to : at <= to; at += step) {
                sampleSlot = sample;
                if (vertical ? onVerticalLine(map, at, sample, test) : onHorizontalLine(map, sample, at, test)) {
                    hitSlot = static_cast<std::int32_t>(at);
                    break;
                }
            }
        }
    };

    scanSamples(true, sampleRow, (Int32(g.right) + Int32(overshoot)).raw(), -1, midCol);
    Sums sums = sumsOf(work);
    g.lines[1] = sums.d == 0 ? BorderLine{1.0f, 0.0f} : fitted(sums);

    scanSamples(false, sampleCol, (Int32(g.bottom) + Int32(overshoot)).raw(), -1, midRow);
    sums = sumsOf(work);
    g.lines[2] = sums.d == 0 ? BorderLine{0.0f, static_cast<float>(g.bottom)} : fitted(sums);

    scanSamples(true, sampleRow, (Int32(g.left) - Int32(overshoot)).raw(), 1, midCol);
    sums = sumsOf(work);
    g.lines[3] = sums.d == 0 ? BorderLine{1.0f, 0.0f} : fitted(sums);

    scanSamples(false, sampleCol, (Int32(g.top) - Int32(overshoot)).raw(), 1, midRow);
    sums = sumsOf(work);
    // The top line follows the right line's marker, not its own D: an upright frame takes
    // the top edge as horizontal without fitting.
    g.lines[4] = g.lines[1].slope == 1.0f ? BorderLine{0.0f, static_cast<float>(g.top)} : fitted(sums);

    // 4 to 6. Corners, then the clamp to within 2 pixels of the middle-line edges.
    corner(g.lines[1], g.lines[2], g.right, g.bottom, g.lines[1].slope == 1.0f, g.cx[1], g.cy[1]);
    corner(g.lines[1], g.lines[4], g.right, g.top, g.lines[1].slope == 1.0f, g.cx[4], g.cy[4]);
    corner(g.lines[3], g.lines[2], g.left, g.bottom, g.lines[3].slope == 1.0f, g.cx[2], g.cy[2]);
    corner(g.lines[3], g.lines[4], g.left, g.top, g.lines[3].slope == 1.0f, g.cx[3], g.cy[3]);
    g.cx[1] = clampToEdge(g.cx[1], g.right);
    g.cx[4] = clampToEdge(g.cx[4], g.right);
    g.cx[2] = clampToEdge(g.cx[2], g.left);
    g.cx[3] = clampToEdge(g.cx[3], g.left);
    g.cy[1] = clampToEdge(g.cy[1], g.bottom);
    g.cy[2] = clampToEdge(g.cy[2], g.bottom);
    g.cy[3] = clampToEdge(g.cy[3], g.top);
    g.cy[4] = clampToEdge(g.cy[4], g.top);

    // 7. Size, rotation and scale.
    const Int16 sideRight = sideLength(g.cx[1], g.cy[1], g.cx[4], g.cy[4]);
    const Int16 sideBottom = sideLength(g.cx[1], g.cy[1], g.cx[2], g.cy[2]);
    const Int16 sideTop = sideLength(g.cx[3], g.cy[3], g.cx[4], g.cy[4]);
    const Int16 sideLeft = sideLength(g.cx[2], g.cy[2], g.cx[3], g.cy[3]);
    g.frameHeight = toInt16((sideLeft + sideRight).raw() / 2.0);
    g.frameWidth = toInt16((sideBottom + sideTop).raw() / 2.0);
    const Int32 drift = (Int32(g.cx[3]) - Int32(g.cx[2])) + (Int32(g.cx[4]) - Int32(g.cx[1]));
    const Int32 extent = (Int32(g.cy[1]) - Int32(g.cy[4])) + (Int32(g.cy[2]) - Int32(g.cy[3]));
    g.rotSin = divideChecked(drift.raw() / 2.0, g.frameHeight);
    g.rotCos = divideChecked(extent.raw() / 2.0, g.frameHeight);
    g.scaleY = toSingle(divideChecked(g.frameHeight, project.refHeight));
    g.scaleX = toSingle(divideChecked(g.frameWidth, project.refWidth));
    return g;
}

}  // namespace votarel
