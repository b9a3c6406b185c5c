#include "core/recognition/second_reading.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <memory>

#include "core/base/number_text.h"
#include "core/storage/project_file.h"

namespace votarel {

namespace {

using Bounds = SecondReadingBounds;

// Whole full-size pixels, from working ones (1-based, pixel centres) by the shrink's scale.
struct Scale {
    double x = 1, y = 1;
    int fullX(double workingX) const { return static_cast<int>(std::lround((workingX - 0.5) * x)); }
    int fullY(double workingY) const { return static_cast<int>(std::lround((workingY - 0.5) * y)); }
    double workingX(int full) const { return full / x + 0.5; }
    double workingY(int full) const { return full / y + 0.5; }
};

struct Rect {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    bool empty() const { return right < left || bottom < top; }
    long long area() const { return empty() ? 0 : static_cast<long long>(width()) * height(); }
};

Rect intersect(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// A piece of the scan around one box or strip: the paper level of each channel (the 90th
// percentile, so that ink and lines do not pull it down), which pixels are ink, and an
// integral image of the ink to count it over any rectangle at once.
// Asks for a row of the scan a little before it is read. The patches around the boxes are
// short pieces of many rows of a scan long gone from the cache, too short for the
// processor to see coming.
inline void prefetchRow(const std::uint8_t* row, int bytes) {
#if defined(__GNUC__) || defined(__clang__)
    for (int offset = 0; offset < bytes; offset += 64) __builtin_prefetch(row + offset);
#else
    (void)row, (void)bytes;
#endif
}

class Patch {
public:
    // Ink is counted over `wanted`; the paper level is taken over the wider `surroundings`.
    Patch(const DecodedImage& scan, const Rect& wanted, const Rect& surroundings) : scan_(scan) {
        const Rect image{0, 0, scan.width - 1, scan.height - 1};
        area_ = intersect(wanted, image);
        const Rect paperArea = intersect(surroundings, image);
        if (area_.empty() || paperArea.empty()) {
            area_ = {};
            return;
        }
        channels_ = scan.bytesPerPixel == 1 ? 1 : 3;
        const int direction = scan.blueOffset == 0 ? 1 : -1;
        for (int c = 0; c < channels_; ++c) offsets_[c] = scan.blueOffset + direction * c;
        findPaper(paperArea);
        // Ink: more than a fifth darker than the paper, in integers. Darker is always more
        // ink, so ink is every level below the first that is not.
        for (int c = 0; c < channels_; ++c) {
            const int paper = paper_[c];
            while (paper > 0 && inkBelow_[c] < 256 && inkBelow_[c] * 100 < paper * (100 - Bounds::kInkDarkerPercent))
                ++inkBelow_[c];
        }
        const int w = area_.width(), h = area_.height();
        // Left uninitialised but for the first row and column: every other cell is written
        // below, and zeroing a patch for every box costs more than filling it.
        integral_.reset(new std::int32_t[static_cast<std::size_t>(w + 1) * (h + 1)]);
        for (int x = 0; x <= w; ++x) at(x, 0) = 0;
        for (int y = 1; y <= h; ++y) at(0, y) = 0;
        switch (channels_) {
            case 1: fillIntegral<1>(); break;
            default: fillIntegral<3>(); break;
        }
    }

    const Rect& area() const { return area_; }
    bool dark() const { return paperDark_; }

    // How much darker than the paper a pixel is, in per cent, in its darkest channel; 0
    // when it is not ink. The table is made when first needed: most boxes are blank.
    int darkness(int x, int y) const {
        if (!darknessReady_) {
            for (int c = 0; c < channels_; ++c)
                for (int value = 0; value < 256; ++value)
                    darkness_[c][value] = static_cast<std::uint8_t>(value < inkBelow_[c] ? (paper_[c] - value) * 100 / paper_[c] : 0);
            darknessReady_ = true;
        }
        const std::uint8_t* p = scan_.pixels + static_cast<std::ptrdiff_t>(y) * scan_.stride +
                                static_cast<std::ptrdiff_t>(x) * scan_.bytesPerPixel;
        int best = 0;
        for (int c = 0; c < channels_; ++c) best = std::max<int>(best, darkness_[c][p[offsets_[c]]]);
        return best;
    }

    // Ink pixels in r (clipped to the patch).
    long long ink(const Rect& r) const {
        const Rect c = intersect(r, area_);
        if (c.empty()) return 0;
        const int x0 = c.left - area_.left, y0 = c.top - area_.top;
        const int x1 = c.right - area_.left + 1, y1 = c.bottom - area_.top + 1;
        return at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
    }

    // Share of r's pixels that are ink, per mille (r clipped; nothing left gives 0).
    int inkShare(const Rect& r) const {
        const long long a = intersect(r, area_).area();
        return a == 0 ? 0 : static_cast<int>(ink(r) * 1000 / a);
    }

    // Share of r's pixels plainly darker than the paper, per mille: the traces a rubbed-out
    // mark leaves, too light to be ink. Plainly: past `percent` of the paper's middle level
    // and past twice the paper's own spread, so that scanner noise never counts.
    int traceShare(const Rect& r, int percent) const {
        const Rect c = intersect(r, area_);
        if (c.empty()) return 0;
        std::array<int, 3> limit{};
        for (int ch = 0; ch < channels_; ++ch)
            limit[ch] = middle_[ch] - std::max(middle_[ch] * percent / 100, 2 * (paper_[ch] - middle_[ch]) + 2);
        long long count = 0;
        for (int y = c.top; y <= c.bottom; ++y) {
            const std::uint8_t* row = scan_.pixels + static_cast<std::ptrdiff_t>(y) * scan_.stride;
            for (int x = c.left; x <= c.right; ++x) {
                for (int ch = 0; ch < channels_; ++ch) {
                    if (row[x * scan_.bytesPerPixel + offsets_[ch]] < limit[ch]) {
                        ++count;
                        break;
                    }
                }
            }
        }
        return static_cast<int>(count * 1000 / c.area());
    }

    // Whether the scan's pixel is ink by this patch's paper (any pixel of the scan).
    bool isInk(int x, int y) const {
        const std::uint8_t* p = scan_.pixels + static_cast<std::ptrdiff_t>(y) * scan_.stride +
                                static_cast<std::ptrdiff_t>(x) * scan_.bytesPerPixel;
        for (int c = 0; c < channels_; ++c)
            if (p[offsets_[c]] < inkBelow_[c]) return true;
        return false;
    }

    // Share of r's pixels that are ink, per mille, counted pixel by pixel anywhere on the
    // scan: for a few strips around a box, cheaper than widening the patch to hold them.
    int inkShareAnywhere(const Rect& r) const {
        const Rect c = intersect(r, {0, 0, scan_.width - 1, scan_.height - 1});
        if (c.empty() || area_.empty()) return 0;
        const long long count = channels_ == 1 ? countInk<1>(c) : countInk<3>(c);
        return static_cast<int>(count * 1000 / c.area());
    }

    // Share of r's rows (clipped) that hold at least two ink pixels, per mille.
    int rowsWithInk(const Rect& r) const {
        const Rect c = intersect(r, area_);
        if (c.empty()) return 0;
        int rows = 0;
        for (int y = c.top; y <= c.bottom; ++y) rows += ink({c.left, y, c.right, y}) >= 2 ? 1 : 0;
        return rows * 1000 / c.height();
    }

    // How many separate runs of ink the rows and the columns of r meet, as most of them do:
    // the upper quartile, in tenths. Runs closer than two pixels are one.
    int strokesAcross(const Rect& r) const {
        const Rect c = intersect(r, area_);
        if (c.empty()) return 0;
        // One pass over the pixels: each row's runs as it goes, each column's in a table.
        const int w = c.width();
        std::vector<int> columnRuns(static_cast<std::size_t>(w), 0), columnGap(static_cast<std::size_t>(w), 2);
        std::vector<int> counts;
        counts.reserve(static_cast<std::size_t>(w + c.height()));
        for (int y = c.top; y <= c.bottom; ++y) {
            int runs = 0, gap = 2;
            for (int i = 0; i < w; ++i) {
                const auto column = static_cast<std::size_t>(i);
                if (isInk(c.left + i, y)) {
                    runs += gap >= 2 ? 1 : 0;
                    columnRuns[column] += columnGap[column] >= 2 ? 1 : 0;
                    gap = 0, columnGap[column] = 0;
                } else {
                    ++gap, ++columnGap[column];
                }
            }
            counts.push_back(runs * 10);
        }
        for (const int runs : columnRuns) counts.push_back(runs * 10);
        std::nth_element(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(counts.size() * 3 / 4), counts.end());
        return counts[counts.size() * 3 / 4];
    }

    // The average darkness of the ink pixels in r.
    int averageDarkness(const Rect& r) const {
        const Rect c = intersect(r, area_);
        long long sum = 0, count = 0;
        for (int y = c.top; y <= c.bottom; ++y)
            for (int x = c.left; x <= c.right; ++x)
                if (const int d = darkness(x, y); d > 0) sum += d, ++count;
        return count == 0 ? 0 : static_cast<int>(sum / count);
    }

private:
    // The ink pixels of r (on the scan), row by row as isInk tells them: the strips around
    // every box are counted this way, so the channel count is a constant here too.
    template <int Channels>
    long long countInk(const Rect& r) const {
        const int bpp = scan_.bytesPerPixel;
        const std::array<int, 3> below = inkBelow_;
        const std::array<int, 3> offsets = offsets_;
        long long count = 0;
        for (int y = r.top; y <= r.bottom; ++y) {
            const std::uint8_t* p = scan_.pixels + static_cast<std::ptrdiff_t>(y) * scan_.stride +
                                    static_cast<std::ptrdiff_t>(r.left) * bpp;
            int inRow = 0;
            for (int x = r.left; x <= r.right; ++x, p += (Channels == 1 ? 1 : bpp)) {
                bool ink = p[offsets[0]] < below[0];
                for (int c = 1; c < Channels; ++c) ink = ink || p[offsets[c]] < below[c];
                inRow += ink ? 1 : 0;
            }
            count += inRow;
        }
        return count;
    }

    // The ink pixels' running sums, row by row. The ink test is a comparison and the channel
    // count a constant: this loop and the paper's levels are most of what the second
    // reading costs.
    template <int Channels>
    void fillIntegral() {
        const int w = area_.width(), h = area_.height(), bpp = scan_.bytesPerPixel;
        const std::array<int, 3> below = inkBelow_;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* p = scan_.pixels + static_cast<std::ptrdiff_t>(area_.top + y) * scan_.stride +
                                    static_cast<std::ptrdiff_t>(area_.left) * bpp;
            if (y + 2 < h) prefetchRow(p + 2 * scan_.stride, w * bpp);
            const std::int32_t* above = integral_.get() + static_cast<std::size_t>(y) * (w + 1) + 1;
            std::int32_t* here = integral_.get() + static_cast<std::size_t>(y + 1) * (w + 1) + 1;
            std::int32_t rowSum = 0;
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* pixel = p + static_cast<std::ptrdiff_t>(x) * (Channels == 1 ? 1 : bpp);
                bool ink = pixel[offsets_[0]] < below[0];
                for (int c = 1; c < Channels; ++c) ink = ink || pixel[offsets_[c]] < below[c];
                rowSum += ink ? 1 : 0;
                here[x] = above[x] + rowSum;
            }
        }
    }

    // How often each level occurs, per channel, on every step-th pixel of every step-th row.
    // Paper is nearly one level, so counting into four tables in turn keeps successive
    // samples from waiting on the same counter.
    template <int Channels>
    void countLevels(const Rect& around, int step, std::array<std::array<int, 256>, 3>& histogram) const {
        std::array<std::array<std::array<int, 256>, Channels>, 4> tables{};
        const int bpp = scan_.bytesPerPixel;
        for (int y = around.top; y <= around.bottom; y += step) {
            const std::uint8_t* p = scan_.pixels + static_cast<std::ptrdiff_t>(y) * scan_.stride +
                                    static_cast<std::ptrdiff_t>(around.left) * bpp;
            if (y + 2 * step <= around.bottom) prefetchRow(p + 2 * step * scan_.stride, (around.right - around.left + 1) * bpp);
            int turn = 0;
            for (int x = around.left; x <= around.right; x += step, p += step * bpp, turn = (turn + 1) & 3)
                for (int c = 0; c < Channels; ++c) ++tables[turn][c][p[offsets_[c]]];
        }
        for (const auto& table : tables)
            for (int c = 0; c < Channels; ++c)
                for (int level = 0; level < 256; ++level) histogram[c][level] += table[c][level];
    }

    void findPaper(const Rect& around) {
        // Every second pixel of every second row tells the paper as well as all of them.
        const int step = around.area() > 4096 ? 2 : 1;
        std::array<std::array<int, 256>, 3> histogram{};
        const long long samples = static_cast<long long>((around.bottom - around.top) / step + 1) *
                                  ((around.right - around.left) / step + 1);
        switch (channels_) {
            case 1: countLevels<1>(around, step, histogram); break;
            default: countLevels<3>(around, step, histogram); break;
        }
        const auto percentile = [&](int c, int percent) {
            const long long rank = samples * percent / 100;
            long long seen = 0;
            int level = 0;
            while (level < 255 && seen + histogram[c][level] <= rank) seen += histogram[c][level++];
            return level;
        };
        for (int c = 0; c < channels_; ++c) {
            paper_[c] = percentile(c, 90);
            middle_[c] = percentile(c, 50);
            const int level = paper_[c];
            // Paper no lighter than a quarter of white is no paper at all.
            if (level < 64) paperDark_ = true;
        }
    }
    std::int32_t& at(int x, int y) { return integral_[static_cast<std::size_t>(y) * (area_.width() + 1) + x]; }
    std::int32_t at(int x, int y) const { return integral_[static_cast<std::size_t>(y) * (area_.width() + 1) + x]; }

    const DecodedImage& scan_;
    Rect area_;
    int channels_ = 1;
    std::array<int, 3> offsets_{};
    std::array<int, 3> paper_{};
    std::array<int, 3> middle_{};
    std::array<int, 3> inkBelow_{};  // per channel, the levels below this are ink
    mutable std::array<std::array<std::uint8_t, 256>, 3> darkness_;
    mutable bool darknessReady_ = false;
    bool paperDark_ = false;
    std::unique_ptr<std::int32_t[]> integral_;
};

// Where a box should be, in full-size pixels: the inner edges of its printed line.
struct BoxGuess {
    double left = 0, top = 0, right = 0, bottom = 0;
};

BoxLook::State stateFor(int fill, int blankBelow, int markedAbove) {
    if (fill < blankBelow) return BoxLook::State::Blank;
    if (fill > markedAbove) return BoxLook::State::Marked;
    return BoxLook::State::Uncertain;
}

// The places where a side of the printed outline may be: going outwards from inside the
// box, the first position of every run of bands of `line` pixels along the side that are
// mostly ink (the inner edge of a line, or of a mark's stroke).
struct Side {
    int edge = 0;
    int strength = 0;  // ink share of the band there, per mille
    bool found = false;
};
std::vector<Side> sideCandidates(const Patch& patch, bool vertical, int start, int end, int outward, int line, int spanLow,
                                 int spanHigh) {
    std::vector<Side> candidates;
    bool inRun = false;
    for (int edge = start;; edge += outward) {
        const int low = outward < 0 ? edge - line + 1 : edge;
        const Rect band = vertical ? Rect{low, spanLow, low + line - 1, spanHigh} : Rect{spanLow, low, spanHigh, low + line - 1};
        const int share = patch.inkShare(band);
        const bool ink = share >= 500;
        if (ink && !inRun) candidates.push_back({edge, share, true});
        inRun = ink;
        if (edge == end) return candidates;
    }
}

// Of the candidates for two opposite sides, the innermost pair when it gives the box the
// size it should have; otherwise the pair whose distance is nearest that size, as when a
// circle drawn inside the box or a line printed beside it comes first. Ties go to the pair
// nearest where the box was expected. Sides with no candidate stay where they were
// expected, not found.
std::pair<Side, Side> bestPair(const std::vector<Side>& low, const std::vector<Side>& high, int expectedLow, int expectedHigh) {
    const int expected = expectedHigh - expectedLow;
    // Mostly the innermost run on each side is the box's own line.
    if (!low.empty() && !high.empty() && std::abs((high.front().edge - low.front().edge) - expected) * 5 <= expected)
        return {low.front(), high.front()};
    std::pair<Side, Side> best{{expectedLow, 0, false}, {expectedHigh, 0, false}};
    long long bestScore = std::numeric_limits<long long>::max();
    const auto consider = [&](const Side& a, const Side& b) {
        const long long score = 1000LL * std::abs((b.edge - a.edge) - expected) + std::abs(a.edge - expectedLow) + std::abs(b.edge - expectedHigh);
        if (score < bestScore) bestScore = score, best = {a, b};
    };
    for (const Side& a : low)
        for (const Side& b : high) consider(a, b);
    if (low.empty() || high.empty()) {
        // One side hidden: the other found side with the expected size.
        for (const Side& a : low) consider(a, {a.edge + expected, 0, false});
        for (const Side& b : high) consider({b.edge - expected, 0, false}, b);
    }
    return best;
}

// With onGrid, the guess is where the box's outline is, from the printed grid of the
// ballot's other boxes, and no side is looked for: strokes over the outline cannot move it.
BoxLook lookAtBox(const DecodedImage& scan, const Scale& scale, const BoxGuess& guess, bool onGrid = false) {
    BoxLook look;
    const int l = static_cast<int>(std::lround(guess.left)), r = static_cast<int>(std::lround(guess.right));
    const int t = static_cast<int>(std::lround(guess.top)), b = static_cast<int>(std::lround(guess.bottom));
    const int size = std::min(r - l, b - t);
    look.outline = QRectF(QPointF(scale.workingX(l), scale.workingY(t)), QPointF(scale.workingX(r), scale.workingY(b)));
    if (size < 4) {
        look.weakOutline = true;
        return look;
    }
    const int line = std::max(1, size / 24);
    const int reach = static_cast<int>(std::lround(1.5 * std::max(scale.x, scale.y))) + line;
    const int pad = size / 2 + reach + 2 * line;
    // From a tenth to two fifths of the box past the outline: where strokes that leave the box
    // are seen, clear of a thick pen's edge along the outline.
    const int outside = size * 4 / 10;
    const int search = reach + 2 * line + 1;
    const Patch patch(scan, {l - search, t - search, r + search, b + search}, {l - pad, t - pad, r + pad, b + pad});
    if (patch.area().empty() || patch.dark()) {
        look.weakOutline = true;
        return look;
    }
    // Each side along the middle of its length, clear of the corners.
    const int midX0 = l + (r - l) / 5, midX1 = r - (r - l) / 5;
    const int midY0 = t + (b - t) / 5, midY1 = b - (b - t) / 5;
    // From a quarter of the box from its middle outwards, so that a box expected a little
    // off its place is still found, and a mark across the middle does not pass for a side.
    const int cx = (l + r) / 2, cy = (t + b) / 2, quarterX = (r - l) / 4, quarterY = (b - t) / 4;
    const auto [left, right] = onGrid ? std::pair<Side, Side>{{l, 1000, true}, {r, 1000, true}}
                                      : bestPair(sideCandidates(patch, true, cx - quarterX, l - reach - line, -1, line, midY0, midY1),
                                                 sideCandidates(patch, true, cx + quarterX, r + reach + line, 1, line, midY0, midY1), l, r);
    const auto [top, bottom] = onGrid ? std::pair<Side, Side>{{t, 1000, true}, {b, 1000, true}}
                                      : bestPair(sideCandidates(patch, false, cy - quarterY, t - reach - line, -1, line, midX0, midX1),
                                                 sideCandidates(patch, false, cy + quarterY, b + reach + line, 1, line, midX0, midX1), t, b);
    look.onGrid = onGrid;
    look.outlineInk = std::min({left.strength, right.strength, top.strength, bottom.strength});
    // A side hidden under a heavy mark keeps where it was expected; the outline is weak when
    // more than one side is missing or the box found is not the size expected.
    const int sidesFound = int{left.found} + int{right.found} + int{top.found} + int{bottom.found};
    // At the scan's scale a box is many pixels wide: a fifth of it, with no floor.
    const auto asExpected = [](int foundSize, int expected) { return std::abs(foundSize - expected) * 5 <= expected; };
    look.weakOutline = sidesFound < 4 || !asExpected(right.edge - left.edge, r - l) || !asExpected(bottom.edge - top.edge, b - t);
    look.outline = QRectF(QPointF(scale.workingX(left.edge), scale.workingY(top.edge)),
                          QPointF(scale.workingX(right.edge), scale.workingY(bottom.edge)));

    // The inside, clear of the edge of the printed line.
    const int found = std::min(right.edge - left.edge, bottom.edge - top.edge);
    const int inset = 1 + found / 12;
    const Rect inside{left.edge + inset, top.edge + inset, right.edge - inset, bottom.edge - inset};
    if (inside.area() < 16) {
        look.weakOutline = true;
        return look;
    }
    look.fill = patch.inkShare(inside);
    const int clear = std::max(line + 2, size / 10);  // past the printed line and a pen's edge along it
    const std::array<Rect, 4> bands = {
        Rect{left.edge - line - outside, top.edge, left.edge - line - clear, bottom.edge},
        Rect{left.edge, top.edge - line - outside, right.edge, top.edge - line - clear},
        Rect{right.edge + line + clear, top.edge, right.edge + line + outside, bottom.edge},
        Rect{left.edge, bottom.edge + line + clear, right.edge, bottom.edge + line + outside}};
    for (std::size_t side = 0; side < bands.size(); ++side) look.around[side] = patch.inkShareAnywhere(bands[side]);
    // How dark the ink is matters only where there is some, and the traces of a rubbed-out
    // mark only where there is none: each is measured only where it can matter.
    const bool someInk = look.fill >= Bounds::kBlankBelowPerMille;
    if (someInk) look.darkness = patch.averageDarkness(inside);
    // Strokes matter only where there is a mark to tell a scribble or a single stroke by.
    if (look.fill > Bounds::kMarkedAbovePerMille) look.strokes = patch.strokesAcross(inside);
    if (!someInk) look.traces = patch.traceShare(inside, Bounds::kTraceDarkerPercent);
    look.faint = look.fill >= Bounds::kBlankBelowPerMille && look.darkness < Bounds::kFaintPercent;
    look.state = stateFor(look.fill, Bounds::kBlankBelowPerMille, Bounds::kMarkedAbovePerMille);
    // What is left of a rubbed-out mark is too light to be ink but still plain to the eye.
    if (look.state == BoxLook::State::Blank && look.traces > Bounds::kTracesAbovePerMille) look.erased = true;
    // A box full of dark ink is marked even where the strokes hide its outline.
    const bool plainlyFull = look.fill >= Bounds::kFullAbovePerMille && !look.faint;
    if ((look.weakOutline && !plainlyFull) || look.faint || look.erased) look.state = BoxLook::State::Uncertain;
    return look;
}

// The write-in strip below box A, a little wider than the ink-map reading's, starting
// below box B's outline.
BoxLook lookAtStrip(const DecodedImage& scan, const Scale& scale, const BoxLook& a, const BoxLook& b) {
    BoxLook look;
    const double xa = a.outline.center().x(), ya = a.outline.center().y();
    const int left = scale.fullX(xa - 4), right = scale.fullX(xa + 4);
    const int top = std::max(scale.fullY(ya + kWriteInStripTop), scale.fullY(b.outline.bottom() + 2));
    const int bottom = scale.fullY(ya + kWriteInStripBottom);
    look.outline = QRectF(QPointF(scale.workingX(left), scale.workingY(top)), QPointF(scale.workingX(right), scale.workingY(bottom)));
    const Rect strip{left, top, right, bottom};
    const int pad = right - left;
    const Patch patch(scan, strip, {left - pad, top, right + pad, bottom});
    if (strip.area() < 16 || patch.area().empty() || patch.dark()) return look;
    look.outlineInk = 1000;
    look.fill = patch.inkShare(strip);
    if (look.fill >= Bounds::kStripBlankBelowPerMille) look.darkness = patch.averageDarkness(strip);
    look.faint = look.fill >= Bounds::kStripBlankBelowPerMille && look.darkness < Bounds::kFaintPercent;
    look.state = stateFor(look.fill, Bounds::kStripBlankBelowPerMille, Bounds::kStripWrittenAbovePerMille);
    if (look.faint) look.state = BoxLook::State::Uncertain;
    return look;
}

// Whether one stroke runs from one box of a slot through the gap into the other: ink in
// nearly every row of the gap between their outlines, within the boxes' width.
bool bridged(const DecodedImage& scan, const Scale& scale, const BoxLook& a, const BoxLook& b) {
    const QRectF& upper = a.outline.center().y() < b.outline.center().y() ? a.outline : b.outline;
    const QRectF& lower = &upper == &a.outline ? b.outline : a.outline;
    const int size = std::max(1, scale.fullX(upper.right()) - scale.fullX(upper.left()));
    const int clear = std::max(1, size / 24) + 1;  // past each printed line: the gap can be a millimetre
    const Rect gap{scale.fullX(std::min(upper.left(), lower.left())), scale.fullY(upper.bottom()) + clear,
                   scale.fullX(std::max(upper.right(), lower.right())), scale.fullY(lower.top()) - clear};
    if (gap.height() < 2 || gap.width() < 4) return false;
    const Patch patch(scan, gap, {gap.left - size, gap.top - size, gap.right + size, gap.bottom + size});
    if (patch.area().empty() || patch.dark()) return false;
    return patch.rowsWithInk(gap) >= Bounds::kBridgedRowsPerMille;
}

template <typename T>
T median(std::vector<T> values) {
    if (values.empty()) return T{};
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// A working-scale box side near the common one of the calibration: within a fifth of it, or
// 2 pixels for the small boxes where a fifth is less than a pixel's rounding.
bool nearCommonSize(int size, int common) { return std::abs(size - common) <= std::max(2, common / 5); }

// Box size and the offset from probe point to centre, from the boxes whose four borders
// were found and whose size is near the common one.
struct Calibration {
    int width = 0, height = 0;
    int offsetX = 0, offsetY = 0;
};

std::optional<Calibration> calibrate(BallotMeasurer& measurer, const ProjectRecord& project) {
    // The places a walk may come to first; a ballot has more than enough boxes in these.
    constexpr long long kMostPlaces = 200;
    std::vector<const BoxReading*> boxes;
    long long places = 0;
    for (long long pair = 1; 2 * pair - 1 <= project.rowCount && places < std::min<long long>(project.maxPersons, kMostPlaces); ++pair) {
        for (long long column = 1; column <= project.colCount && places < std::min<long long>(project.maxPersons, kMostPlaces); ++column, ++places) {
            const auto measured = guard([&] { return &measurer.boxes({pair, column}); });
            if (!measured) continue;
            boxes.push_back(&measured.value()->a);
            boxes.push_back(&measured.value()->b);
        }
    }
    std::vector<int> widths, heights;
    for (const BoxReading* box : boxes) {
        if (box->found != BoxReading::kAll) continue;
        widths.push_back(box->rightX - box->leftX);
        heights.push_back(box->botY - box->topY);
    }
    Calibration calibration;
    calibration.width = median(widths);
    calibration.height = median(heights);
    std::vector<int> offsetsX, offsetsY;
    for (const BoxReading* box : boxes) {
        if (box->found != BoxReading::kAll) continue;
        const int w = box->rightX - box->leftX, h = box->botY - box->topY;
        if (!nearCommonSize(w, calibration.width) || !nearCommonSize(h, calibration.height)) continue;
        offsetsX.push_back(box->centreX - box->probeX);
        offsetsY.push_back(box->centreY - box->probeY);
    }
    const std::size_t good = offsetsX.size();
    if (good < 2 || good * 100 < boxes.size() * Bounds::kCalibratedShare ||
        calibration.width < 3 || calibration.height < 3)
        return std::nullopt;
    calibration.offsetX = median(offsetsX);
    calibration.offsetY = median(offsetsY);
    return calibration;
}

// A page that is blank, or turned, or another form: the printed ink above and below the
// frame. The forms print their title and instructions above the frame and little below.
std::optional<ReasonKind> pageProblem(const InkMap& map, const FrameGeometry* frame) {
    long long ink = 0, above = 0, below = 0;
    const long long frameTop = frame ? std::min(frame->cy[3], frame->cy[4]) : 0;
    const long long frameBottom = frame ? std::max(frame->cy[1], frame->cy[2]) : map.height() + 1;
    for (long long y = 1; y <= map.height(); ++y) {
        const long long row = map.inkInRow(y);
        ink += row;
        if (y < frameTop) above += row;
        if (y > frameBottom) below += row;
    }
    const long long pixels = static_cast<long long>(map.width()) * map.height();
    if (ink * 1000 < pixels * 3) return ReasonKind::BlankPage;
    if (frame && below * 1000 > pixels * 2 && below > 2 * above) return ReasonKind::TurnedPage;
    return std::nullopt;
}

// What was measured in a box the reading is unsure of: its outline not found, its ink faint,
// or its ink between the bounds.
BallotReason uncertainReason(std::size_t slot, ReasonBox box, const BoxLook& look, int blankBelow = Bounds::kBlankBelowPerMille,
                             int markedAbove = Bounds::kMarkedAbovePerMille) {
    BallotReason reason{ReasonKind::BoxUncertain, static_cast<int>(slot + 1), box, ReasonMeasure::None, {}, {}};
    if (look.weakOutline) reason.measure = ReasonMeasure::InkWithoutOutline, reason.figures = {look.fill};
    else if (look.faint) reason.measure = ReasonMeasure::Faint, reason.figures = {look.darkness};
    else reason.measure = ReasonMeasure::InkBetween, reason.figures = {look.fill, blankBelow, markedAbove};
    return reason;
}

BallotReason erasureReason(std::size_t slot, ReasonBox box, const BoxLook& look) {
    BallotReason reason{ReasonKind::Erased, static_cast<int>(slot + 1), box, ReasonMeasure::None, {}, {}};
    if (look.fill < Bounds::kBlankBelowPerMille) reason.measure = ReasonMeasure::Traces, reason.figures = {look.traces};
    else reason.measure = ReasonMeasure::LighterThanOthers, reason.figures = {look.darkness};
    return reason;
}

BallotReason scribbleReason(std::size_t slot, ReasonBox box, const BoxLook& look) {
    return {ReasonKind::Scribbled, static_cast<int>(slot + 1), box, ReasonMeasure::Strokes, {look.fill, look.strokes / 10}, {}};
}

BallotReason ringReason(std::size_t slot, ReasonBox box, const BoxLook& look) {
    std::array<int, 4> sorted = look.beyond;
    std::sort(sorted.begin(), sorted.end());
    return {ReasonKind::Ringed, static_cast<int>(slot + 1), box, ReasonMeasure::RingSides, {sorted[1]}, {}};
}

// Which patch pixels of the square centred on centre (working pixels) are ink: half the
// scan's pixels under each at least.
InkPatch rawInkPatch(const DecodedImage& scan, const Scale& scale, QPointF centre) {
    InkPatch patch;
    const double span = static_cast<double>(kInkPatchSize) / kInkFine;
    const double x0 = centre.x() - span / 2.0, y0 = centre.y() - span / 2.0;
    const int l = scale.fullX(x0), t = scale.fullY(y0);
    const int r = scale.fullX(x0 + span), b = scale.fullY(y0 + span);
    // The paper from the square itself: most of it is paper, even round a heavy mark.
    const Patch area(scan, {l, t, r, b}, {l, t, r, b});
    if (area.area().empty() || area.dark()) return patch;
    // The scan's columns under each patch column, and rows under each patch row: at least one.
    std::array<std::pair<int, int>, kInkPatchSize> columns{}, rows{};
    for (int i = 0; i < kInkPatchSize; ++i) {
        const int left = scale.fullX(x0 + static_cast<double>(i) / kInkFine);
        const int top = scale.fullY(y0 + static_cast<double>(i) / kInkFine);
        columns[static_cast<std::size_t>(i)] = {
            left, std::max(left, scale.fullX(x0 + static_cast<double>(i + 1) / kInkFine) - 1)};
        rows[static_cast<std::size_t>(i)] = {
            top, std::max(top, scale.fullY(y0 + static_cast<double>(i + 1) / kInkFine) - 1)};
    }
    for (int y = 0; y < kInkPatchSize; ++y) {
        const auto [top, bottom] = rows[static_cast<std::size_t>(y)];
        std::uint64_t row = 0;
        for (int x = 0; x < kInkPatchSize; ++x) {
            const auto [left, right] = columns[static_cast<std::size_t>(x)];
            if (area.inkShare({left, top, right, bottom}) >= 500) row |= std::uint64_t{1} << x;
        }
        patch.rows[static_cast<std::size_t>(y)] = row;
    }
    return patch;
}

// The ink of the marked boxes on the walk, for telling a sheet scanned twice; none unless
// enough boxes are marked to tell it.
InkSignature inkSignatureOf(const DecodedImage& scan, const Scale& scale, const ProjectRecord& project,
                            const std::vector<SecondSlot>& walk) {
    const auto marked = [](const BoxLook& look) { return look.fill >= Bounds::kBlankBelowPerMille; };
    const auto written = [](const SecondSlot& slot) {
        return slot.strip && slot.strip->fill >= Bounds::kStripBlankBelowPerMille;
    };
    std::size_t marks = 0;
    for (const SecondSlot& slot : walk)
        if (slot.place.pair != 0)
            marks += (marked(slot.a) ? 1 : 0) + (marked(slot.b) ? 1 : 0) + (written(slot) ? 1 : 0);
    InkSignature signature;
    if (marks < kLeastMarksCompared) return signature;

    // Each box where the print puts it: the blank boxes' outlines against their places on the
    // form's layout, fitted by one affine map for the whole sheet. A box's own outline, found
    // among the strokes, may be pulled a pixel or two; the map places a rescan's boxes on
    // the same strokes to a fraction of a pixel.
    const auto designOf = [&](GridPlace place, int kind) {
        const TemplateIndex at = templateIndexOf(project, place);
        return QPointF(project.colOffsets(at.column), project.rowOffsets(kind == 0 ? at.rowA : at.rowB));
    };
    struct Seen {
        QPointF design, found;
    };
    std::vector<Seen> clean;
    std::vector<double> sides;
    for (const SecondSlot& slot : walk) {
        if (slot.place.pair == 0) continue;
        for (const int kind : {0, 1}) {
            const BoxLook& look = kind == 0 ? slot.a : slot.b;
            if (look.weakOutline || look.onGrid || marked(look)) continue;
            clean.push_back({designOf(slot.place, kind), look.outline.center()});
            sides.push_back(std::min(look.outline.width(), look.outline.height()));
        }
    }
    std::optional<std::array<double, 6>> fit;  // x' = a x + b y + c, y' = d x + e y + f
    if (clean.size() >= 4) {
        double mx = 0, my = 0, mX = 0, mY = 0;
        for (const Seen& s : clean) mx += s.design.x(), my += s.design.y(), mX += s.found.x(), mY += s.found.y();
        const auto n = static_cast<double>(clean.size());
        mx /= n, my /= n, mX /= n, mY /= n;
        double xx = 0, xy = 0, yy = 0, xX = 0, yX = 0, xY = 0, yY = 0;
        for (const Seen& s : clean) {
            const double x = s.design.x() - mx, y = s.design.y() - my;
            const double X = s.found.x() - mX, Y = s.found.y() - mY;
            xx += x * x, xy += x * y, yy += y * y, xX += x * X, yX += y * X, xY += x * Y, yY += y * Y;
        }
        // Boxes all in one row or one column leave the map open: the outlines found serve.
        const double det = xx * yy - xy * xy;
        if (det > 1e-9 * (xx * yy) && xx > 0 && yy > 0) {
            const double a = (xX * yy - yX * xy) / det, b = (yX * xx - xX * xy) / det;
            const double d = (xY * yy - yY * xy) / det, e = (yY * xx - xY * xy) / det;
            fit = std::array<double, 6>{a, b, mX - a * mx - b * my, d, e, mY - d * mx - e * my};
        }
    }
    const auto centreOf = [&](GridPlace place, int kind, const BoxLook& look) {
        if (!fit) return look.outline.center();
        const auto& f = *fit;
        const QPointF d = designOf(place, kind);
        return QPointF(f[0] * d.x() + f[1] * d.y() + f[2], f[3] * d.x() + f[4] * d.y() + f[5]);
    };
    if (sides.empty()) return signature;
    std::sort(sides.begin(), sides.end());
    const double side = sides[sides.size() / 2];

    // A blank box's patch holds the print a marked one sits in: the outline at its centre,
    // the lines of the form beside it. The other box of the slot when it is blank, otherwise
    // the first blank box of the same kind.
    const auto blankBeside = [&](std::size_t index, int kind) -> std::optional<InkPatch> {
        const SecondSlot& own = walk[index];
        const BoxLook& partner = kind == 0 ? own.b : own.a;
        if (!marked(partner)) return rawInkPatch(scan, scale, centreOf(own.place, 1 - kind, partner));
        for (const SecondSlot& slot : walk) {
            const BoxLook& look = kind == 0 ? slot.a : slot.b;
            if (slot.place.pair != 0 && !marked(look))
                return rawInkPatch(scan, scale, centreOf(slot.place, kind, look));
        }
        return std::nullopt;
    };
    // Ink farther than the reach past the box's outline is not the voter's mark.
    const double keep = (side / 2 + side * kMarkReach) * kInkFine;
    InkPatch beyond;
    for (int y = 0; y < kInkPatchSize; ++y)
        for (int x = 0; x < kInkPatchSize; ++x)
            if (std::abs(x + 0.5 - kInkPatchSize / 2.0) > keep || std::abs(y + 0.5 - kInkPatchSize / 2.0) > keep)
                beyond.rows[static_cast<std::size_t>(y)] |= std::uint64_t{1} << x;
    for (std::size_t i = 0; i < walk.size(); ++i) {
        const SecondSlot& slot = walk[i];
        if (slot.place.pair == 0) continue;
        for (const int kind : {0, 1}) {
            const BoxLook& look = kind == 0 ? slot.a : slot.b;
            if (!marked(look)) continue;
            InkPatch mark = rawInkPatch(scan, scale, centreOf(slot.place, kind, look));
            if (const auto print = blankBeside(i, kind)) mark = mark.without(print->grown());
            mark = mark.withoutStraightRuns(kStraightRunPixels).without(beyond);
            mark.box = static_cast<int>(i) * 2 + kind;
            if (mark.ink() > 0) signature.patches.push_back(mark);
        }
    }
    // A name written below box A is the voter's hand at its plainest: the middle of the strip,
    // placed as the boxes are, without the form's lines.
    for (std::size_t i = 0; i < walk.size(); ++i) {
        const SecondSlot& slot = walk[i];
        if (slot.place.pair == 0 || !written(slot)) continue;
        const QPointF strip =
            centreOf(slot.place, 0, slot.a) + QPointF(0, (kWriteInStripTop + kWriteInStripBottom) / 2.0);
        InkPatch hand = rawInkPatch(scan, scale, strip).withoutStraightRuns(kStraightRunPixels);
        hand.box = kWriteInPatch + static_cast<int>(i);
        if (hand.ink() > 0) signature.patches.push_back(hand);
    }
    return signature;
}

}  // namespace

bool BoxLook::counts() const {
    if (state == State::Marked) return true;
    if (state == State::Blank || erased) return false;
    return fill * 2 >= Bounds::kBlankBelowPerMille + Bounds::kMarkedAbovePerMille;
}

QString readingBoundsText(const RecognitionParameters& params) {
    QStringList p;
    for (const std::int16_t value : params.inFileOrder()) p.append(QString::number(value));
    using B = Bounds;
    return QStringLiteral("识读参数P(0)至P(8)：%1；第二种识读：比纸色深%2%为墨迹，墨迹占比低于%3为空白、高于%4为标记、"
                          "达到%5且不淡为满格，只比纸色深不到%6%为淡，墨色不到本票其他记号的%7%或擦痕超过%8为擦除，"
                          "方框外三边超过%9为画圈，墨迹达到%10且笔画多于本人记号（%11笔，或%12笔且墨迹达到%13）或墨迹达到%14"
                          "（且为本人记号的%15%）或达到本人其他记号的%16%或框外合计达到%17为涂改，赞成框与反对框之间%18的行有墨迹且每框一笔为一笔划过两框，"
                          "偏离其他方框的网格超过%19%时按网格重看")
        .arg(p.join(u','))
        .arg(B::kInkDarkerPercent)
        .arg(perMilleText(B::kBlankBelowPerMille), perMilleText(B::kMarkedAbovePerMille), perMilleText(B::kFullAbovePerMille))
        .arg(B::kFaintPercent)
        .arg(B::kErasedPercentOfOthers)
        .arg(perMilleText(B::kTracesAbovePerMille), perMilleText(B::kRingSidesAbovePerMille), perMilleText(B::kScribbleFillPerMille))
        .arg(B::kScribbleStrokes / 10)
        .arg(B::kScribbleStrokes / 10 - 1)
        .arg(perMilleText(B::kScribbleInkWithFewerStrokes), perMilleText(B::kScribbleInkPerMille))
        .arg(B::kScribbleInkPercentOfUsual)
        .arg(B::kScribbleInkPercentOfOthers)
        .arg(perMilleText(B::kScribbledAroundPerMille), perMilleText(B::kBridgedRowsPerMille))
        .arg(B::kOffGridPercent);
}

BoxDoubt doubtAbout(int fill, int strokes, const std::array<int, 4>& beyond, const VoterHabit& voter) {
    std::array<int, 4> sorted = beyond;
    std::sort(sorted.begin(), sorted.end());
    const int total = sorted[0] + sorted[1] + sorted[2] + sorted[3];
    if (fill >= Bounds::kScribbleFillPerMille) {
        // With the same pen, ink is stroke length: far more of it than the voter's other marks
        // hold is a mark gone over again.
        const bool longer = voter.fill > 0 && fill * 100 >= voter.fill * Bounds::kScribbleInkPercentOfOthers;
        // A box filled solid meets one stroke across: the voter's plain mark, however much ink,
        // unless it is both far more ink than their other marks and runs far past the box.
        const bool solid = strokes < 20;
        // More strokes, or far more ink, than the voter's own marks hold; a voter who fills
        // every box with zig-zags marks that way.
        const bool unlikeTheVoter =
            strokes >= voter.strokes + 10 && strokes * 100 >= voter.strokes * Bounds::kScribbleStrokesPercentOfUsual;
        const bool moreStrokes = unlikeTheVoter && (strokes >= Bounds::kScribbleStrokes ||
                                                    (strokes >= Bounds::kScribbleStrokes - 10 && fill >= Bounds::kScribbleInkWithFewerStrokes));
        const bool moreInk = fill >= std::max(Bounds::kScribbleInkPerMille, voter.fill * Bounds::kScribbleInkPercentOfUsual / 100);
        // Or strokes far past the box, as scribbling runs over.
        const bool spread = total >= Bounds::kScribbledAroundPerMille;
        if (solid ? longer && spread : longer || moreStrokes || moreInk || spread) return BoxDoubt::Scribbled;
    }
    // A ring round a box that holds no mark: ink past at least three of its sides.
    if (fill <= Bounds::kMarkedAbovePerMille && sorted[1] >= Bounds::kRingSidesAbovePerMille) return BoxDoubt::Ringed;
    return BoxDoubt::None;
}

SecondReading readSecondly(const DecodedImage& scan, const InkMap& map, BallotMeasurer* measurer,
                           const ProjectRecord& project, const Outcome<BallotVerdict>& specified) {
    SecondReading reading;
    if (const auto problem = pageProblem(map, measurer ? &measurer->frame() : nullptr)) {
        reading.reasons.push_back(ballotReason(*problem));
        return reading;
    }
    if (!measurer || !specified) {
        const RuntimeError error = specified ? RuntimeError::of(ErrorNumber::InvalidPicture) : specified.error();
        reading.reasons.push_back(unreadableReason(error));
        return reading;
    }
    const std::optional<Calibration> calibration = calibrate(*measurer, project);
    if (!calibration) {
        reading.reasons.push_back(ballotReason(ReasonKind::NotCalibrated));
        return reading;
    }

    const Scale scale{static_cast<double>(scan.width) / map.width(), static_cast<double>(scan.height) / map.height()};
    // Each axis of a box from its two borders where both were found a common distance apart,
    // otherwise from its probe point and the common offset: a border found on a line
    // printed next to the box spoils only its own axis.
    // The other box of the slot lies straight above or below: where this box's borders
    // across were not found, the partner's, moved by the difference of their probe points,
    // place it better than the probe point alone.
    const auto guessOf = [&](const BoxReading& box, const BoxReading& partner) {
        const auto acrossFound = [&](const BoxReading& b) {
            return (b.found & BoxReading::kLeft) && (b.found & BoxReading::kRight) && nearCommonSize(b.rightX - b.leftX, calibration->width);
        };
        const bool down = (box.found & BoxReading::kTop) && (box.found & BoxReading::kBottom) &&
                          nearCommonSize(box.botY - box.topY, calibration->height);
        const double cx = box.probeX + calibration->offsetX, cy = box.probeY + calibration->offsetY;
        double left = cx - calibration->width / 2.0, right = cx + calibration->width / 2.0;
        if (acrossFound(box)) {
            left = box.leftX, right = box.rightX;
        } else if (acrossFound(partner)) {
            left = partner.leftX + (box.probeX - partner.probeX), right = partner.rightX + (box.probeX - partner.probeX);
        }
        const double top = down ? box.topY : cy - calibration->height / 2.0;
        const double bottom = down ? box.botY : cy + calibration->height / 2.0;
        return BoxGuess{(left - 0.5) * scale.x, (top - 0.5) * scale.y, (right - 0.5) * scale.x, (bottom - 0.5) * scale.y};
    };
    std::map<GridPlace, std::pair<BoxLook, BoxLook>> looks;
    std::map<GridPlace, BoxLook> strips;
    const auto lookAt = [&](GridPlace place) -> const std::pair<BoxLook, BoxLook>& {
        auto found = looks.find(place);
        if (found != looks.end()) return found->second;
        const BallotMeasurer::Boxes& boxes = measurer->boxes(place);
        return looks.emplace(place, std::pair{lookAtBox(scan, scale, guessOf(boxes.a, boxes.b)), lookAtBox(scan, scale, guessOf(boxes.b, boxes.a))})
            .first->second;
    };
    const auto slotLook = [&](GridPlace place) {
        const auto& [a, b] = lookAt(place);
        return SlotLook{a.counts(), b.counts()};
    };
    // Here the strip's own bounds decide whether it was written in.
    const std::function<bool(GridPlace)> strip = [&](GridPlace place) {
        const auto& [a, b] = lookAt(place);
        const BoxLook& s = strips.emplace(place, lookAtStrip(scan, scale, a, b)).first->second;
        return s.state == BoxLook::State::Marked ||
               (s.state == BoxLook::State::Uncertain && s.fill * 2 >= Bounds::kStripBlankBelowPerMille + Bounds::kStripWrittenAbovePerMille);
    };
    // A mark much lighter than the voter's other marks may be an erasure. Lightness, not the
    // amount of ink: the same voter's strokes differ in width from box to box. Erasures
    // change the walk, and the walk may come to boxes not looked at yet, so the two go on
    // in turn until no new box is looked at.
    const auto markErasures = [&] {
        std::vector<int> darknesses;
        for (const auto& [place, pair] : looks)
            for (const BoxLook* box : {&pair.first, &pair.second})
                if (box->state == BoxLook::State::Marked) darknesses.push_back(box->darkness);
        const int usual = darknesses.size() >= 2 ? median(darknesses) : 0;
        for (auto& [place, pair] : looks) {
            for (BoxLook* box : {&pair.first, &pair.second}) {
                if (box->fill < Bounds::kBlankBelowPerMille || usual == 0) continue;
                if (box->darkness * 100 < usual * Bounds::kErasedPercentOfOthers) {
                    box->erased = true;
                    box->state = BoxLook::State::Uncertain;
                }
            }
        }
    };
    // Heavy strokes along a box can pass for its printed outline and move it. The boxes are
    // printed on a grid: where a box with ink inside lies off the line through its blank
    // neighbours (the same kind of box in the same row pair, and in the same column), it is
    // looked at again where the grid puts it.
    std::set<std::pair<GridPlace, int>> regridded;
    const auto regrid = [&] {
        struct Clean {
            GridPlace place;
            QPointF centre;  // full-size pixels
        };
        std::array<std::vector<Clean>, 2> clean;
        std::vector<int> widths, heights;
        for (const auto& [place, pair] : looks)
            for (int box = 0; box < 2; ++box) {
                const BoxLook& look = box == 0 ? pair.first : pair.second;
                if (look.weakOutline || look.onGrid || look.fill >= Bounds::kBlankBelowPerMille) continue;
                const QPointF centre((look.outline.center().x() - 0.5) * scale.x, (look.outline.center().y() - 0.5) * scale.y);
                clean[static_cast<std::size_t>(box)].push_back({place, centre});
                widths.push_back(static_cast<int>(std::lround(look.outline.width() * scale.x)));
                heights.push_back(static_cast<int>(std::lround(look.outline.height() * scale.y)));
            }
        if (widths.size() < 4) return false;
        const double width = median(widths), height = median(heights);
        // Along a row (same pair) or a column: the line through the two nearest clean boxes, or
        // the one there is.
        const auto predict = [&](int box, GridPlace place, bool alongRow) -> std::optional<double> {
            std::vector<const Clean*> mates;
            for (const Clean& c : clean[static_cast<std::size_t>(box)])
                if (alongRow ? c.place.pair == place.pair : c.place.column == place.column) mates.push_back(&c);
            const auto key = [&](const Clean* c) { return std::abs(alongRow ? c->place.column - place.column : c->place.pair - place.pair); };
            std::sort(mates.begin(), mates.end(), [&](const Clean* a, const Clean* b) { return key(a) < key(b); });
            if (mates.empty()) return std::nullopt;
            // One clean neighbour: the grid's turn over one step is well inside the bound.
            if (mates.size() == 1) return alongRow ? mates[0]->centre.y() : mates[0]->centre.x();
            const Clean& p = *mates[0];
            const Clean& q = *mates[1];
            const double pAt = alongRow ? static_cast<double>(p.place.column) : static_cast<double>(p.place.pair);
            const double qAt = alongRow ? static_cast<double>(q.place.column) : static_cast<double>(q.place.pair);
            const double at = alongRow ? static_cast<double>(place.column) : static_cast<double>(place.pair);
            const double pv = alongRow ? p.centre.y() : p.centre.x(), qv = alongRow ? q.centre.y() : q.centre.x();
            if (pAt == qAt) return std::nullopt;
            return pv + (qv - pv) * (at - pAt) / (qAt - pAt);
        };
        bool changed = false;
        for (auto& [place, pair] : looks)
            for (int box = 0; box < 2; ++box) {
                BoxLook& look = box == 0 ? pair.first : pair.second;
                if (look.onGrid || (!look.weakOutline && look.fill < Bounds::kBlankBelowPerMille)) continue;
                if (regridded.contains({place, box})) continue;
                const auto y = predict(box, place, true), x = predict(box, place, false);
                if (!x || !y) continue;
                const double foundX = (look.outline.center().x() - 0.5) * scale.x, foundY = (look.outline.center().y() - 0.5) * scale.y;
                const double off = std::max(std::abs(foundX - *x) / width, std::abs(foundY - *y) / height);
                const double foundSize = std::min(look.outline.width() * scale.x / width, look.outline.height() * scale.y / height);
                if (!look.weakOutline && off <= Bounds::kOffGridPercent / 100.0 && foundSize >= 1 - Bounds::kOffGridPercent / 100.0) continue;
                regridded.insert({place, box});
                look = lookAtBox(scan, scale, {*x - width / 2, *y - height / 2, *x + width / 2, *y + height / 2}, true);
                changed = true;
            }
        return changed;
    };

    // Marks a person must judge: a box scribbled over or ringed, told by the ink just outside
    // it against what the same side of the ballot's other boxes of its kind (A or B) holds,
    // and one stroke through both boxes of a slot.
    std::map<GridPlace, bool> bridges;
    const auto markDoubtful = [&] {
        std::array<std::array<std::vector<int>, 4>, 2> sides;
        for (const auto& [place, pair] : looks)
            for (int box = 0; box < 2; ++box)
                for (std::size_t side = 0; side < 4; ++side)
                    sides[static_cast<std::size_t>(box)][side].push_back((box == 0 ? pair.first : pair.second).around[side]);
        std::array<std::array<int, 4>, 2> usual{};
        for (std::size_t box = 0; box < 2; ++box)
            for (std::size_t side = 0; side < 4; ++side) usual[box][side] = median(sides[box][side]);
        // The voter's own way of marking: how many strokes and how much ink their other marks
        // hold. A box is never its own yardstick.
        std::vector<const BoxLook*> marked;
        for (const auto& [place, pair] : looks)
            for (const BoxLook* box : {&pair.first, &pair.second})
                if (box->state == BoxLook::State::Marked) marked.push_back(box);
        const auto voterBeside = [&](const BoxLook& look) {
            std::vector<int> strokes, fills;
            for (const BoxLook* other : marked)
                if (other != &look) strokes.push_back(other->strokes), fills.push_back(other->fill);
            return strokes.size() >= Bounds::kMarksToKnowAVoter ? VoterHabit{median(strokes), median(fills)} : VoterHabit{};
        };
        for (auto& [place, pair] : looks) {
            for (std::size_t box = 0; box < 2; ++box) {
                BoxLook& look = box == 0 ? pair.first : pair.second;
                for (std::size_t side = 0; side < 4; ++side) look.beyond[side] = std::max(0, look.around[side] - usual[box][side]);
                const BoxDoubt doubt = doubtAbout(look.fill, look.strokes, look.beyond, voterBeside(look));
                look.scribbled = look.scribbled || doubt == BoxDoubt::Scribbled;
                look.ringed = look.ringed || doubt == BoxDoubt::Ringed;
                if (look.scribbled || look.ringed) look.state = BoxLook::State::Uncertain;
            }
            if (!bridges.contains(place)) {
                // Both boxes crossed by one stroke each: not a box reached only by the end of a
                // stroke that runs past the other's outline, nor crosses in both boxes (a void
                // vote) whose ends run into the gap, which are the voter's plain marks.
                const bool inked = pair.first.fill > Bounds::kMarkedAbovePerMille && pair.second.fill > Bounds::kMarkedAbovePerMille &&
                                   std::max(pair.first.strokes, pair.second.strokes) <= Bounds::kThroughStrokes;
                bridges[place] = inked && bridged(scan, scale, pair.first, pair.second);
                if (bridges[place]) pair.first.state = pair.second.state = BoxLook::State::Uncertain;
            }
        }
    };
    Outcome<std::vector<WalkedSlot>> walked = RuntimeError::of(ErrorNumber::InvalidCall);
    for (std::size_t looked = 0;;) {
        walked = guard([&] { return walkSlotsByHandwriting(project, slotLook, strip); });
        if (!walked) {
            reading.reasons.push_back(unreadableReason(walked.error()));
            return reading;
        }
        const bool moved = regrid();
        if (looks.size() == looked && !moved) break;
        looked = looks.size();
        markErasures();
        markDoubtful();
    }

    const BallotVerdict& first = specified.value();
    reading.certain = true;
    for (std::size_t i = 0; i < walked.value().size(); ++i) {
        const WalkedSlot& w = walked.value()[i];
        SecondSlot slot;
        slot.place = w.place;
        SlotVerdict verdict{w.code};
        if (w.place.pair != 0) {
            const auto& [a, b] = looks.at(w.place);
            slot.a = a, slot.b = b;
            if (const auto s = strips.find(w.place); s != strips.end()) slot.strip = s->second;
            verdict.xa = static_cast<std::int16_t>(std::lround(a.outline.center().x()));
            verdict.ya = static_cast<std::int16_t>(std::lround(a.outline.center().y()));
            verdict.xb = static_cast<std::int16_t>(std::lround(b.outline.center().x()));
            verdict.yb = static_cast<std::int16_t>(std::lround(b.outline.center().y()));
            slot.bridged = bridges[w.place];
            // Each reason says what was measured, so that the reviewer sees why it asks.
            std::vector<BallotReason>& reasons = reading.reasons;
            if (slot.bridged) reasons.push_back({ReasonKind::Bridged, static_cast<int>(i + 1), ReasonBox::None, ReasonMeasure::None, {}, {}});
            else if (a.scribbled) reasons.push_back(scribbleReason(i, ReasonBox::A, a));
            else if (b.scribbled) reasons.push_back(scribbleReason(i, ReasonBox::B, b));
            else if (a.ringed) reasons.push_back(ringReason(i, ReasonBox::A, a));
            else if (b.ringed) reasons.push_back(ringReason(i, ReasonBox::B, b));
            else if (a.erased) reasons.push_back(erasureReason(i, ReasonBox::A, a));
            else if (b.erased) reasons.push_back(erasureReason(i, ReasonBox::B, b));
            else if (a.state == BoxLook::State::Uncertain) reasons.push_back(uncertainReason(i, ReasonBox::A, a));
            else if (b.state == BoxLook::State::Uncertain) reasons.push_back(uncertainReason(i, ReasonBox::B, b));
            reading.certain = reading.certain && a.state != BoxLook::State::Uncertain && b.state != BoxLook::State::Uncertain &&
                              !(slot.strip && slot.strip->state == BoxLook::State::Uncertain);
            if (slot.strip && slot.strip->state == BoxLook::State::Uncertain)
                reasons.push_back(uncertainReason(i, ReasonBox::Strip, *slot.strip, Bounds::kStripBlankBelowPerMille,
                                                  Bounds::kStripWrittenAbovePerMille));
        }
        const int before = i < first.bySlot.size() ? first.bySlot[i].code : kNoVote;
        if (before != w.code)
            reading.reasons.push_back({ReasonKind::ReadingsDisagree, static_cast<int>(i + 1), ReasonBox::None, ReasonMeasure::None, {before, w.code}, {}});
        reading.bySlot.push_back(slot);
        reading.verdict.bySlot.push_back(verdict);
    }
    reading.signature = inkSignatureOf(scan, scale, project, reading.bySlot);
    return reading;
}

}  // namespace votarel
