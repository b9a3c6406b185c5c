#include "core/recognition/ink_signature.h"

#include <algorithm>
#include <bit>
#include <climits>

namespace votarel {

namespace {

std::uint64_t& rowOf(InkPatch& patch, int y) { return patch.rows[static_cast<std::size_t>(y)]; }
std::uint64_t rowOf(const InkPatch& patch, int y) { return patch.rows[static_cast<std::size_t>(y)]; }
bool inkAt(const InkPatch& patch, int x, int y) { return (rowOf(patch, y) >> x) & 1U; }

// Ink of a farther than a pixel from any ink of b.
int farInk(const InkPatch& a, const InkPatch& b) {
    const InkPatch near = b.grown();
    int far = 0;
    for (int y = 0; y < kInkPatchSize; ++y) far += std::popcount(rowOf(a, y) & ~rowOf(near, y));
    return far;
}

// Ink of a's patches farther than a pixel from b's patch of the same box, all of it where b
// has no such patch; the sum stops growing box by box once it passes most.
long long farInk(const InkSignature& a, const InkSignature& b, long long most = LLONG_MAX) {
    long long far = 0;
    for (const InkPatch& patch : a.patches) {
        const auto other =
            std::find_if(b.patches.begin(), b.patches.end(), [&](const InkPatch& p) { return p.box == patch.box; });
        far += other == b.patches.end() ? patch.ink() : farInk(patch, *other);
        if (far > most) break;
    }
    return far;
}

// The patch with the ink along each column laid along a row, and the reverse.
InkPatch transposed(const InkPatch& patch) {
    InkPatch result;
    result.box = patch.box;
    for (int y = 0; y < kInkPatchSize; ++y)
        for (int x = 0; x < kInkPatchSize; ++x)
            if (inkAt(patch, x, y)) rowOf(result, x) |= std::uint64_t{1} << y;
    return result;
}

// The runs along the rows at least length long.
InkPatch runsAlongRows(const InkPatch& patch, int length) {
    InkPatch runs;
    for (int y = 0; y < kInkPatchSize; ++y)
        for (int x = 0; x < kInkPatchSize;) {
            int end = x;
            while (end < kInkPatchSize && inkAt(patch, end, y)) ++end;
            if (end - x >= length)
                for (int i = x; i < end; ++i) rowOf(runs, y) |= std::uint64_t{1} << i;
            x = std::max(end, x + 1);
        }
    return runs;
}

}  // namespace

int InkPatch::ink() const {
    int count = 0;
    for (const std::uint64_t row : rows) count += std::popcount(row);
    return count;
}

InkPatch InkPatch::grown(int n) const {
    InkPatch result = *this;
    for (int step = 0; step < n; ++step) {
        InkPatch next;
        next.box = box;
        for (int y = 0; y < kInkPatchSize; ++y) {
            std::uint64_t across = 0;
            for (int from = std::max(y - 1, 0); from <= std::min(y + 1, kInkPatchSize - 1); ++from)
                across |= rowOf(result, from);
            rowOf(next, y) = across | (across << 1) | (across >> 1);
        }
        result = next;
    }
    return result;
}

InkPatch InkPatch::without(const InkPatch& other) const {
    InkPatch result = *this;
    for (int y = 0; y < kInkPatchSize; ++y) rowOf(result, y) &= ~rowOf(other, y);
    return result;
}

InkPatch InkPatch::withoutStraightRuns(int length) const {
    // Along each row, then down each column (along the rows of the patch turned over).
    return without(runsAlongRows(*this, length)).without(transposed(runsAlongRows(transposed(*this), length)));
}

int InkSignature::ink() const {
    int count = 0;
    for (const InkPatch& patch : patches) count += patch.ink();
    return count;
}

bool InkSignature::comparable() const { return patches.size() >= kLeastMarksCompared && ink() > 0; }

int inkLikeness(const InkSignature& a, const InkSignature& b) {
    if (!a.comparable() || !b.comparable()) return 0;
    const long long inkA = a.ink(), inkB = b.ink();
    const long long farA = farInk(a, b), farB = farInk(b, a);
    return static_cast<int>(1000 - std::max(farA * 1000 / inkA, farB * 1000 / inkB));
}

bool oneSheet(const InkSignature& a, const InkSignature& b) {
    if (!a.comparable() || !b.comparable()) return false;
    // The ink either may hold far from the other's and still be its sheet.
    const long long allowedA = a.ink() * static_cast<long long>(1000 - kSameSheetPerMille) / 1000;
    const long long allowedB = b.ink() * static_cast<long long>(1000 - kSameSheetPerMille) / 1000;
    return farInk(a, b, allowedA) <= allowedA && farInk(b, a, allowedB) <= allowedB;
}

}  // namespace votarel
