#include "core/recognition/ink_signature.h"

#include <algorithm>
#include <bit>
#include <climits>

// Counting a word's bits is one instruction (POPCNT) on nearly every x86-64 made since
// 2008 and a longer sum without it; the program is built for every x86-64, so the counting
// loops are made both ways and the processor's own is chosen when the program starts.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VOTAREL_COUNTS_BITS __attribute__((target_clones("popcnt", "default")))
#else
#define VOTAREL_COUNTS_BITS
#endif

namespace votarel {

namespace {

std::uint64_t& rowOf(InkPatch& patch, int y) { return patch.rows[static_cast<std::size_t>(y)]; }
std::uint64_t rowOf(const InkPatch& patch, int y) { return patch.rows[static_cast<std::size_t>(y)]; }
bool inkAt(const InkPatch& patch, int x, int y) { return (rowOf(patch, y) >> x) & 1U; }

// Made both ways only here, where no other file calls it: not every compiler links a
// function made both ways from another file.
VOTAREL_COUNTS_BITS int inkOf(const InkPatch& patch) {
    int count = 0;
    for (const std::uint64_t row : patch.rows) count += std::popcount(row);
    return count;
}

// Ink of a outside near: near is the other's ink grown by the pixel allowed.
VOTAREL_COUNTS_BITS int inkOutside(const InkPatch& a, const InkPatch& near) {
    int far = 0;
    for (int y = 0; y < kInkPatchSize; ++y) far += std::popcount(rowOf(a, y) & ~rowOf(near, y));
    return far;
}

// The patch of b's for box, or null: found at once when both walk the same boxes.
const InkPatch* patchOf(std::span<const InkPatch> patches, std::size_t guess, int box) {
    if (guess < patches.size() && patches[guess].box == box) return &patches[guess];
    const auto found = std::find_if(patches.begin(), patches.end(), [&](const InkPatch& p) { return p.box == box; });
    return found == patches.end() ? nullptr : &*found;
}

// Ink of a's patches farther than a pixel from b's patch of the same box (nearB(i) gives
// b's patch i grown by a pixel), all of it where b has no such patch; the sum stops growing
// box by box once it passes most.
template <typename Grown>
long long farInk(std::span<const InkPatch> a, std::span<const InkPatch> b, Grown nearB, long long most = LLONG_MAX) {
    long long far = 0;
    for (std::size_t i = 0; i < a.size() && far <= most; ++i) {
        const InkPatch& patch = a[i];
        const InkPatch* other = patchOf(b, i, patch.box);
        far += other == nullptr ? patch.ink() : inkOutside(patch, nearB(static_cast<std::size_t>(other - b.data())));
    }
    return far;
}

long long farInk(std::span<const InkPatch> a, std::span<const InkPatch> b, long long most = LLONG_MAX) {
    return farInk(
        a, b, [&](std::size_t i) { return b[i].grown(); }, most);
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

int InkPatch::ink() const { return inkOf(*this); }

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
    const long long farA = farInk(a.patches, b.patches), farB = farInk(b.patches, a.patches);
    return static_cast<int>(1000 - std::max(farA * 1000 / inkA, farB * 1000 / inkB));
}

bool oneSheet(const InkSignature& a, const InkSignature& b) { return InkComparer(a).oneSheet(b); }

InkComparer::InkComparer(const InkSignature& signature)
    : signature_(signature), ink_(signature.ink()), comparable_(signature.comparable()) {
    grown_.reserve(signature.patches.size());
    for (const InkPatch& patch : signature.patches) grown_.push_back(patch.grown());
}

bool InkComparer::oneSheet(std::span<const InkPatch> other, long long otherInk) const {
    if (!comparable_ || other.size() < kLeastMarksCompared || otherInk <= 0) return false;
    // The other's ink against this one's, grown once, first: most pairs part there, and
    // only a pair that agrees has the other's patches grown.
    const long long allowedOther = inkAllowedFar(otherInk);
    if (farInk(
            other, signature_.patches, [&](std::size_t i) -> const InkPatch& { return grown_[i]; }, allowedOther) >
        allowedOther)
        return false;
    const long long allowed = inkAllowedFar(ink_);
    return farInk(signature_.patches, other, allowed) <= allowed;
}

}  // namespace votarel
