#include "core/counting/rescan_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

namespace votarel {

namespace {

constexpr int kQuarters = 4;
// How far the middle of a rescan's ink may lie from the first scan's in a box: the print
// places the boxes to a pixel, but the strokes' edges, noise and a scrap of print left in
// one scan move the middle up to four and a half pixels (measured on rescans at 150 dpi).
constexpr int kCentreQuarters = 22;

}  // namespace

std::vector<std::size_t> RescanSearch::add(std::size_t ballot, InkSignature signature) {
    std::vector<std::size_t> found;
    if (!signature.comparable()) return found;
    std::vector<int> boxes;
    std::vector<Place> places;
    for (const InkPatch& patch : signature.patches) {
        boxes.push_back(patch.box);
        // The middle of the ink each way, which ink a rescan gains or loses at a few places
        // (noise, a scrap of print) hardly moves: in quarter pixels, between the two middle
        // pixels' halves.
        std::array<int, kInkPatchSize> across{}, down{};
        int ink = 0;
        for (int y = 0; y < kInkPatchSize; ++y) {
            std::uint64_t row = patch.rows[static_cast<std::size_t>(y)];
            down[static_cast<std::size_t>(y)] = std::popcount(row);
            ink += down[static_cast<std::size_t>(y)];
            while (row != 0) {
                ++across[static_cast<std::size_t>(std::countr_zero(row))];
                row &= row - 1;
            }
        }
        const auto middle = [&](const std::array<int, kInkPatchSize>& counts) {
            int seen = 0, at = 0;
            while (at < kInkPatchSize - 1 && (seen + counts[static_cast<std::size_t>(at)]) * 2 < ink)
                seen += counts[static_cast<std::size_t>(at++)];
            // Where within the pixel the middle falls.
            const int here = std::max(counts[static_cast<std::size_t>(at)], 1);
            return at * kQuarters + (ink - 2 * seen) * kQuarters / (2 * here);
        };
        places.push_back({ink, middle(across), middle(down)});
    }
    Ballots& alike = byBoxes_[boxes];
    const auto near = [&](const std::vector<Place>& other) {
        for (std::size_t i = 0; i < places.size(); ++i) {
            const Place& a = places[i];
            const Place& b = other[i];
            // The amount within a third either way, far more than noise and JPEG move it.
            if (a.ink * 3 < b.ink * 2 || b.ink * 3 < a.ink * 2) return false;
            if (std::abs(a.x - b.x) > kCentreQuarters || std::abs(a.y - b.y) > kCentreQuarters) return false;
        }
        return true;
    };
    const int key = places.front().x;
    for (auto it = alike.lower_bound(key - kCentreQuarters); it != alike.end() && it->first <= key + kCentreQuarters;
         ++it) {
        const Kept& other = it->second;
        if (!near(other.places)) continue;
        ++compared_;
        if (oneSheet(signature, other.signature)) found.push_back(other.ballot);
    }
    // Found in the order they were added.
    std::sort(found.begin(), found.end());
    alike.emplace(key, Kept{ballot, std::move(places), std::move(signature)});
    ++kept_;
    return found;
}

}  // namespace votarel
